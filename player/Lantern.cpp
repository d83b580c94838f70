#include "Lantern.h"

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <functional>
#include <vector>

#include "Codec.h"
#include "MessageService.h"
#include "Messages.h"
#include "SessionSignals.h"
#include "uTUser.h"
#include "dialogs/bookmark.h"
#include "dialogs/uBadLogin.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uChallengeIncorrect.h"
#include "dialogs/uDebugwindow.h"
#include "dialogs/uExibitForm.h"
#include "dialogs/uExit.h"
#include "dialogs/uHelpForm.h"
#include "dialogs/uInfoForm.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uMoviesDone.h"
#include "dialogs/uPleaseWait.h"
#include "dialogs/uStreamSelect.h"
#include "dialogs/uTestQuestion.h"
#include "dialogs/uabout.h"
#include "dialogs/uhintform.h"
#include "panels/uChallenges.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/uReportPopup.h"
#include "panels/uSteps.h"
#include "panels/udirectory.h"
#include "reports/uNewCertificate.h"
#include "reports/uStudentLog.h"
#include "reports/uStudyMaterial.h"
#include "screens/uLantern.h"
#include "skins/uAboutSkin.h"
#include "skins/uLoadSkins.h"
#include "skins/uSelectSkin.h"

namespace kestrel::player {

namespace {

// The windows made so far, in creation order, each with the step that frees
// it and clears its global reference.
std::vector<std::function<void()>> &Destroyers() {
  static std::vector<std::function<void()>> destroyers;
  return destroyers;
}

template <class T>
void Create(T *&global) {
  global = new T();
  Destroyers().push_back([&global] {
    delete global;
    global = nullptr;
  });
}

// The windows name the fonts of the system they were designed on. Where one
// is missing, take a font of the same width rather than whatever the font
// lookup offers, so labels keep the room their places leave them.
void SubstituteDesignFonts() {
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arial"});
}

}  // namespace

bool CreateProgramWindows() {
  SubstituteDesignFonts();
  Create(Form1);
  Create(MoviesDone);
  Create(ExitForm);
  Create(StudentLog);
  Create(BadLogin);
  Create(MessagePopup);
  Create(Certificate);
  Create(DebugWindow);
  if (Form1->Terminating) {
    DestroyProgramWindows();
    return false;
  }
  Create(AboutForm);
  Create(AboutSkin);
  Create(SelectSkinForm);
  Create(Directory);
  Create(BufferingForm);
  Create(Challenges);
  Create(HintForm);
  Create(RefForm);
  Create(ReportPopup);
  Create(InfoForm);
  Create(ExibitForm);
  Create(StudyMaterial);
  Create(BookmarkTest);
  Create(Steps);
  Create(StreamSelect);
  Create(PleaseWait);
  Create(ChallengeIncorrect);
  Create(GlossaryForm);
  Create(GlossaryScreen);
  Create(TestQuestion);

  // The buffering window's banner lines.
  const std::string infoFile = Form1->GraphicDir + Form1->SkinDir + "info.txt";
  std::string info;
  if (!ReadSkinFile(infoFile, info)) {
    ShowMessage("The skin's banner text \"" + infoFile + "\" cannot be read. Please reinstall the skin.");
    DestroyProgramWindows();
    return false;
  }
  BufferingForm->Memo1->clear();
  BufferingForm->Memo1->setPlainText(FromAnsi(info));
  StreamSelect->Stream = 3;
  std::string error;
  if (!LoadSkin(Form1->GraphicDir, Form1->SkinDir, &error)) {
    ShowMessage("The skin cannot be used: " + error);
    DestroyProgramWindows();
    return false;
  }
  Form1->SetScreen(Form1->UsersEmpty() ? scRegistration : scLogin);
  return true;
}

void DestroyProgramWindows() {
  // Secondary windows first, in reverse order; the main window, whose
  // shut-down writes the learner's state, last.
  auto &destroyers = Destroyers();
  while (!destroyers.empty()) {
    auto destroy = std::move(destroyers.back());
    destroyers.pop_back();
    destroy();
  }
}

namespace {

// EndSession was called: before the message loop ran, or while it runs.
bool sessionEnded = false;

// Once the session manager has asked the program to store its data, a quit
// that the learner did not ask for (the main window sets ExitAsked when it
// is closed) is the session manager ending the program: the session ends
// before any window is closed, so that nothing is asked of the learner and
// a test in progress is kept.
class SessionQuitWatch : public QObject {
 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && Form1 && !Form1->ExitAsked &&
        !Form1->SessionEnding)
      Form1->SessionEnds();
    return false;
  }
};

}  // namespace

void SessionSaveRequested() {
  static SessionQuitWatch *watch = nullptr;
  if (!watch && QCoreApplication::instance()) {
    watch = new SessionQuitWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
  }
  if (Form1) Form1->StoreForSession();
}

void EndSession() {
  sessionEnded = true;
  if (Form1) Form1->SessionEnds();
  // Every running loop ends, modal ones included; none runs after this.
  QCoreApplication::exit(0);
}

int RunMessageLoop() {
  if (sessionEnded && Form1) Form1->SessionEnds();  // asked for during start-up
  const int result = sessionEnded ? 0 : QApplication::exec();
  sessionEnded = false;
  DestroyProgramWindows();
  return result;
}

int RunLantern(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kestrel");
  QApplication::setApplicationDisplayName("Kestrel");
  InstallMessageService();
  // A logout or a shut-down ends the program as its exit does, instead of
  // killing it: the signals, and the session manager's request to save.
  // That request only stores: the session manager ends the program
  // afterwards, or the logout is cancelled and the run goes on as it was.
  TerminationSignals terminations([](int) { EndSession(); });
#if QT_CONFIG(sessionmanager)
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager &) { SessionSaveRequested(); });
#endif
  if (!CreateProgramWindows()) return 0;
  Form1->show();
  Form1->FormShow();
  return RunMessageLoop();
}

}  // namespace kestrel::player
