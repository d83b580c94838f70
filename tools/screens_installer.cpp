// screens_installer OUTDIR: the installer's windows as PNG files, rendered
// from a scratch prefix and disc (run by tools/screens.sh under xvfb-run):
//   window.png     the install window with its gradient and welcome line
//   agreement.png  the agreement with a formatted text
//   progress.png   the progress line while a file group is copied
//   picker.png     the folder picker of "Change Directory"
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Agreement.h"
#include "BrowseFolder.h"
#include "Messages.h"
#include "MessageService.h"
#include "Prefix.h"
#include "ShellFolders.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

bool Save(QWidget &w, const QString &file) {
  const QPixmap shot = w.grab();
  if (!shot.save(file)) {
    std::fprintf(stderr, "screens_installer: cannot write %s\n", file.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", file.toLocal8Bit().constData());
  return true;
}

void Settle() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

constexpr const char *kAgreement =
    "{\\rtf1\\ansi{\\colortbl ;\\red0\\green0\\blue160;\\red160\\green0\\blue0;}"
    "\\qc\\b\\fs32 Kestrel Course Licence\\b0\\par"
    "\\pard\\fs20\\par Please read this agreement before you install the course. By choosing "
    "\\b I Agree\\b0  you accept its terms.\\par\\par"
    "\\cf1\\b 1. Use\\b0\\cf0\\par You may install the course on \\i one\\i0  computer and use it for your own "
    "training.\\par\\par"
    "\\cf1\\b 2. Copies\\b0\\cf0\\par You may not copy the course's clips, pictures or tests, except as a "
    "\\ul backup\\ulnone  of the disc.\\par\\par"
    "\\cf2\\b 3. No warranty\\b0\\cf0\\par The course is provided as it is, without warranty of any kind.\\par}";

// The window whose progress line is photographed when the file group
// starts copying.
class ShotForm : public kestrel::TForm1 {
 public:
  QString file;
  bool taken = false;
  void SetCaption(const std::string &text) override {
    TForm1::SetCaption(text);
    if (!taken && text.rfind("Copying the player", 0) == 0) {
      taken = true;
      Settle();
      Save(*this, file);
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brightmoor Install Program"));
  if (argc < 2) {
    std::fprintf(stderr, "usage: screens_installer OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  QTemporaryDir scratch;
  const std::string root = scratch.path().toStdString();
  setenv("KESTREL_PREFIX", (root + "/prefix").c_str(), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
  kestrel::ResetPrefix();
  kestrel::EnsureShellFolders();
  const std::string disc = root + "/disc";
  fs::create_directories(disc + "/Program");
  for (int i = 0; i < 50; ++i) std::ofstream(disc + "/Program/file" + std::to_string(i) + ".dat") << i;
  std::ofstream(disc + "/License.rtf") << kAgreement;
  std::ofstream(disc + "/install.ini")
      << "[Main]\r\nProgram Name=Kestrel\r\nVersion=1.0\r\nSetup Name=CorvaneInstall\r\n"
         "UninstallIni Name=KestrelUninstall.ini\r\nDefaultInstallDir=c:\\Program Files\\Kestrel\r\n"
         "NumGroups=1\r\n[Group1]\r\nDescription=Copying the player...\r\nSource=\\Program\\*.*\r\n"
         "Dest=<InstallDir>\r\n";
  fs::current_path(disc);
  kestrel::ScriptedMessages messages;  // no box waits during the shots
  bool ok = true;

  {
    kestrel::TForm2 agreement;
    agreement.LoadAgreement(disc + "/License.rtf");
    agreement.show();
    Settle();
    ok = Save(agreement, out + "/agreement.png") && ok;
  }

  ShotForm form;
  form.file = out + "/progress.png";
  form.FormCreate({});
  form.show();
  Settle();
  ok = Save(form, out + "/window.png") && ok;

  QTimer::singleShot(300, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d != nullptr) {
        Settle();
        ok = Save(*d, out + "/picker.png") && ok;
        d->reject();
      }
  });
  form.BrowseFolder1->SetOwnerHandle(&form);
  form.Button2Click();

  form.Button1->click();
  ok = ok && form.taken;
  return ok ? 0 : 1;
}
