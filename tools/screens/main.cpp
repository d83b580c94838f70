// screens_player OUTDIR [--skin NAME] [SHOT...]: renders the registered shots
// of the player's windows with a demo skin (default Harbor) into OUTDIR.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "DynLib.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "Registry.h"
#include "Screens.h"
#include "uTUser.h"

namespace kestrel::screens {

namespace {

// The map lives in a function-local static so that shot files can register from their own static
// initializers whatever order the translation units start in. Being a std::map, it keeps the shots
// sorted by name, and that is the order main runs them in. Registering a name a second time
// replaces the earlier function.
std::map<std::string, ShotFunction> &Shots() {
  static std::map<std::string, ShotFunction> shots;
  return shots;
}

}  // namespace

// Returns true only so that KESTREL_SHOT can use the call to initialize a namespace-scope static
// const bool, which makes the registration run before main.
bool RegisterShot(const char *name, ShotFunction function) {
  Shots()[name] = function;
  return true;
}

// Runs the event loop in slices of at most 20 ms until `ms` have passed. A value of zero or less
// returns without processing anything.
void Shot::Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// For example, outDir "out", name "login_screen" and suffix "empty" give
// "out/login_screen-empty.png". An empty suffix gives "out/login_screen.png".
QString Shot::File(const QString &suffix) const {
  return outDir_ + "/" + name_ + (suffix.isEmpty() ? QString() : "-" + suffix) + ".png";
}

void Shot::Grab(QWidget *widget, const QString &suffix) {
  // A missing window is recorded as a failure instead of crashing, so main counts it among the
  // failed shots and the run goes on.
  if (!widget) {
    std::fprintf(stderr, "screens: %s: no window to grab\n", qPrintable(name_));
    failed_ = true;
    return;
  }
  Settle();
  if (!widget->grab().save(File(suffix))) {
    std::fprintf(stderr, "screens: cannot write %s\n", qPrintable(File(suffix)));
    failed_ = true;
  }
}

// show() rather than exec(), so no modal loop blocks the grab. A null dialog goes through Grab so
// that it is still recorded as a failure.
void Shot::GrabDialog(QDialog *dialog, const QString &suffix) {
  if (!dialog) {
    Grab(nullptr, suffix);
    return;
  }
  dialog->show();
  Grab(dialog, suffix);
  dialog->hide();
}

// widget->grab() paints only the widget itself. Grabbing the screen area of the main window's
// frame (window id 0 is the whole desktop) also captures the floating windows over it. Without a
// screen or a main window it falls back to Grab, which fails on a null window.
void Shot::GrabScreen(const QString &suffix) {
  Settle(200);
  QScreen *screen = QGuiApplication::primaryScreen();
  QWidget *main = player::Form1;
  if (!screen || !main) {
    Grab(main, suffix);
    return;
  }
  QRect area = main->frameGeometry();
  QPixmap pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (!pixmap.save(File(suffix))) {
    std::fprintf(stderr, "screens: cannot write %s\n", qPrintable(File(suffix)));
    failed_ = true;
  }
}

int32_t Shot::AddUser(const std::string &userName, const std::string &password, const std::string &first,
                      const std::string &last) {
  db::UserInfoStruct info;
  info.UserName = userName;
  info.Password = password;
  info.FirstName = first;
  info.LastName = last;
  // Needs Form1, so it works only inside shots, which run after CreateProgramWindows.
  return player::Form1->User->AddUser(info);
}

}  // namespace kestrel::screens

// Exit codes: 2 for a missing OUTDIR, 1 when the player does not start or any shot failed, 0
// otherwise.
int main(int argc, char **argv) {
  using namespace kestrel;
  if (argc < 2) {
    std::fprintf(stderr, "usage: screens_player OUTDIR [--skin NAME] [SHOT...]\n");
    return 2;
  }
  QString outDir = QString::fromLocal8Bit(argv[1]);
  std::string skin = "Harbor";
  std::vector<std::string> only;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // A trailing "--skin" without a value is taken as a shot name.
    if (arg == "--skin" && i + 1 < argc) skin = argv[++i];
    else only.push_back(arg);
  }
  QDir().mkpath(outDir);

  // A scratch prefix whose registry key points at the generated skins.
  QTemporaryDir scratch;
  // The variable must be set before ResetPrefix so that the prefix, and with it the registry
  // written below, points into the scratch directory, which is removed when main returns.
  qputenv("KESTREL_PREFIX", (scratch.path() + "/prefix").toLocal8Bit());
  ResetPrefix();
  std::string skins = ProgramFolder() + "../skins";
  std::string data = scratch.path().toStdString() + "/data";
  QDir().mkpath(QString::fromStdString(data));
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern", true);
    reg.WriteString("DatabaseDir", data);
    reg.WriteString("GraphicDir", skins);
    // The trailing backslash lets the program join GraphicDir, SkinDir and a file name directly,
    // as core_dialog_exhibit does.
    reg.WriteString("SkinDir", skin + "\\");
    reg.WriteString("HelpDir", scratch.path().toStdString() + "/help");
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Kestrel");
  // Records the message texts the player shows, so they can be printed on a failed start and again
  // after the shots.
  ScriptedMessages messages;
  if (!player::CreateProgramWindows()) {
    std::fprintf(stderr, "screens: the player did not start:\n");
    for (const auto &text : messages.Texts()) std::fprintf(stderr, "  %s\n", text.c_str());
    return 1;
  }
  player::Form1->show();
  player::Form1->FormShow();

  int failed = 0, written = 0;
  for (const auto &[name, function] : screens::Shots()) {
    // With no names given every shot runs. A name that matches no shot is ignored without a
    // warning.
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    screens::Shot shot(outDir, QString::fromStdString(name));
    function(shot);
    if (shot.Failed()) ++failed;
    else ++written;
  }
  for (const auto &text : messages.Texts()) std::fprintf(stderr, "screens: message shown: %s\n", text.c_str());
  std::fprintf(stderr, "screens: %d shots written to %s%s\n", written, qPrintable(outDir),
               failed ? ", some failed" : "");
  player::DestroyProgramWindows();
  return failed ? 1 : 0;
}
