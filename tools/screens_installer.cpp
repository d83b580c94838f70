// screens_installer OUTDIR: the installer's windows and message boxes as PNG
// files, met as a user meets them in the runs of the demo discs (run by
// tools/screens.sh under xvfb-run). The demo disc the build made
// (build/demo-disc) is installed into a scratch prefix, the newer disc
// (build/demo-disc-newer) updates it, and the uninstall command removes it;
// then a few runs that end in an error. Message boxes are real: each is
// photographed and answered as it shows. OUTDIR/index.txt lists every shot
// with its window's caption and text (the virtual display draws no frames).
//
// Install run:   agreement, window, picker, picker-folder, window-folder,
//                progress-wait, progress-copy, progress-index, progress-engine,
//                progress-registry, install-complete, install-complete-screen
// Update run:    update-agreement, update-complete; already-installed,
//                outdated (the same disc without courses, and with an older
//                product registered)
// Uninstall run: no window and no message (the index says so)
// Errors:        error-agreement, window-unfinished (agreement file
//                missing), error-copy, window-error-copy (an install folder
//                whose name a file has)
// Also:          agreement-formatted (a rich-text agreement)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Agreement.h"
#include "BrowseFolder.h"
#include "DynLib.h"
#include "MessageService.h"
#include "Paths.h"
#include "Prefix.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "Unit1.h"
#include "WindowFinder.h"

namespace fs = std::filesystem;

namespace {

// Lets pending events run for a while: the window system's repaints come
// by timer, so a few rounds of events alone may not draw them.
void Settle(int ms = 80) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::string ReadText(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line of the index: what the shot shows besides its pixels.
std::string OneLine(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1String(" | "));
  return text.toStdString();
}

class Shots {
 public:
  explicit Shots(const QString &out) : out_(out) {}

  // A dialog as it draws itself; the main window (which fills the screen)
  // as the screen shows it, so a window that fails to repaint is seen.
  void Save(QWidget &w, const std::string &name) {
    Settle();
    const bool onScreen = qobject_cast<kestrel::TForm1 *>(&w) && w.isVisible();
    Write(onScreen ? Screen(w.frameGeometry()) : w.grab(), name, w.windowTitle(), Text(w));
  }

  // The whole screen, as the user sees the window under a box.
  void SaveScreen(const std::string &name, const QString &note) {
    Settle();
    Write(Screen(QGuiApplication::primaryScreen()->geometry()), name, QString(), note);
  }

  void Note(const std::string &line) {
    index_ << line << "\n";
    std::printf("%s\n", line.c_str());
  }

  void Fail(const std::string &why) {
    std::fprintf(stderr, "screens_installer: %s\n", why.c_str());
    Note("FAILED: " + why);
    failed_ = true;
  }

  bool Finish() {
    std::ofstream((out_ + "/index.txt").toStdString()) << index_.str();
    return !failed_;
  }

 private:
  static QPixmap Screen(const QRect &area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  }

  static QString Text(QWidget &w) {
    if (auto *box = qobject_cast<QMessageBox *>(&w)) return box->text();
    if (auto *form = qobject_cast<kestrel::TForm1 *>(&w)) return form->Panel1->text();
    return QString();
  }

  void Write(const QPixmap &shot, const std::string &name, const QString &title, const QString &text) {
    const QString file = out_ + "/" + QString::fromStdString(name) + ".png";
    if (!shot.save(file)) {
      Fail("cannot write " + file.toStdString());
      return;
    }
    std::string line = name + ".png  " + std::to_string(shot.width()) + "x" + std::to_string(shot.height());
    if (!title.isEmpty()) line += "  caption \"" + title.toStdString() + "\"";
    if (!text.isEmpty()) line += "  text \"" + OneLine(text) + "\"";
    Note(line);
  }

  QString out_;
  std::ostringstream index_;
  bool failed_ = false;
};

// Photographs each modal window as it shows (a message box, the agreement,
// the picker) and answers it, in the order the runs are expected to show
// them. A window that was not expected is photographed as unexpected-N,
// answered with its first button, and fails the tool.
class Boxes : public QObject {
 public:
  using Answer = std::function<void(QWidget &)>;

  explicit Boxes(Shots &shots) : shots_(shots) {
    timer_.setInterval(30);
    connect(&timer_, &QTimer::timeout, this, &Boxes::Look);
    timer_.start();
  }

  // The next modal window: saved as `name` (nothing saved when empty), then
  // answered by `answer` (by default its first button, or closed).
  void Expect(const std::string &name, Answer answer = {}) { expected_.push_back({name, std::move(answer)}); }

  // While on, a window that was not expected is answered with its first
  // button and listed by its text, without a picture.
  void AnswerUnseen(bool on) { unseen_ = on; }

  // Whether every expected window came.
  bool AllCame(const std::string &run) {
    if (expected_.empty()) return true;
    for (const auto &e : expected_) shots_.Fail(run + ": no window came for " + e.name);
    expected_.clear();
    return false;
  }

  static void PressFirstButton(QWidget &w) {
    if (auto *box = qobject_cast<QMessageBox *>(&w)) {
      if (!box->buttons().isEmpty()) {
        box->buttons().front()->click();
        return;
      }
    }
    if (auto *dialog = qobject_cast<QDialog *>(&w)) dialog->reject();
  }

 private:
  struct Expected {
    std::string name;
    Answer answer;
  };

  void Look() {
    if (busy_) return;
    QWidget *modal = QApplication::activeModalWidget();
    // Marked on the window itself: a later dialog may reuse the address.
    if (!modal || !modal->isVisible() || modal->property("shotTaken").toBool()) return;
    busy_ = true;
    modal->setProperty("shotTaken", true);
    QPointer<QWidget> guard(modal);
    Settle();
    if (expected_.empty() && unseen_) {
      auto *box = qobject_cast<QMessageBox *>(modal);
      shots_.Note("  (answered) \"" + OneLine(box ? box->text() : modal->windowTitle()) + "\"");
      PressFirstButton(*modal);
    } else if (expected_.empty()) {
      const std::string name = "unexpected-" + std::to_string(++unexpected_);
      shots_.Save(*modal, name);
      shots_.Fail("an unexpected window showed (" + name + ".png)");
      PressFirstButton(*modal);
    } else {
      Expected e = std::move(expected_.front());
      expected_.pop_front();
      if (!e.name.empty()) shots_.Save(*modal, e.name);
      if (guard) (e.answer ? e.answer : PressFirstButton)(*modal);
    }
    busy_ = false;
  }

  Shots &shots_;
  QTimer timer_;
  std::deque<Expected> expected_;
  bool busy_ = false;
  bool unseen_ = false;
  int unexpected_ = 0;
};

// Runs `action` from a running event loop, as a click of the user's comes.
void InLoop(const std::function<void()> &action) {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    action();
    loop.quit();
  });
  loop.exec();
}

void Agree(QWidget &w) {
  if (auto *agree = w.findChild<QPushButton *>(QStringLiteral("Button1"))) agree->click();
}

// The main window, photographed whenever the progress line first shows a
// caption of interest. Its clock runs fast, so the file count of a copy
// shows after every file.
class ShotForm : public kestrel::TForm1 {
 public:
  struct Stage {
    std::string starts, holds, name;
    bool taken = false;
  };

  ShotForm(Shots &shots, std::vector<Stage> stages) : shots_(shots), stages_(std::move(stages)) {}

  void SetCaption(const std::string &text) override {
    TForm1::SetCaption(text);
    for (Stage &s : stages_) {
      if (s.taken || text.rfind(s.starts, 0) != 0 || text.find(s.holds) == std::string::npos) continue;
      s.taken = true;
      shots_.Save(*this, s.name);
    }
  }

  std::int64_t NowMs() override { return clock_ += 300; }

  bool AllTaken() {
    bool all = true;
    for (const Stage &s : stages_)
      if (!s.taken) {
        shots_.Fail("the progress line never showed \"" + s.starts + "\" (" + s.name + ".png)");
        all = false;
      }
    return all;
  }

 private:
  Shots &shots_;
  std::vector<Stage> stages_;
  std::int64_t clock_ = 0;
};

constexpr const char *kFormattedAgreement =
    "{\\rtf1\\ansi{\\colortbl ;\\red0\\green0\\blue160;\\red160\\green0\\blue0;}"
    "\\qc\\b\\fs32 Kestrel Course Licence\\b0\\par"
    "\\pard\\fs20\\par Please read this agreement before you install the course. By choosing "
    "\\b I Agree\\b0  you accept its terms.\\par\\par"
    "\\cf1\\b 1. Use\\b0\\cf0\\par You may install the course on \\i one\\i0  computer and use it for your own "
    "training.\\par\\par"
    "\\cf1\\b 2. Copies\\b0\\cf0\\par You may not copy the course's clips, pictures or tests, except as a "
    "\\ul backup\\ulnone  of the disc.\\par\\par"
    "\\cf2\\b 3. No warranty\\b0\\cf0\\par The course is provided as it is, without warranty of any kind.\\par}";

// A copy of a disc's script with each key of `set` in [Main] set to its
// value (its line replaced, or added).
std::string EditScript(const std::string &script, const std::vector<std::pair<std::string, std::string>> &set) {
  std::istringstream in(script);
  std::ostringstream out;
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inMain = line.rfind("[Main]", 0) == 0;
      out << line << "\r\n";
      if (inMain)
        for (const auto &[key, value] : set) out << key << "=" << value << "\r\n";
      continue;
    }
    const std::string key = line.substr(0, line.find('='));
    bool replaced = false;
    for (const auto &kv : set) replaced = replaced || (inMain && kv.first == key);
    if (replaced) continue;
    out << line << "\r\n";
  }
  return out.str();
}

// A disc folder holding the script `script` and the folders of `disc` it
// needs (linked, not copied).
void MakeDiscVariant(const fs::path &disc, const fs::path &variant, const std::string &script, bool withLicense) {
  fs::create_directories(variant);
  for (const auto &e : fs::directory_iterator(disc)) {
    const std::string name = e.path().filename().string();
    if (name == "install.ini" || (name == "License.txt" && !withLicense)) continue;
    fs::create_symlink(e.path(), variant / name);
  }
  std::ofstream(variant / "install.ini", std::ios::binary) << script;
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brightmoor Install Program"));
  if (argc < 2) {
    std::fprintf(stderr, "usage: screens_installer OUTDIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  const fs::path build = fs::path(kestrel::ProgramFolder()) / "..";
  const fs::path demoDisc = fs::canonical(build) / "demo-disc";
  const fs::path newerDisc = fs::canonical(build) / "demo-disc-newer";
  for (const fs::path &d : {demoDisc, newerDisc})
    if (!fs::is_regular_file(d / "install.ini")) {
      std::fprintf(stderr, "screens_installer: %s is missing (the build makes it: targets demo_disc, "
                   "demo_disc_newer)\n", d.string().c_str());
      return 1;
    }

  QTemporaryDir scratch;
  const std::string root = scratch.path().toStdString();
  setenv("KESTREL_PREFIX", (root + "/prefix").c_str(), 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
  kestrel::ResetPrefix();
  kestrel::EnsureShellFolders();
  kestrel::InstallMessageService();  // real message boxes, answered by Boxes
  kestrel::SubstituteDesignFonts();

  Shots shots(out);
  Boxes boxes(shots);
  const std::string defaultFolder = "c:\\Program Files\\Kestrel";

  // The formatted agreement a disc may carry instead of a plain text.
  {
    std::ofstream(root + "/License.rtf") << kFormattedAgreement;
    kestrel::TForm2 agreement;
    agreement.LoadAgreement(root + "/License.rtf");
    agreement.show();
    shots.Save(agreement, "agreement-formatted");
  }

  // ---- The install run of the demo disc, with the player still open.
  {
    shots.Note("== install run: " + demoDisc.string());
    fs::current_path(demoDisc);
    kestrel::FakeWindowFinder finder;
    finder.windows["Lantern"] = 4242;
    finder.running = {4242};
    finder.onPoll = [&finder] {
      if (finder.polls > 3) finder.running.clear();
    };
    kestrel::ScopedWindowFinder finderInUse(finder);
    // Folders a machine has before the install, for the picker to show.
    for (const char *folder : {"C:\\Program Files\\Brightmoor Courses", "C:\\Program Files\\Common Files"})
      fs::create_directories(kestrel::NativePath(folder));

    ShotForm form(shots, {{"Waiting for the Kestrel player", "", "progress-wait"},
                          {"Copying the skins...", "files copied)", "progress-copy"},
                          {"Copying the movie index of", "", "progress-index"},
                          {"Installing the database engine", "", "progress-engine"},
                          {"Making Registry Entries", "", "progress-registry"}});
    boxes.Expect("agreement", Agree);
    form.FormCreate({});
    form.show();
    shots.Save(form, "window");

    // "Change Directory": the picker as it opens, then with a folder chosen.
    boxes.Expect("picker", [&](QWidget &w) {
      auto *dialog = qobject_cast<QDialog *>(&w);
      if (!form.BrowseFolder1->SetSelection(dialog, "C:\\Program Files\\Brightmoor Courses")) {
        shots.Fail("no C:\\Program Files\\Brightmoor Courses to pick");
        dialog->reject();
        return;
      }
      shots.Save(*dialog, "picker-folder");
      if (auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("ok"))) ok->click();
    });
    InLoop([&] { form.Button2->click(); });
    shots.Save(form, "window-folder");
    form.Edit1->setText(QString::fromStdString(defaultFolder));

    boxes.Expect("install-complete", [&](QWidget &w) {
      shots.SaveScreen("install-complete-screen", qobject_cast<QMessageBox *>(&w)->text());
      Boxes::PressFirstButton(w);
    });
    form.Button1->click();
    Settle();
    if (form.isVisible()) shots.Fail("the window stayed open after the install");
    form.AllTaken();
    boxes.AllCame("install run");
  }

  // ---- The update run: the newer disc finds the player installed.
  {
    shots.Note("== update run: " + newerDisc.string());
    fs::current_path(newerDisc);
    kestrel::TForm1 form;
    boxes.Expect("update-agreement", Agree);
    boxes.Expect("update-complete");
    form.FormCreate({});
    if (!form.Finished) shots.Fail("the update run did not finish in the start-up");
    boxes.AllCame("update run");

    // The same disc without courses to pre-install, and with an older
    // product registered instead: each start-up ends in its message.
    const std::string script = ReadText(newerDisc / "install.ini");
    const auto startOn = [&](const char *variant, const std::vector<std::pair<std::string, std::string>> &edits,
                             const std::string &shot) {
      const fs::path folder = fs::path(root) / variant;
      MakeDiscVariant(newerDisc, folder, EditScript(script, edits), true);
      fs::current_path(folder);
      kestrel::TForm1 start;
      boxes.Expect("", Agree);
      boxes.Expect(shot);
      start.FormCreate({});
      boxes.AllCame(variant);
    };
    startOn("disc-no-courses", {{"NumPreInstalledCourses", "0"}}, "already-installed");
    startOn("disc-outdated", {{"String", "Folder"}, {"OutDatedString", "InstallDir"}, {"OutDatedExe", "Lantern"}},
            "outdated");
  }

  // ---- The uninstall run, from the command the install recorded.
  {
    std::string command;
    {
      kestrel::TRegistry reg(kestrel::HKEY_LOCAL_MACHINE);
      if (reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrel", false))
        command = reg.ReadString("UninstallString");
    }
    shots.Note("== uninstall run: " + command);
    const size_t u = command.find(" -u");
    if (u == std::string::npos) {
      shots.Fail("the install recorded no uninstall command");
    } else {
      fs::current_path(kestrel::NativeWindowsFolder());
      kestrel::TForm1 form;
      form.FormCreate({command.substr(u + 1)});
      Settle();
      if (form.isVisible()) shots.Fail("the uninstall run showed its window");
      boxes.AllCame("uninstall run");
      const bool gone = !fs::exists(kestrel::NativePath(defaultFolder + "\\Lantern"));
      shots.Note(gone ? "(the uninstall run shows no window and no message; the player is gone)"
                      : "FAILED: the uninstall run left the player in place");
      if (!gone) shots.Fail("the player is still installed");
    }
  }

  // ---- Runs that end in an error.
  {
    shots.Note("== errors");
    const std::string script = ReadText(demoDisc / "install.ini");
    // The agreement file missing: the error box, then the window as the
    // start-up left it.
    const fs::path noLicense = fs::path(root) / "disc-no-license";
    MakeDiscVariant(demoDisc, noLicense, script, false);
    fs::current_path(noLicense);
    {
      kestrel::TForm1 form;
      boxes.Expect("error-agreement");
      form.FormCreate({});
      boxes.AllCame("missing agreement");
      form.show();
      shots.Save(form, "window-unfinished");
    }

    // An install folder whose name a file already has: every copy fails.
    fs::current_path(demoDisc);
    std::ofstream(kestrel::NativePath("C:\\Kestrel"), std::ios::binary) << "a file, not a folder";
    {
      kestrel::TForm1 form;
      boxes.Expect("", Agree);
      form.FormCreate({});
      form.show();
      form.Edit1->setText(QStringLiteral("C:\\Kestrel"));
      boxes.Expect("error-copy", [&](QWidget &w) {
        shots.Save(form, "window-error-copy");
        Boxes::PressFirstButton(w);
      });
      boxes.AnswerUnseen(true);  // the further failures, listed in the index
      InLoop([&] { form.Button1->click(); });
      boxes.AnswerUnseen(false);
      boxes.AllCame("install into a file");
    }
  }

  return shots.Finish() ? 0 : 1;
}
