// TForm1, the player's main window: one borderless 640 x 480 window whose
// content changes by screens, and the state the screens share (the user, the
// course, the training session, the test, the viewed marks, the folders, the
// engine and the table objects it owns).
//
// The class is defined over several source files, one per group of screens,
// each named in its section below; uLantern.cpp holds start-up and shut-down,
// uLanternScreens.cpp the screen switch and the window chrome.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Codebase2.h"
#include "DynLib.h"
#include "logic/uCourseProgress.h"
#include "logic/uTestRun.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QMouseEvent;
class QAction;
class QToolButton;
class QTimer;
// Users and courses screens.
class QLineEdit;
class QListWidget;
class QTreeWidget;

namespace kestrel {
class TRegistry;
class TMediaPlayer;
namespace db {
class TAssignment;
class TUser;
class TCourses;
class TTestSession;
class TTesting;
class TIndex;
class TGlossary;
}  // namespace db
}  // namespace kestrel

namespace kestrel::player {

// The player's settings key below HKEY_LOCAL_MACHINE.
inline constexpr char kProgramKey[] = "\\Software\\Brightmoor\\Kestrel\\Lantern";
// Opens the settings key for reading in `reg` (a HKEY_LOCAL_MACHINE
// registry); false when it is missing or its file is damaged.
bool OpenProgramKey(TRegistry &reg);
// The engine library start-up loads: the engine's own name, unless a test
// points it elsewhere.
inline std::string EngineLibraryName = db::EngineLibraryName;

class TInitDialog;
class TGIFImage;
class TSpeedButton;
class TChapterBarX;
class TBmTesting;
class TAnswer;
class TLabelEffect;
struct StudentLogRow;

// Screen numbers (TForm1::Screen).
enum ScreenNo : uint8_t {
  scNone = 0,
  scExitPrompt = 1,
  scMoviePage = 2,
  scChallenge = 3,
  scLogin = 4,
  scCourseSelection = 5,
  scSwitching = 6,
  scTestQuestion = 7,
  scTestType = 8,
  scItemReview = 9,
  scScoreReport = 10,
  scResumePrompt = 11,
  scIntroMovie = 12,
  scRegistration = 13,
  scAdminList = 15,
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window's controls and runs FormCreate; Terminating tells
  // whether start-up may go on.
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // The logic of the practice test and of the learner's progress in the
  // course, in units of their own; the fields below that carry their state
  // are references into them.
  TTestRun Run;
  TCourseProgress Progress;

  // ---- Start-up and shut-down (uLantern.cpp) ----------------------------
  void FormCreate();
  void FormShow();
  void FormDestroy();

  bool Terminating = true;
  TInitDialog *StartupPicture = nullptr;
  std::string DatabaseDir;
  std::string GraphicDir;
  std::string SkinDir;
  std::string HelpDir;
  ModuleHandle EngineLibrary = nullptr;
  EngineContext Context = nullptr;
  // The engine's set-up entry points, looked up once by start-up; shut-down
  // releases the context through them.
  db::SetupEntries Engine;

  // The table objects of the whole run, and the two of the chosen course.
  std::unique_ptr<db::TAssignment> Assignment;
  std::unique_ptr<db::TUser> User;
  std::unique_ptr<db::TCourses> Courses;
  std::unique_ptr<db::TTestSession> TestSession;
  std::unique_ptr<db::TTesting> Testing;
  std::unique_ptr<db::TIndex> Index;
  std::unique_ptr<db::TGlossary> Glossary;

  std::vector<std::unique_ptr<QuestionAnswer>> ChallengeList;
  std::vector<std::unique_ptr<QuestionAnswer>> &QuestionList = Run.QuestionList;
  std::vector<std::string> IdList;
  // The skin's right and wrong feedback pictures, whole files.
  std::unique_ptr<std::string> RightPicture;
  std::unique_ptr<std::string> WrongPicture;

  int32_t UserId = 0;
  std::string CourseId;
  std::string &TestId = Run.TestId;
  int32_t &TrainingSessionId = Progress.TrainingSessionId;
  int32_t CurrentPage = 1;
  int32_t CurrentButton = 1;
  bool &BookmarksLoaded = Progress.BookmarksLoaded;
  bool &TestInProgress = Run.TestInProgress;
  bool &KeepTest = Run.KeepTest;
  bool ChallengesListed = false;
  bool GlossaryListed = false;
  int32_t ChallengeIndex = 0;
  std::string &Bookmarks = Progress.Bookmarks;  // one byte per directory row, then per challenge

  // The media player shared by the intro movie, the movie page and the
  // challenges' demonstration movies.
  std::unique_ptr<TMediaPlayer> MediaPlayer1;

  // Whether the user table is empty (no table yet counts as empty).
  bool UsersEmpty() const;
  // Why start-up stopped, for callers that report it (empty when it did not).
  std::string StartupError;
  // The desktop session is ending (or the program was asked to stop): the
  // shut-down then keeps a test in progress to be resumed.
  bool SessionEnding = false;
  // FormDestroy runs: the window is closed, and what cannot be stored is
  // told on the error output.
  bool ShuttingDown = false;
  // The window was closed while the session goes on (the exit prompt, the
  // window's close): the program ends because the learner asked it to.
  bool ExitAsked = false;
  // Stores the learner's progress and the test's answers now; the run goes
  // on as it was.
  void StoreProgress();
  // The same for the session manager's request to save, which waits for it:
  // what could not be stored is told once the request is done.
  void StoreForSession();
  bool StoringForSession = false;
  // The session ends: sets SessionEnding, then stores as StoreProgress.
  void SessionEnds();

  // ---- Screens and window chrome (uLanternScreens.cpp) --------------------
  uint8_t Screen = scNone;
  // Switches to screen N (1: the exit prompt). A switch asked for while one
  // is running is carried out after it, never inside it.
  void SetScreen(uint8_t N);
  // The posted form of SetScreen other code uses to switch screens.
  void PostSetScreen(uint8_t N);
  void FieldClick(QObject *Sender);
  void Help1Click();
  void AboutLantern1Click();
  void AboutSkin1Click();
  void SelectSkin1Click();
  // Shows a file of the skin folder in Background.
  void ShowBackground(const std::string &fileName);

  TGIFImage *Background = nullptr;
  TSpeedButton *AboutField = nullptr;
  TSpeedButton *MinimizeField = nullptr;
  TSpeedButton *Exitfield = nullptr;
  TSpeedButton *btnHelp2 = nullptr;
  TSpeedButton *btnMinimize2 = nullptr;
  TSpeedButton *btnClose2 = nullptr;
  TSpeedButton *DirectoryField = nullptr;
  TSpeedButton *ChallengeField = nullptr;
  TSpeedButton *TestField = nullptr;
  TSpeedButton *SearchField = nullptr;
  TSpeedButton *InteractField = nullptr;
  QMenu *AboutPopup = nullptr;
  QAction *Help1 = nullptr;
  QAction *SelectSkin1 = nullptr;
  QAction *AboutLantern1 = nullptr;
  QAction *AboutSkin1 = nullptr;
  bool Dragging = false;
  int32_t DragX = 0;
  int32_t DragY = 0;

  // Shows screen N's background from the skin (SkinBackgrounds); nothing
  // for a number without one.
  void ShowScreenBackground(uint8_t N);
  // The screen-switch message: SetScreen with the low byte of LParam, at once.
  void WMSetScreen(int32_t LParam);
  void BackgroundMouseDown(QMouseEvent *event);
  void BackgroundMouseMove(QMouseEvent *event);
  void BackgroundMouseUp(QMouseEvent *event);

  // The floating windows' docking operations, called for each visible one
  // after the main window moved, in this order. Each window's owner sets its
  // own (e.g. in its Create...Controls); one left empty docks its window at
  // the main window's offset for it (Steps: right edge less 15, top + 127;
  // Challenges +386,+30; GlossaryForm +460,+30; Directory +300,+30;
  // ReportPopup over TestScrollBox's right end; GlossaryScreen +10,+11).
  std::function<void()> DockSteps, DockChallenges, DockGlossaryForm, DockDirectory, DockReportPopup,
      DockGlossaryScreen;
  void DockFloatingWindows();

  // The file dialog that locates an interactive program: the chosen file,
  // or nothing when cancelled. Tests replace it.
  std::function<std::optional<std::string>(const std::string &Title)> OpenDialog1Execute;
  // The Interact and Test field actions; RunInteractiveProgram takes the
  // current course's program class, default path and name.
  void StartInteractiveProgram();
  void RunInteractiveProgram(const std::string &ClassName, const std::string &DefaultPath, const std::string &Name);
  void OpenPracticeTest();

  // ---- Skin positions (uLoadSkins.cpp sets them) --------------------------
  int32_t GenesisFrameLeft = 0, GenesisFrameTop = 0;
  int32_t GenesisMovieLeft = 0, GenesisMovieTop = 0;
  int32_t MovieFrameLeft = 0, MovieFrameTop = 0;
  int32_t MovieLeft = 0, MovieTop = 0;
  int32_t MotionMovieLeft = 0, MotionMovieTop = 0;
  struct Rect4 {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  Rect4 MovieButtonCords;

  // ---- Users: login, registration, administrator list (uLanternUsers.cpp)
  void CreateUserControls();
  void EnterLogin();
  void LeaveLogin();
  void EnterRegistration();
  void LeaveRegistration();
  void EnterAdminList();
  void LeaveAdminList();
  void btnLoginClick();
  void btnAddUserClick();
  void btnRegEnterClick();
  void btnAddClick();
  void btnCancelClick();
  void btnAdminClick();
  void btnAdminDoneClick();
  void btnAdminPrintClick();
  // Enter (character 13) in edtPassword or edtRegVerifyPassword logs in,
  // registers or adds; the key is then swallowed (Key := 0).
  void edtPasswordKeyPress(QObject *Sender, char &Key);
  // Asks for an administrator's user name and password; true when they log
  // in a user whose rights mark an administrator.
  bool CheckAdministrator();
  QLineEdit *edtUserName = nullptr;
  QLineEdit *edtPassword = nullptr;
  TSpeedButton *btnLogin = nullptr;
  TSpeedButton *btnAddUser = nullptr;
  QLineEdit *edtRegFirstName = nullptr;
  QLineEdit *edtRegLastName = nullptr;
  QLineEdit *edtRegUserName = nullptr;
  QLineEdit *edtRegPassword = nullptr;
  QLineEdit *edtRegVerifyPassword = nullptr;
  TSpeedButton *btnRegEnter = nullptr;
  TSpeedButton *btnAdd = nullptr;
  TSpeedButton *btnCancel = nullptr;
  QListWidget *AddUserListBox = nullptr;
  TSpeedButton *btnAdmin = nullptr;
  TSpeedButton *btnAdminPrint = nullptr;
  TSpeedButton *btnAdminDone = nullptr;
  QTreeWidget *AdminListView = nullptr;

  // ---- Course list, selection and intro movie (uLanternCourses.cpp) ------
  void CreateCourseControls();
  void EnterCourseSelection();
  void LeaveCourseSelection();
  void EnterIntroMovie();
  void LeaveIntroMovie();
  // Adds the learner's assignments of one installed course and its test.
  void CourseListed(const std::string &Title, const std::string &Id, const std::string &ParentId);
  // The assignment listing's events (course list on screen 5, the
  // administrator list's test assignments on screen 15).
  void AssignmentListStart();
  void AssignmentListed(const std::string &Id, const std::string &ProdId);
  void AssignmentListEnd();
  // Opens the chosen course and goes on to its intro movie.
  void SelectCourseClick();
  void CourseListboxDblClick();
  void CourseListboxKeyPress(char &Key);
  // The intro movie's end (the media player's notice on screen 12).
  void IntroMovieEnded();
  void btnGenesisContinueClick();
  // Lets pending window events run.
  void ProcessPending();
  // The glossary listing's events: they fill the glossary list.
  void GlossaryListStart();
  void GlossaryTermListed(const std::string &Term);
  void GlossaryListEnd();
  // The learner's assigned products while the course list is filled.
  std::unordered_set<std::string> AssignedProducts;
  std::string CoursePath;  // the course's folder below DatabaseDir, ending in "\"
  std::string StreamDir;   // the course's movie folder, as stored
  QListWidget *CourseListbox = nullptr;
  TSpeedButton *btnSelectCourse = nullptr;
  TSpeedButton *btnGenesisContinue = nullptr;
  // The media player's display surface and the frame around a small movie,
  // shared with the movie page.
  QLabel *MoviePanel = nullptr;
  TGIFImage *MovieFrame = nullptr;

  // ---- Movie pages and clips (uLanternMovies.cpp) -------------------------
  void CreateMovieControls();
  void EnterMoviePage();
  void LeaveMoviePage();
  // Makes (Page, Button) current (Button 0: the first) and plays its first
  // clip, switching to the movie page first when another screen shows.
  void GoToPageButton(int32_t Page, int32_t Button);
  void CBXActiveButtonChanged(QObject *Sender, int32_t Index);
  void CBXMovePointer(QObject *Sender, int32_t Left, int32_t top);
  void PlayClip();
  // The next clip of the current button, or the button marked viewed and
  // the next directory row started.
  void NextClip();
  void Timer1Timer();
  // The media player's completion notice, dispatched by screen.
  void MediaPlayer1Notify(TMediaPlayer &Sender);
  void VCRClick(QObject *Sender);
  // Stops the movie page's clip as btnStop does: the clip and its panel go,
  // and Play then starts the clip again from its beginning.
  void StopClip();
  void rewDone();
  void rewBuffering(QObject *Sender, int32_t Value1, int32_t Value2);
  void rewPosChanged();
  // Gives MediaPlayer1 its notice handler and display; again after the
  // player was replaced.
  void BindMediaPlayer();
  // Shows MoviePanel over the controls beside it, before a movie opens in
  // it: the video's window is made inside the panel as the movie opens, and
  // stays hidden in a panel that was hidden then.
  void ShowMoviePanel();
  // A directory row's viewed mark changed by the learner (0 or 1): the
  // viewed marks take it and are stored. False when they could not be: the
  // row then shows its mark as it was.
  bool SetDirectoryMark(int32_t Row, int32_t Mark);
  int32_t CurrentClip = 0;
  bool MoviePlaying = false;
  TLabelEffect *PageName = nullptr;
  TSpeedButton *BtnPlay = nullptr;
  TSpeedButton *btnPause = nullptr;
  TSpeedButton *btnStop = nullptr;
  TChapterBarX *CBX = nullptr;
  TGIFImage *Image1 = nullptr;  // the chapter bar's pointer
  QTimer *Timer1 = nullptr;     // one shot, 100 ms: the entry's first clip
  // The media player's play of the clip this page started: only that
  // play's natural end moves the page on.
  uint64_t MovieClipPlay = 0;

 private:
  void BuildDirectory();
  void FillChapterBar();
  void ButtonFinished();
  void ForgetCourseLists();
  void ShowChallengeMarks();
  int32_t RowsBeforePage(int32_t Page) const;
  int32_t CurrentRow() const;
  uint64_t emptyButtonPlay_ = 0;
  // The button the course runs on to after a finished one (0: none): only
  // there is a button without clips passed over as viewed.
  int32_t runOnPage_ = 0, runOnButton_ = 0;

 public:

  // ---- Challenges (uLanternChallenges.cpp) --------------------------------
  void CreateChallengeControls();
  void EnterChallenge();
  void LeaveChallenge();
  // Builds the challenge list (TForm1::ChallengeList and the rows of the
  // challenge window) from the open test's simulation questions, in the
  // test's order; "Test not open" when no test is open. The movie page's
  // first entry calls it.
  void BuildChallengeList();
  // Shows challenge Index, switching to the challenge screen first when
  // another screen is shown.
  void ShowChallenge(int32_t Index);
  // The testing control's two events, dispatched by screen: on the challenge
  // screen a right or wrong attempt; on the test screen the simulation
  // question's answer (TestSimulationAnswered).
  void BmTesting1Correct(QObject *Sender);
  void BmTesting1Incorrect(QObject *Sender, int32_t Frame);
  // The media player's end notice on the challenge screen (the coach-me
  // movie has played).
  void CoachMovieEnded();
  // The main window's steps button: toggles the steps window.
  void btnStepsClick(QObject *Sender);
  // The arrows on the challenge screen: Step +1 moves to the next challenge,
  // -1 to the previous one (nothing past either end). btnRight and btnLeft
  // call it while the challenge screen is shown.
  void ChallengeArrow(int32_t Step);
  // The testing control and the steps button, shared with the test screen.
  TBmTesting *BmTesting1 = nullptr;
  TSpeedButton *btnSteps = nullptr;
  // Sets challenge Row's character of the viewed marks (after the
  // directory's rows) to Kind (0 not done, 1 done), growing the string
  // with #0 when it is short. False when the marks could not be stored:
  // the challenge list then shows the row as it was.
  bool SetChallengeMark(int32_t Row, int32_t Kind);
  // A coach-me movie has been started and has not ended or been stopped.
  bool CoachMoviePlaying = false;
  // btnRight and btnLeft also step through the challenges (bound on the
  // first entry of the screen, once the test screen has made them).
  bool ChallengeArrowsBound = false;
  // Stops a coach-me movie still playing and hides its panel.
  void StopCoachMovie();
  // The simulation file of the challenge shown, by the rule of every
  // question's file (QuestionFile). Empty when Graphic is no plain file name
  // (a separator, a drive or ".." in it) or the test's folder leaves the
  // data folder.
  std::string ChallengeFile(const std::string &Graphic) { return QuestionFile(Graphic); }

  // ---- Printed reports (uLanternReports.cpp) ------------------------------
  // Preview the study guide and the certificate from the open test, the
  // question list and the logged-in user (the score report's buttons).
  void PreviewStudyGuide();
  void PreviewCertificate();
  // Preview the student log of these administrator-list rows.
  void PreviewStudentLog(const std::vector<StudentLogRow> &Rows);

  // ---- Test taking (uLanternTest.cpp) --------------------------------------
  // The test screens' controls, in four groups: the test-type screen, the
  // question area with its answer-row templates, the buttons below it and
  // the closed-book countdown.
  void CreateTestControls();
  void CreateTestTypeControls();
  void CreateQuestionArea();
  void CreateTestButtons();
  void CreateCountdown();
  bool &ClosedBook = Run.ClosedBook;
  uint8_t EntryMode = 0;   // 0 normal, 1 review incomplete, 2 continue a kept test, 3 review one item
  double TestStart = 0;    // date and time the closed-book countdown started
  std::string &TimeLimit = Run.TimeLimit;  // "h:m"
  int32_t &QuestionIndex = Run.QuestionIndex;
  std::vector<std::unique_ptr<TAnswer>> AnswerRows;
  int32_t AnswerRowCount = 0;
  void EnterTestType();
  void LeaveTestType();
  void EnterTestQuestion();
  void LeaveTestQuestion();
  // Steps of EnterTestQuestion: loading the question list (false when the
  // screen was left for want of an assignment), and what the way in asks
  // for (a new session, the review button, a kept test's clock).
  bool LoadQuestionList();
  void StartTestEntry();

  // The clock of the closed-book countdown: date and time as days since
  // 12/30/1899 with the time of day as the fraction (tests set their own).
  std::function<double()> Now;
  // The session the test screen last started (entry mode 0); the results
  // are written to this row and no other.
  int32_t &TestSessionId = Run.TestSessionId;

  // Screen 8.
  TSpeedButton *btnOpenbook = nullptr;
  TSpeedButton *btnClosedBook = nullptr;
  QCheckBox *chkRandom = nullptr;
  QLabel *lblTestTypeExplaination = nullptr;
  QPlainTextEdit *OpenBookExplain = nullptr;
  QPlainTextEdit *ClosedBookExplain = nullptr;
  void TestTypeSelectionMouseMoved(QObject *Sender);
  void TestTypeSelectionClick(QObject *Sender);

  // Screen 7 (the scroll box, its labels, the testing control and the
  // buttons below serve the challenge screen too).
  QScrollArea *TestScrollBox = nullptr;
  QLabel *Title = nullptr;
  QLabel *Question = nullptr;
  QLabel *AnswerLabelTemplate = nullptr;
  QRadioButton *AnswerRadioTemplate = nullptr;
  QCheckBox *AnswerCheckboxTemplate = nullptr;
  QLabel *lblQuestionNum = nullptr;
  TSpeedButton *btnLeft = nullptr;
  TSpeedButton *btnRight = nullptr;
  TSpeedButton *btnItemReview = nullptr;
  TSpeedButton *btnExhibit = nullptr;
  TSpeedButton *btnHint = nullptr;
  TSpeedButton *btnReference = nullptr;
  TSpeedButton *btnTReport = nullptr;
  TSpeedButton *btnMain = nullptr;
  TSpeedButton *btnMark = nullptr;
  TSpeedButton *btnMarkOpen = nullptr;
  TSpeedButton *btnMarkclosed = nullptr;
  QLabel *lblTimeRemaining = nullptr;
  QLabel *lblTime = nullptr;
  QTimer *Timer2 = nullptr;

  void btnRightClick();
  void btnLeftClick();
  void btnItemReviewClick();
  void btnMarkClick();
  void btnHintClick();
  void btnReferenceClick();
  void btnExhibitClick();
  void btnTReportClick();
  void Timer2Timer();
  // The test screen's branch of BmTesting1Correct and BmTesting1Incorrect:
  // the simulation question shown is answered right or wrong, and the test
  // moves on as with btnRight.
  void TestSimulationAnswered(bool Right);

  // TTesting::OnQuestion while screen 7 shows: draws the question.
  void QuestionShown(int32_t Num, int32_t Id, int32_t QuestionType, const std::string &QTitle,
                     const std::string &QText, int32_t NumAnswer, const std::string &Answer,
                     const std::string &Hint, const std::string &Ref, const std::string &Graphic);
  void ClearAnswers();
  void AddAnswer(const std::string &Text, bool MultiSelect, int32_t Top, bool ShowLetter, bool Checked);
  // Reads the answer rows into the current question and scores it; an
  // answer in an open-book test shows its feedback picture.
  void RecordAnswer();
  // The rules of the test run (uTestRun.h), under the main window's names too.
  static void ShuffleOrder(std::vector<int32_t> &List, int32_t N) { TTestRun::ShuffleOrder(List, N); }
  static bool IsIncomplete(const QuestionAnswer &Q) { return TTestRun::IsIncomplete(Q); }
  static int32_t KeyFor(int32_t QuestionType, const std::string &TrimmedKey) {
    return TTestRun::KeyFor(QuestionType, TrimmedKey);
  }
  // The file of the open test's current question (DatabaseDir + OpenPath +
  // Graphic), written from its stored block when it is missing
  // (WriteQuestionFile of uTestRun.h); empty, with a message, when there is
  // none to show, the message given once a run.
  std::string QuestionFile(const std::string &Graphic);
  void TellQuestionFile(const QuestionFileResult &Result);
  std::unordered_set<std::string> QuestionFileErrorsTold;
  // A move between questions is running (Next, Previous, Item Review, an
  // answer of the testing control): a second one waits for none, it is
  // dropped, so moves never run inside each other.
  bool MovingQuestion = false;

  // ---- Item review, score report, saved results (uLanternResults.cpp) -----
  void CreateResultControls();
  void EnterItemReview();
  void LeaveItemReview();
  void EnterScoreReport();
  void LeaveScoreReport();
  void EnterResumePrompt();
  void LeaveResumePrompt();
  void SaveTestResults(int32_t Index, bool Finished);

  // Screen 9.
  QListWidget *ItemReviewListBox = nullptr;
  QSpinBox *edtReviewItem = nullptr;
  TSpeedButton *btnReviewIncomplete = nullptr;
  TSpeedButton *btnRevEnd = nullptr;
  TSpeedButton *btnReview = nullptr;
  void ItemReviewListBoxClick();
  void btnReviewClick();
  void btnReviewIncompleteClick();
  void btnRevEndClick();

  // Screen 10.
  QWidget *ScoreBorder = nullptr;
  QLabel *RequiredScore = nullptr;
  QLabel *YourScore = nullptr;
  QWidget *BarBorder = nullptr;
  QWidget *ScoreTicks[9] = {};  // Shape1 .. Shape9
  QWidget *RequiredScoreBar = nullptr;
  QWidget *YourScoreBar = nullptr;
  QLabel *NoWay = nullptr;
  QLabel *HalfWay = nullptr;
  QLabel *AllWay = nullptr;
  QLabel *PassingScore = nullptr;
  QLabel *YourScoreTotal = nullptr;
  QLabel *Grade = nullptr;
  TSpeedButton *btnPrintStudyGuide = nullptr;
  TSpeedButton *btnPrintCertificate = nullptr;
  void btnPrintStudyGuideClick();
  void btnPrintCertificateClick();
  // Leaves the challenge screen, the test screen or the score report.
  void btnMainClick();

  // Screen 11.
  TSpeedButton *btnYes = nullptr;
  TSpeedButton *btnNo = nullptr;
  void ContinueTestClick(QObject *Sender);
  // The text the item review shows for a question's answer.
  static std::string ReviewAnswerText(const QuestionAnswer &Q) { return TTestRun::ReviewAnswerText(Q); }

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  // The steps of FormCreate; each step that can fail returns false after
  // StopStartup.
  bool CheckColourDepth();
  bool ReadSettings();
  void ResetControls();
  void ResetRunState();
  bool StartEngine();
  void CreateTables();
  // Ends start-up: the message (none when empty) is shown and kept in
  // StartupError, and Terminating is set.
  void StopStartup(const std::string &Message);

  void CreateChrome();
  void EnterScreen(uint8_t n);
  void LeaveScreen(uint8_t n);
  bool switching_ = false;
  std::vector<uint8_t> pendingScreens_;
};

// The one main window of the program.
extern TForm1 *Form1;

}  // namespace kestrel::player
