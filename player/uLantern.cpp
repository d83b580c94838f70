/*
 * Builds and tears down the main window. The constructor makes the borderless 640x480 window and
 * its background, calls every screen's Create step and makes the media player, then runs
 * FormCreate. FormCreate shows the start-up picture, checks the colour depth and may change the
 * display mode, reads the folders from the registry, resets lists and state, loads the engine
 * library and its entry points, and creates the table objects that share one engine context. Any
 * failure goes through a local stop step that records the message and sets Terminating.
 * FormDestroy, run from the destructor, saves what is open and resets the tables before it undoes
 * the engine context.
 */
#include "uLantern.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "ChapterBarX_TLB.h"
#include "Display.h"
#include "EffectControls.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Messages.h"
#include "Registry.h"
#include "VclControls.h"
#include "bmtest_TLB.h"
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

// A RegistryError thrown while opening becomes false, so FormCreate reports a throwing open and a
// failed open with the same message.
bool OpenProgramKey(TRegistry &reg) {
  try {
    return reg.OpenKeyReadOnly(kProgramKey);
  } catch (const RegistryError &) {
    return false;
  }
}

// The main window's global pointer; it starts null.
TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle("Kestrel");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFixedSize(640, 480);

  // Made before CreateChrome, which connects the window-dragging handlers to this image's mouse
  // signals.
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
  // Runs last because its steps touch BmTesting1, Title, Question and the answer template made by
  // the Create calls above, and because it may set Terminating.
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

// True both when there is no user table (start-up stopped before step 11, or FormDestroy has
// already reset it) and when the table reports itself empty.
bool TForm1::UsersEmpty() const { return !User || User->Empty(); }

namespace {

// Mode search of the colour-depth check: the first mode of 15 bits or more
// that `accept` takes.
template <class Accept>
bool FindMode(Accept accept, TDevMode &found) {
  TDevMode mode;
  // Each call enumerates again from index 0; found is written only on success, so on false the
  // caller's mode keeps its earlier contents.
  for (uint32_t i = 0; EnumDisplaySettings(i, mode); ++i) {
    if (mode.dmBitsPerPel >= 15 && accept(mode)) {
      found = mode;
      return true;
    }
  }
  return false;
}

}  // namespace

void TForm1::FormCreate() {
  // Every caller returns straight after stop. An empty message stops without a dialog (the user
  // declined or a reboot was started), and setting Terminating makes FormDestroy skip its save and
  // release steps.
  auto stop = [this](const std::string &message) {
    if (!message.empty()) ShowMessage(message);
    StartupError = message;
    Terminating = true;
  };

  // 1. The start-up picture, shown while the rest runs.
  StartupPicture = new TInitDialog();
  StartupPicture->show();
  StartupPicture->repaint();
  // User input is excluded so the picture paints without clicks reaching the half-built window.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  // 2.
  TrainingSessionId = 0;

  // 3-6. The colour depth.
  const int32_t horzRes = GetDeviceCaps(HORZRES);
  const int32_t vertRes = GetDeviceCaps(VERTRES);
  const int32_t bitsPixel = GetDeviceCaps(BITSPIXEL);
  const int32_t vRefresh = GetDeviceCaps(VREFRESH);
  // Three searches in order, each for a mode of 15 bits or more: the same resolution and refresh,
  // then the same resolution at 60 Hz, then 640x480 at any refresh. Example: 1024x768 at 75 Hz in
  // 8 bits tries 1024x768 at 75, then at 60, then 640x480 with frequency 0.
  if (bitsPixel <= 8) {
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
      // Set even when the third search fails; the values are used only after a successful search.
      width = 640;
      height = 480;
    }
    if (!found) {
      stop("Your computer doesn't support graphic modes higher than 8bit. Please contact Brightmoor's technical support");
      return;
    }
    // After the first two searches these equal the matched mode; after the third the frequency is
    // 0, which keeps the display-frequency field out of dmFields below.
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmDisplayFrequency = frequency;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | (frequency != 0 ? DM_DISPLAYFREQUENCY : 0);
    // Declining stops start-up without a message.
    if (MessageDlg("Your graphics mode needs to be in higher than 8bit. We have detected that this is possible. "
                   "Would you like us to automatically adjust this setting for you?",
                   mtConfirmation, mbYes | mbNo) == mrNo) {
      stop("");
      return;
    }
    // Success lets start-up continue; a restart result stops it, either after the reboot is
    // started or with a message; any other result only shows an error, and start-up continues in
    // the old depth.
    const int32_t result = ChangeDisplaySettings(mode, CDS_UPDATEREGISTRY);
    if (result == DISP_CHANGE_SUCCESSFUL) {
      Terminating = false;
    } else if (result == DISP_CHANGE_RESTART) {
      if (MessageDlg("You will need to reboot your system for the video mode changes to take place. "
                     "Would you like to do that now?",
                     mtConfirmation, mbYes | mbNo) == mrYes) {
        RebootWindows();
        stop("");
      } else {
        stop("You need to restart your computer now.");
      }
      return;
    } else {
      ShowMessage("Error on Video Mode");
    }
  }

  // 7. Settings.
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!OpenProgramKey(reg)) {
    stop("Registry entry not found for the home directory");
    return;
  }
  const std::string databaseDir = reg.ReadString("DatabaseDir");
  // DatabaseDir, GraphicDir and HelpDir get a trailing backslash; SkinDir does not, and
  // ShowBackground and the report popup join GraphicDir, SkinDir and the file name directly.
  DatabaseDir = databaseDir + "\\";
  GraphicDir = reg.ReadString("GraphicDir") + "\\";
  SkinDir = reg.ReadString("SkinDir");
  HelpDir = reg.ReadString("HelpDir") + "\\";
  reg.CloseKey();
  // Without a data folder the tables would live at the drive's root.
  if (databaseDir.find_first_not_of(" \t") == std::string::npos) {
    stop("The data folder is not set: the registry value DatabaseDir of the home directory entry is missing or "
         "empty. Please reinstall the program.");
    return;
  }

  // 8. Controls.
  CBX->SetArrowLeftMargin(-8);
  CBX->resize(1, 1);
  CBX->SetStretchBackground(true);
  CBX->SetTopMargin(0);
  // Parked at the one-pixel rectangle the test screen also uses when no simulation is shown.
  BmTesting1->setGeometry(1, 1, 1, 1);
  PageName->hide();  // draws its caption as plain text, no accelerator characters
  edtUserName->clear();
  edtPassword->clear();

  // 9. Lists and state.
  ChallengeList.clear();
  QuestionList.clear();
  AnswerRows.clear();
  // These are the widths at which the test screen lays out its answer rows and its wrapped title
  // and question.
  AnswerLabelTemplate->resize(513, AnswerLabelTemplate->height());
  for (QLabel *label : {Title, Question}) label->resize(535, label->height());
  CurrentPage = 1;
  CurrentButton = 1;
  // FormDestroy saves a test only while TestInProgress is set and stores bookmarks only while
  // BookmarksLoaded is set, so both start false.
  BookmarksLoaded = TestInProgress = KeepTest = ChallengesListed = GlossaryListed = false;
  ChallengeIndex = 0;
  // With scNone current, the first SetScreen's leave step falls to the default branch and leaves
  // nothing.
  Screen = scNone;

  // 10. The engine.
  EngineLibrary = LoadLibrary(EngineLibraryName);
  if (!EngineLibrary) {
    stop("Unable to load C4DSTAND.DLL");
    return;
  }
  auto initP = reinterpret_cast<decltype(&::code4initP)>(GetProcAddress(EngineLibrary, "code4initP"));
  auto errOpen = reinterpret_cast<decltype(&::code4errOpen)>(GetProcAddress(EngineLibrary, "code4errOpen"));
  auto safety = reinterpret_cast<decltype(&::code4safety)>(GetProcAddress(EngineLibrary, "code4safety"));
  auto undo = reinterpret_cast<decltype(&::code4initUndoP)>(GetProcAddress(EngineLibrary, "code4initUndoP"));
  auto errOff = reinterpret_cast<decltype(&::code4errOff)>(GetProcAddress(EngineLibrary, "code4errOff"));
  // None is called unless all are there (the last one is needed at exit).
  const std::pair<const char *, bool> points[] = {{"code4initP", initP != nullptr},
                                                  {"code4errOpen", errOpen != nullptr},
                                                  {"code4safety", safety != nullptr},
                                                  {"code4initUndoP", undo != nullptr},
                                                  {"code4errOff", errOff != nullptr}};
  // Only the first missing name is reported, in table order; for example, if only code4safety is
  // absent, the message names code4safety.
  for (const auto &[name, present] : points) {
    if (!present) {
      stop(std::string("Unable to load C4DSTAND.DLL: it has no entry point ") + name + ".");
      return;
    }
  }
  // Nothing below is called with a null context: a null result stops start-up before any
  // configuration call or table object.
  Context = initP();
  if (!Context) {
    stop("Unable to load C4DSTAND.DLL: the engine could not be started.");
    return;
  }
  // These configuration calls on the context come before any table object is created, so each
  // table opens with them in effect.
  errOff(Context, 1);
  errOff(Context, 0);
  errOpen(Context, 0);
  safety(Context, 0);

  // 11. The table objects of the whole run.
  Assignment = std::make_unique<db::TAssignment>(EngineLibrary, Context, DatabaseDir);
  if (BindAssignmentEvents) BindAssignmentEvents();
  User = std::make_unique<db::TUser>(EngineLibrary, Context, DatabaseDir);
  Courses = std::make_unique<db::TCourses>(EngineLibrary, Context, DatabaseDir);
  TestSession = std::make_unique<db::TTestSession>(EngineLibrary, Context, DatabaseDir);
  Testing = std::make_unique<db::TTesting>(EngineLibrary, Context, DatabaseDir);

  // 12.
  IdList.clear();
  // Marks a finished start-up, which lets FormDestroy run its full shutdown.
  Terminating = false;
}

void TForm1::FormShow() {
  // Deleting a null pointer does nothing, so later shows and FormDestroy can repeat this step.
  delete StartupPicture;
  StartupPicture = nullptr;
}

void TForm1::FormDestroy() {
  delete StartupPicture;
  StartupPicture = nullptr;
  // Returns at once after a failed start-up, since stop already set Terminating, and on any second
  // call.
  if (Terminating) return;
  Terminating = true;  // once only
  if (TestInProgress) {
    // The two calls differ only in their arguments: a kept test passes the current question index
    // and false, any other test passes -1 and true.
    if (KeepTest) SaveTestResults(QuestionIndex, false);
    else SaveTestResults(-1, true);
  }
  ChallengeList.clear();
  QuestionList.clear();
  AnswerRows.clear();
  IdList.clear();
  RightPicture.reset();
  WrongPicture.reset();
  // Bookmarks are written only when they were loaded and the learner's assignment row can still be
  // reached.
  if (BookmarksLoaded && Assignment && Assignment->GoToAssignment(UserId, CourseId))
    Assignment->SetBookmarks(Bookmarks);
  // An open training session is closed by setting the user's status to 0 and ending its
  // test-session row with empty texts.
  if (TrainingSessionId != 0) {
    if (User) User->SetStatus(UserId, 0, TrainingSessionId);
    if (TestSession && TestSession->OpenTestSession(TrainingSessionId)) TestSession->EndTest(0, "", "");
  }
  if (MediaPlayer1) MediaPlayer1->Close();
  // All table objects are released before the engine context below is undone.
  Assignment.reset();
  Index.reset();
  User.reset();
  TestSession.reset();
  Glossary.reset();
  Testing.reset();
  Courses.reset();
  if (EngineLibrary && Context) {
    // Looked up again because the pointer from FormCreate was local; Context is cleared after the
    // undo.
    auto undo = reinterpret_cast<decltype(&::code4initUndoP)>(GetProcAddress(EngineLibrary, "code4initUndoP"));
    if (undo) undo(Context);
    Context = nullptr;
  }
}

void TForm1::closeEvent(QCloseEvent *event) {
  event->accept();
  // Closing the main window ends the application's event loop, whatever other windows are still
  // open.
  QApplication::quit();
}

}  // namespace kestrel::player
