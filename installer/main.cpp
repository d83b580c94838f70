// CorvaneInstall: installs, updates and removes the player and its courses
// as the install.ini script of a course disc says.
//
// KESTREL_INSTALLER_AUTO=1 presses the buttons for scripts and CI: the
// agreement is shown and accepted after a second, the Install button is
// pressed a second after the window shows, and the messages are printed
// instead of waiting for OK.
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Agreement.h"
#include "Codec.h"
#include "MessageService.h"
#include "ShellFolders.h"
#include "Unit1.h"

namespace {

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brightmoor Install Program"));
  kestrel::InstallMessageService();
  kestrel::SubstituteDesignFonts();

  const char *autoEnv = std::getenv("KESTREL_INSTALLER_AUTO");
  const bool automatic = autoEnv && *autoEnv && std::string(autoEnv) != "0";
  std::unique_ptr<kestrel::ScriptedMessages> script;
  if (automatic) {
    script = std::make_unique<kestrel::ScriptedMessages>();
    script->Act([](QDialog &dialog) {
      Pause(1000);
      if (auto *agree = dialog.findChild<QPushButton *>(QStringLiteral("Button1"))) agree->click();
    });
  }

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  int status = 0;
  {
    kestrel::TForm1 form;
    try {
      kestrel::EnsureShellFolders();
    } catch (const std::exception &e) {
      std::fprintf(stderr, "CorvaneInstall: %s\n", e.what());
    }
    form.FormCreate(arguments);
    if (!form.Finished && form.Agreed) {
      form.show();
      if (automatic) QTimer::singleShot(1000, &form, [&form] {
          if (form.Button1->isVisible()) form.Button1->click();
        });
      status = app.exec();
    }
  }
  if (script)
    for (const kestrel::MessageRecord &r : script->Records())
      if (r.kind != kestrel::MessageRecord::Modal) std::printf("CorvaneInstall: %s\n", r.text.c_str());
  return status;
}
