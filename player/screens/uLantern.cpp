#include "screens/uLantern.h"

#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "Display.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Messages.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "dialogs/PictureDialog.h"
#include "dialogs/uInitDialog.h"
#include "screens/uTAnswer.h"

namespace kestrel::player {

bool OpenProgramKey(TRegistry &reg) {
  try {
    return reg.OpenKeyReadOnly(kProgramKey);
  } catch (const RegistryError &) {
    return false;
  }
}

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle("Kestrel");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFixedSize(640, 480);
  CentreOnScreen(this);

  Background = new TGIFImage(this);
  Background->setObjectName("Background");
  Background->setGeometry(0, 0, 640, 480);

  CreateChrome();
  CreateUserControls();
  CreateCourseControls();
  CreateMovieControls();
  CreateChallengeControls();
  CreateTestControls();
  CreateResultControls();

  MediaPlayer1 = std::make_unique<TMediaPlayer>();
  BindMediaPlayer();
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

bool TForm1::UsersEmpty() const { return !User || User->Empty(); }

namespace {

// Mode search of the colour-depth check: the first mode of 15 bits or more
// that `accept` takes.
template <class Accept>
bool FindMode(Accept accept, TDevMode &found) {
  TDevMode mode;
  for (uint32_t i = 0; EnumDisplaySettings(i, mode); ++i) {
    if (mode.dmBitsPerPel >= 15 && accept(mode)) {
      found = mode;
      return true;
    }
  }
  return false;
}

const std::string kEngineMissing = std::string("Unable to load ") + db::EngineLibraryName;

}  // namespace

void TForm1::StopStartup(const std::string &Message) {
  if (!Message.empty()) ShowMessage(Message);
  StartupError = Message;
  Terminating = true;
}

void TForm1::FormCreate() {
  // 1. The start-up picture, painted at once so that it shows while the
  // rest of start-up runs.
  StartupPicture = new TInitDialog();
  StartupPicture->show();
  StartupPicture->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // 2. No training session yet.
  TrainingSessionId = 0;
  // 3-6. A display of more than 256 colours, switched to one when it can be.
  if (!CheckColourDepth()) return;
  // 7. The folders from the program's registry key.
  if (!ReadSettings()) return;
  // 8, 9. The controls and the run's state at their start values.
  ResetControls();
  ResetRunState();
  // 10. The engine library and its context.
  if (!StartEngine()) return;
  // 11. The table objects that live for the whole run.
  CreateTables();
  // 12. Start-up went through.
  IdList.clear();
  Terminating = false;
}

bool TForm1::CheckColourDepth() {
  const int32_t horzRes = GetDeviceCaps(HORZRES);
  const int32_t vertRes = GetDeviceCaps(VERTRES);
  const int32_t bitsPixel = GetDeviceCaps(BITSPIXEL);
  const int32_t vRefresh = GetDeviceCaps(VREFRESH);
  if (bitsPixel > 8) return true;

  // The mode search: the present size at its own refresh rate, then at
  // 60 Hz, then 640 x 480 at any rate; each at 15 bits per pixel or more.
  uint32_t width = static_cast<uint32_t>(horzRes), height = static_cast<uint32_t>(vertRes);
  uint32_t frequency = static_cast<uint32_t>(vRefresh);
  TDevMode mode;
  bool found = FindMode([&](const TDevMode &m) {
    return m.dmPelsWidth == width && m.dmPelsHeight == height && m.dmDisplayFrequency == frequency;
  }, mode);
  if (!found) {
    frequency = 60;
    found = FindMode([&](const TDevMode &m) {
      return m.dmPelsWidth == width && m.dmPelsHeight == height && m.dmDisplayFrequency == 60;
    }, mode);
  }
  if (!found) {
    frequency = 0;
    found = FindMode([](const TDevMode &m) { return m.dmPelsWidth == 640 && m.dmPelsHeight == 480; }, mode);
    width = 640;
    height = 480;
  }
  if (!found) {
    StopStartup("Your computer doesn't support graphic modes higher than 8bit. Please contact Brightmoor's technical "
                "support");
    return false;
  }

  // The change, when the learner agrees; no frequency in the field mask
  // for the 640 x 480 fallback.
  mode.dmPelsWidth = width;
  mode.dmPelsHeight = height;
  mode.dmDisplayFrequency = frequency;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | (frequency != 0 ? DM_DISPLAYFREQUENCY : 0);
  if (MessageDlg("Your graphics mode needs to be in higher than 8bit. We have detected that this is possible. "
                 "Would you like us to automatically adjust this setting for you?",
                 mtConfirmation, mbYes | mbNo) == mrNo) {
    StopStartup("");
    return false;
  }
  const int32_t result = ChangeDisplaySettings(mode, CDS_UPDATEREGISTRY);
  if (result == DISP_CHANGE_SUCCESSFUL) {
    Terminating = false;
    return true;
  }
  if (result == DISP_CHANGE_RESTART) {
    if (MessageDlg("You will need to reboot your system for the video mode changes to take place. "
                   "Would you like to do that now?",
                   mtConfirmation, mbYes | mbNo) == mrYes) {
      RebootWindows();
      StopStartup("");
    } else {
      StopStartup("You need to restart your computer now.");
    }
    return false;
  }
  // Any other failure: start-up goes on in the present mode.
  ShowMessage("Error on Video Mode");
  return true;
}

bool TForm1::ReadSettings() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!OpenProgramKey(reg)) {
    StopStartup("Registry entry not found for the home directory");
    return false;
  }
  const std::string databaseDir = reg.ReadString("DatabaseDir");
  DatabaseDir = databaseDir + "\\";
  GraphicDir = reg.ReadString("GraphicDir") + "\\";
  SkinDir = reg.ReadString("SkinDir");
  HelpDir = reg.ReadString("HelpDir") + "\\";
  reg.CloseKey();
  // Without a data folder the tables would live at the drive's root.
  if (databaseDir.find_first_not_of(" \t") == std::string::npos) {
    StopStartup("The data folder is not set: the registry value DatabaseDir of the home directory entry is missing "
                "or empty. Please reinstall the program.");
    return false;
  }
  return true;
}

void TForm1::ResetControls() {
  // The chapter bar and the testing control stay parked until a screen
  // places them.
  CBX->SetArrowLeftMargin(-8);
  CBX->resize(1, 1);
  CBX->SetStretchBackground(true);
  CBX->SetTopMargin(0);
  BmTesting1->setGeometry(1, 1, 1, 1);
  // The page title is drawn as plain text, so it shows no accelerator
  // characters.
  PageName->hide();
  edtUserName->clear();
  edtPassword->clear();
}

void TForm1::ResetRunState() {
  ChallengeList.clear();
  QuestionList.clear();
  AnswerRows.clear();
  AnswerLabelTemplate->resize(513, AnswerLabelTemplate->height());
  Title->resize(535, Title->height());
  Question->resize(535, Question->height());
  CurrentPage = 1;
  CurrentButton = 1;
  BookmarksLoaded = TestInProgress = KeepTest = ChallengesListed = GlossaryListed = false;
  ChallengeIndex = 0;
  Screen = scNone;
}

bool TForm1::StartEngine() {
  EngineLibrary = LoadLibrary(EngineLibraryName);
  if (!EngineLibrary) {
    StopStartup(kEngineMissing);
    return false;
  }
  Engine.BindSetupEntries(EngineLibrary);
  // None is called unless all that start-up and shut-down call are there.
  const std::pair<const char *, const void *> points[] = {
      {"code4initP", reinterpret_cast<const void *>(Engine.code4initP)},
      {"code4errOpen", reinterpret_cast<const void *>(Engine.code4errOpen)},
      {"code4safety", reinterpret_cast<const void *>(Engine.code4safety)},
      {"code4initUndoP", reinterpret_cast<const void *>(Engine.code4initUndoP)},
      {"code4errOff", reinterpret_cast<const void *>(Engine.code4errOff)}};
  for (const auto &[name, entry] : points) {
    if (!entry) {
      StopStartup(kEngineMissing + ": it has no entry point " + name + ".");
      return false;
    }
  }
  Context = Engine.code4initP();
  if (!Context) {
    StopStartup(kEngineMissing + ": the engine could not be started.");
    return false;
  }
  // Errors are reported by the callers, not by the engine; opening a
  // missing table is not an error (it is then created); a create may
  // replace an existing file.
  Engine.code4errOff(Context, 1);
  Engine.code4errOff(Context, 0);
  Engine.code4errOpen(Context, 0);
  Engine.code4safety(Context, 0);
  return true;
}

namespace {

// How long after the session manager's request to save its notices wait.
constexpr int kSessionNoticeDelayMs = 3000;

}  // namespace

void TForm1::CreateTables() {
  Assignment = std::make_unique<db::TAssignment>(EngineLibrary, Context, DatabaseDir);
  // Bound once for the run: the course list and the administrator list
  // read the assignments through these handlers.
  Assignment->OnTypeListStart = [this] { AssignmentListStart(); };
  Assignment->OnTypeListItem = [this](const std::string &id, const std::string &prodId) {
    AssignmentListed(id, prodId);
  };
  Assignment->OnTypeListEnd = [this] { AssignmentListEnd(); };
  User = std::make_unique<db::TUser>(EngineLibrary, Context, DatabaseDir);
  Courses = std::make_unique<db::TCourses>(EngineLibrary, Context, DatabaseDir);
  TestSession = std::make_unique<db::TTestSession>(EngineLibrary, Context, DatabaseDir);
  Testing = std::make_unique<db::TTesting>(EngineLibrary, Context, DatabaseDir);
  Run.Tables = {Assignment.get(), Courses.get(), TestSession.get(), Testing.get()};
  Progress.Tables = {Assignment.get(), TestSession.get(), User.get()};
  // Once the session ends (a logout, a signal) nobody is there to answer a
  // message box, and one would hold the program up; once the window is
  // closed (the shut-down's writes) nobody sees one. The text goes to the
  // error output then. While the session manager waits for its request to
  // be done, the text goes there at once, and the message box comes a few
  // seconds later, once a logout would have ended the program: the session
  // goes on (the logout was cancelled).
  for (TWriteNotice *notice : {&Progress.MarksNotice, &Progress.SessionNotice, &Progress.StatusNotice,
                               &Run.AnswersNotice, &Run.ScoreNotice})
    notice->Tell = [this](const std::string &text) {
      if (SessionEnding || ShuttingDown || StoringForSession) std::fprintf(stderr, "%s\n", text.c_str());
      if (SessionEnding || ShuttingDown) return;
      if (!StoringForSession) {
        ShowMessage(text);
        return;
      }
      QTimer::singleShot(kSessionNoticeDelayMs, this, [this, text] {
        if (!SessionEnding && !ShuttingDown) ShowMessage(text);
      });
    };
}

void TForm1::StoreProgress() {
  Run.Commit();
  Progress.Commit();
}

void TForm1::StoreForSession() {
  StoringForSession = true;
  StoreProgress();
  StoringForSession = false;
}

void TForm1::SessionEnds() {
  SessionEnding = true;
  StoreProgress();
}

void TForm1::FormShow() {
  delete StartupPicture;
  StartupPicture = nullptr;
}

void TForm1::FormDestroy() {
  delete StartupPicture;
  StartupPicture = nullptr;
  // 1. A start-up that failed stores and releases nothing.
  if (Terminating) return;
  Terminating = true;  // once only
  ShuttingDown = true;
  // 2. A test in progress: stored kept at its question when the learner
  // kept it (or the session ends), else finished.
  Run.End(UserId, SessionEnding);
  // 3. The run's lists and pictures.
  ChallengeList.clear();
  QuestionList.clear();
  AnswerRows.clear();
  IdList.clear();
  RightPicture.reset();
  WrongPicture.reset();
  // 4, 5. The viewed marks to the course assignment; the training session
  // ended with the learner logged out.
  Progress.End(UserId, CourseId);
  if (MediaPlayer1) MediaPlayer1->Close();
  // 6. The table objects, then the engine context they use.
  Run.Tables = {};
  Progress.Tables = {};
  Assignment.reset();
  Index.reset();
  User.reset();
  TestSession.reset();
  Glossary.reset();
  Testing.reset();
  Courses.reset();
  // The last engine call; the library stays loaded until the process ends.
  if (Context && Engine.code4initUndoP) Engine.code4initUndoP(Context);
  Context = nullptr;
}

void TForm1::closeEvent(QCloseEvent *event) {
  // Closed while the session goes on: the test in progress and the
  // learner's progress are stored now, while the window is there to tell
  // what could not be (the shut-down tries that again, on the error output).
  // At the session's end nobody is there to answer, and the shut-down
  // keeps the test as it is.
  if (!SessionEnding && !Terminating) {
    ExitAsked = true;
    if (Run.End(UserId, false)) TestInProgress = false;
    Progress.End(UserId, CourseId);
  }
  event->accept();
  QApplication::quit();
}

}  // namespace kestrel::player
