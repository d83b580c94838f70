#include "uLantern.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>

#include "MediaPlayer.h"
#include "Messages.h"
#include "Registry.h"
#include "VclControls.h"
#include "uInitDialog.h"
#include "uTAnswer.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "uTUser.h"

namespace kestrel::player {

TForm1 *Form1 = nullptr;

namespace {

// The player's settings key below HKEY_LOCAL_MACHINE.
const char kProgramKey[] = "\\Software\\Brightmoor\\Kestrel\\Lantern";

}  // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle("Kestrel");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFixedSize(640, 480);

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
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate() {
  TrainingSessionId = 0;

  // Settings.
  TRegistry reg(HKEY_LOCAL_MACHINE);
  bool opened = false;
  try {
    opened = reg.OpenKeyReadOnly(kProgramKey);
  } catch (const RegistryError &) {
    opened = false;
  }
  if (!opened) {
    ShowMessage("Registry entry not found for the home directory");
    Terminating = true;
    return;
  }
  DatabaseDir = reg.ReadString("DatabaseDir") + "\\";
  GraphicDir = reg.ReadString("GraphicDir") + "\\";
  SkinDir = reg.ReadString("SkinDir");
  HelpDir = reg.ReadString("HelpDir") + "\\";
  reg.CloseKey();

  // Engine.
  EngineLibrary = LoadLibrary("C4DSTAND.DLL");
  if (!EngineLibrary) {
    ShowMessage("Unable to load C4DSTAND.DLL");
    Terminating = true;
    return;
  }
  auto initP = reinterpret_cast<decltype(&::code4initP)>(GetProcAddress(EngineLibrary, "code4initP"));
  auto errOpen = reinterpret_cast<decltype(&::code4errOpen)>(GetProcAddress(EngineLibrary, "code4errOpen"));
  auto safety = reinterpret_cast<decltype(&::code4safety)>(GetProcAddress(EngineLibrary, "code4safety"));
  auto errOff = reinterpret_cast<decltype(&::code4errOff)>(GetProcAddress(EngineLibrary, "code4errOff"));
  if (!initP || !errOpen || !safety || !errOff) {
    ShowMessage("Unable to load C4DSTAND.DLL");
    Terminating = true;
    return;
  }
  Context = initP();
  errOff(Context, 1);
  errOff(Context, 0);
  errOpen(Context, 0);
  safety(Context, 0);

  Assignment = std::make_unique<db::TAssignment>(EngineLibrary, Context, DatabaseDir);
  User = std::make_unique<db::TUser>(EngineLibrary, Context, DatabaseDir);
  Courses = std::make_unique<db::TCourses>(EngineLibrary, Context, DatabaseDir);
  TestSession = std::make_unique<db::TTestSession>(EngineLibrary, Context, DatabaseDir);
  Testing = std::make_unique<db::TTesting>(EngineLibrary, Context, DatabaseDir);
  IdList.clear();
  Terminating = false;
}

void TForm1::FormShow() {
  delete StartupPicture;
  StartupPicture = nullptr;
}

void TForm1::FormDestroy() {
  if (Terminating) return;
  Terminating = true;  // once only
  if (TestInProgress) {
    if (KeepTest) SaveTestResults(QuestionIndex, false);
    else SaveTestResults(-1, true);
  }
  ChallengeList.clear();
  QuestionList.clear();
  IdList.clear();
  RightPicture.reset();
  WrongPicture.reset();
  if (BookmarksLoaded && Assignment && Assignment->GoToAssignment(UserId, CourseId))
    Assignment->SetBookmarks(Bookmarks);
  if (TrainingSessionId != 0) {
    if (User) User->SetStatus(UserId, 0, TrainingSessionId);
    if (TestSession && TestSession->OpenTestSession(TrainingSessionId)) TestSession->EndTest(0, "", "");
  }
  MediaPlayer1.reset();
  Assignment.reset();
  Index.reset();
  User.reset();
  TestSession.reset();
  Glossary.reset();
  Testing.reset();
  Courses.reset();
  if (EngineLibrary && Context) {
    auto undo = reinterpret_cast<decltype(&::code4initUndoP)>(GetProcAddress(EngineLibrary, "code4initUndoP"));
    if (undo) undo(Context);
    Context = nullptr;
  }
}

void TForm1::closeEvent(QCloseEvent *event) {
  event->accept();
  QApplication::quit();
}

}  // namespace kestrel::player
