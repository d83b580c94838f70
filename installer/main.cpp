// CorvaneInstall: installs, updates and removes the player and its courses
// as the install.ini script of a course disc says.
//
// KESTREL_INSTALLER_AUTO=1 runs without a person at the keyboard, for
// scripts and CI: the agreement is shown and accepted after a second, the
// Install button is pressed a second after the window shows, and every
// message box is printed to standard error as it appears and answered with
// its default. Every run then ends: with status 0 when its job was done,
// and with status 1, after a last line naming the reason and counting the
// error messages, when it stopped or showed any error on the way.
// KESTREL_INSTALLER_AUTO_PAUSE_MS (for tests) sets another wait than the
// second before each button is pressed.
//
// Runs in one prefix never overlap: while one installer holds the prefix,
// another waits a few seconds and then ends with a message (status 1).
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
#include "Messages.h"
#include "Prefix.h"
#include "RunLock.h"
#include "ShellFolders.h"
#include "Unit1.h"

namespace {

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// How long the automatic run waits before it presses a button: a second,
// so that a person watching sees each window, unless the environment says
// otherwise.
int AutoPauseMs() {
  const char *set = std::getenv("KESTREL_INSTALLER_AUTO_PAUSE_MS");
  if (!set || !*set) return 1000;
  char *end = nullptr;
  const long ms = std::strtol(set, &end, 10);
  return *end == '\0' && ms >= 0 && ms <= 60000 ? static_cast<int>(ms) : 1000;
}

}  // namespace

int main(int argc, char **argv) {
  kestrel::EnsureRuntimeFolder();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brightmoor Install Program"));
  kestrel::InstallMessageService();
  kestrel::SubstituteDesignFonts();

  const char *autoEnv = std::getenv("KESTREL_INSTALLER_AUTO");
  const bool automatic = autoEnv && *autoEnv && std::string(autoEnv) != "0";
  std::unique_ptr<kestrel::ScriptedMessages> script;
  // The messages of errors shown; the form tells them from the notices a
  // done job ends with.
  int errors = 0;
  kestrel::TForm1 *shownBy = nullptr;
  if (automatic) {
    script = std::make_unique<kestrel::ScriptedMessages>();
    script->OnRecord([&errors, &shownBy](const kestrel::MessageRecord &r) {
      if (r.kind == kestrel::MessageRecord::Modal) return;
      if (!shownBy || !shownBy->IsDoneNotice(r.text)) ++errors;
      std::fprintf(stderr, "CorvaneInstall: %s\n", r.text.c_str());
      std::fflush(stderr);
    });
    script->Act([](QDialog &dialog) {
      Pause(AutoPauseMs());
      if (auto *agree = dialog.findChild<QPushButton *>(QStringLiteral("Button1"))) agree->click();
    });
  }

  // One run at a time in a prefix, held until the program ends: a second
  // one waits a little for the first to end, then ends before it has
  // changed anything (not even the disc's drive or the shell folders).
  kestrel::RunLock prefixLock;
  if (std::string busy; !prefixLock.Take(kestrel::kRunLockWaitMs, &busy)) {
    kestrel::ShowMessage(busy);
    if (automatic) std::fprintf(stderr, "CorvaneInstall: ended before its job was done: %s\n", busy.c_str());
    return 1;
  }

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  int status = 0;
  std::string stopped;
  {
    kestrel::TForm1 form;
    shownBy = &form;
    try {
      kestrel::EnsureShellFolders();
    } catch (const std::exception &e) {
      std::fprintf(stderr, "CorvaneInstall: %s\n", e.what());
    }
    form.FormCreate(arguments);
    // Without a person at the keyboard, a start-up that ended in an error
    // leaves no window to wait on.
    const bool open = !form.Finished && form.Agreed && !(automatic && !form.Stopped.empty());
    if (open) {
      form.show();
      if (automatic) {
        form.OnRunEnd = [&form] {
          if (!form.Stopped.empty()) QApplication::exit(1);
        };
        QTimer::singleShot(AutoPauseMs(), &form, [&form] {
          if (form.Button1->isVisible()) form.Button1->click();
        });
      }
      status = app.exec();
    }
    stopped = form.Stopped;
    if (automatic && !form.Agreed && stopped.empty()) stopped = "the agreement was not accepted";
    shownBy = nullptr;
  }
  const std::string counted =
      errors == 1 ? "1 error message" : std::to_string(errors) + " error messages";
  if (automatic && !stopped.empty()) {
    std::fprintf(stderr, "CorvaneInstall: ended before its job was done: %s%s\n", stopped.c_str(),
                 errors > 0 ? (" (" + counted + " in all)").c_str() : "");
    return 1;
  }
  // A run that went on after an error did not do all of its job.
  if (automatic && errors > 0) {
    std::fprintf(stderr, "CorvaneInstall: ended with %s; not all of its job was done\n", counted.c_str());
    return 1;
  }
  return status;
}
