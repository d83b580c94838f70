// A learner's whole session on the demo disc's course, driven through the
// program's windows as the learner drives them: typing into the named edits
// and clicking the named controls. The player runs offscreen with the fake
// media backend; its message boxes and modal dialogs go through the scripted
// message service, whose dialogs are answered by clicking their buttons.
//
// Two things are not clicks: the intro movie is left with its Continue
// button rather than waited for, and after the exit prompt has closed the
// main window the test ends the run with DestroyProgramWindows, as the
// program does once its event loop has returned (there is no event loop
// here to return from). The one exception is the run ended by a signal: it
// takes place in a child process that runs the program's message loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoSkin.h"
#include "FakeMediaBackend.h"
#include "Lantern.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Paths.h"
#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "Registry.h"
#include "SessionSignals.h"
#include "WriteFault.h"
#include "uTAssignment.h"
#include "uTTestSession.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "screens/uLantern.h"
#include "simulation/Simulation.h"

namespace kestrel::player {
namespace {

namespace fs = std::filesystem;

const char kCourseTitle[] = "Spreadsheet Basics";
const char kTestTitle[] = "Spreadsheet Basics Practice Test";
constexpr int kQuestions = 8;

// What the learner answers to each question of the demo disc's test, known
// by its title: the choices that make it right and a set that makes it
// wrong, and what the item review then shows. Simulations have no choices:
// they are answered in the testing control.
struct DemoQuestion {
  std::vector<std::string> right, wrong;
  std::string reviewRight, reviewWrong;
};
const std::map<std::string, DemoQuestion> kDemoTest = {
    {"Cells", {{"True"}, {"False"}, "True", "False"}},
    {"The active cell", {{"B2"}, {"C3"}, "B", "C"}},
    {"Saving a workbook", {{}, {}, "Demonstrate", "Demonstrate"}},
    {"Ranges", {{"B2", "C4"}, {"B2", "D1"}, "AC", "AB"}},
    {"Formulas", {{"False"}, {"True"}, "False", "True"}},
    {"Adding a column", {{}, {}, "Demonstrate", "Demonstrate"}},
    {"Printing", {{"File menu"}, {"Edit menu"}, "A", "B"}},
    {"Functions", {{"SUM", "AVERAGE"}, {"SUM", "B12"}, "AB", "AC"}},
};
// The questions in the test's own order; shuffled, the last stays last.
const std::vector<std::string> kTestOrder = {"Cells",    "The active cell", "Saving a workbook", "Ranges",
                                             "Formulas", "Adding a column", "Printing",          "Functions"};
const char kLastQuestion[] = "Functions";

void Pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The environment that makes a run of this program the child of the signal
// test: the folders it works on, and which part of the session it takes.
constexpr char kChildRoot[] = "KESTREL_SESSION_CHILD_ROOT";
constexpr char kChildStep[] = "KESTREL_SESSION_CHILD_STEP";

class LearnerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = std::make_unique<ScriptedMessages>();
    if (const char *parents = std::getenv(kChildRoot)) {
      // A child run: the player on the parent's folders as they stand.
      child_ = true;
      root_ = parents;
      setenv("KESTREL_PREFIX", (root_ / "prefix").c_str(), 1);
      ResetPrefix();
      StartPlayer();
      return;
    }
    disc_ = fs::path(KESTREL_BINARY_DIR) / "demo-disc";
    ASSERT_TRUE(fs::exists(disc_ / "Database" / "KST101T")) << "the build makes the demo disc (target demo_disc)";
    std::string tmpl = (fs::temp_directory_path() / "kestrel-session-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("KESTREL_PREFIX", (root_ / "prefix").c_str(), 1);
    ResetPrefix();
    // The player's folders as an install of the disc leaves them: the disc's
    // database copied to the data folder, a skin, and the course's movies
    // read from the disc.
    fs::copy(disc_ / "Database", root_ / "data", fs::copy_options::recursive);
    test::InstallDemoSkin(root_ / "skins", "Harbor");
    fs::create_directories(root_ / "help");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteString("DatabaseDir", (root_ / "data").string());
    reg.WriteString("GraphicDir", (root_ / "skins").string());
    reg.WriteString("SkinDir", "Harbor\\");
    reg.WriteString("HelpDir", (root_ / "help").string());
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(std::string(kProgramKey) + "\\KST101", true));
    reg.WriteString("StreamDir", (disc_ / "Movies").string() + "/");
    reg.CloseKey();
    StartPlayer();
  }

  void TearDown() override {
    if (Form1) DestroyProgramWindows();
    script_.reset();
    unsetenv("KESTREL_PREFIX");
    ResetPrefix();
    std::error_code ec;
    if (!child_) fs::remove_all(root_, ec);
  }

  // ---- The program ------------------------------------------------------------

  // A new run of the player, shown as the program shows it.
  void StartPlayer() {
    ASSERT_TRUE(CreateProgramWindows()) << "the player did not start";
    Form1->MediaPlayer1 = std::make_unique<TMediaPlayer>(std::make_unique<FakeMediaBackend>());
    Form1->BindMediaPlayer();
    Form1->show();
    Form1->FormShow();
    Pump();
  }

  // The learner closes the player with the exit field and says Yes.
  void ClosePlayer() {
    script_->Act([](QDialog &prompt) { ClickIn(prompt, "btnYes"); });
    Press(Form1->Screen == scMoviePage ? "btnClose2" : "Exitfield");
    ASSERT_FALSE(Form1->isVisible()) << "the exit prompt did not close the player";
    DestroyProgramWindows();
  }

  // ---- The learner's hands ------------------------------------------------------

  template <class W = QWidget>
  static W *Control(const char *name) {
    W *w = Form1->findChild<W *>(name);
    EXPECT_NE(w, nullptr) << "no control " << name;
    return w;
  }

  static bool Showing(const char *name) {
    const QWidget *w = Form1->findChild<QWidget *>(name);
    return w && w->isVisible();
  }

  // Clicks a button of `window` by its name; it must be there to click.
  static void ClickIn(QWidget &window, const char *name) {
    auto *button = window.findChild<QAbstractButton *>(name);
    ASSERT_NE(button, nullptr) << "no button " << name;
    ASSERT_TRUE(button->isVisible()) << name << " is not shown";
    ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    Pump();
  }
  static void Press(const char *name) { ClickIn(*Form1, name); }

  // Types into an edit of the main window, replacing what it held.
  static void Type(const char *name, const std::string &text) {
    auto *edit = Control<QLineEdit>(name);
    ASSERT_TRUE(edit && edit->isVisible()) << name << " is not shown";
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }

  // Clicks the box of a check box or radio button (not its caption).
  static void ClickIndicator(QAbstractButton *button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const bool box = qobject_cast<QCheckBox *>(button) != nullptr;
    const QRect indicator = button->style()->subElementRect(
        box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, indicator.center());
  }

  // Clicks the row of a list box that shows `text`.
  static void ClickRow(QListWidget *list, const QString &text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
    Pump();
  }

  // ---- The learner's story ----------------------------------------------------------

  void RegisterAsFirstUser() {
    ASSERT_EQ(Form1->Screen, scRegistration);
    Type("edtRegFirstName", "Lee");
    Type("edtRegLastName", "Learner");
    Type("edtRegUserName", "lee");
    Type("edtRegPassword", "harbor7");
    Type("edtRegVerifyPassword", "harbor7");
    Press("btnRegEnter");
    ASSERT_EQ(Form1->Screen, scCourseSelection);
  }

  void LogIn() {
    ASSERT_EQ(Form1->Screen, scLogin);
    Type("edtUserName", "lee");
    Type("edtPassword", "harbor7");
    Press("btnLogin");
    ASSERT_EQ(Form1->Screen, scCourseSelection);
  }

  // Chooses the demo course, sees the start of its intro movie and goes on
  // to the movie page.
  void ChooseTheDemoCourse() {
    ASSERT_EQ(Form1->Screen, scCourseSelection);
    ClickRow(Control<QListWidget>("CourseListbox"), kCourseTitle);
    Press("btnSelectCourse");
    ASSERT_EQ(Form1->Screen, scIntroMovie) << LastMessage();
    EXPECT_EQ(Form1->MediaPlayer1->FileName.substr(Form1->MediaPlayer1->FileName.size() - 9), "intro.avi");
    Press("btnGenesisContinue");
    ASSERT_EQ(Form1->Screen, scMoviePage);
  }

  // From the movie page: the Test field, then on the test-type screen the
  // Randomize box (ticked unless it is) and the Post-Test.
  void StartClosedBookTestShuffled() {
    Press("TestField");
    ASSERT_EQ(Form1->Screen, scTestType);
    randomizeTicked_ = !Control<QCheckBox>("chkRandom")->isChecked();
    if (randomizeTicked_) ClickIndicator(Control<QCheckBox>("chkRandom"));
    ASSERT_TRUE(Control<QCheckBox>("chkRandom")->isChecked());
    Press("btnClosedBook");
    ASSERT_EQ(Form1->Screen, scTestQuestion);
    EXPECT_TRUE(Showing("lblTime"));
    EXPECT_FALSE(Showing("btnHint"));
    EXPECT_EQ(QuestionNumber(), "Question 1 of 8");
  }

  // The mark button shows its ticked glyph (its tag 0) for a marked question.
  bool MarkShown() { return Control<TSpeedButton>("btnMark")->Tag == 0; }

  std::string QuestionTitle() { return Control<QLabel>("Title")->text().toStdString(); }
  std::string QuestionNumber() { return Control<QLabel>("lblQuestionNum")->text().toStdString(); }

  // The answer buttons on the test screen, with the text beside each.
  std::vector<std::pair<QAbstractButton *, std::string>> AnswerRows() {
    std::vector<std::pair<QAbstractButton *, std::string>> rows;
    QWidget *box = Control<QScrollArea>("TestScrollBox")->widget();
    const auto labels = box->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
      if (!b->isVisible()) continue;
      std::string text;
      for (const QLabel *l : labels)
        if (l->isVisible() && l->y() == b->y() + 1 && l->objectName().isEmpty()) text = l->text().toStdString();
      rows.emplace_back(b, text);
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first->y() < b.first->y(); });
    return rows;
  }

  // Clicks the button of the answer row showing `choice`.
  void Choose(const std::string &choice) {
    for (const auto &[button, text] : AnswerRows()) {
      if (text != choice) continue;
      const bool was = button->isChecked();
      ClickIndicator(button);
      ASSERT_NE(button->isChecked(), was) << "the click on \"" << choice << "\" did nothing";
      return;
    }
    FAIL() << "no answer \"" << choice << "\" on " << QuestionTitle();
  }

  // The choices checked on screen.
  std::vector<std::string> Checked() {
    std::vector<std::string> checked;
    for (const auto &[button, text] : AnswerRows())
      if (button->isChecked()) checked.push_back(text);
    return checked;
  }

  // Plays the simulation on screen in the testing control: right, doing
  // what each frame asks (its picture marks the place), or wrong, with a
  // click beside the place of the first frame.
  void PlaySimulation(bool right) {
    auto *control = Control<TBmTesting>("BmTesting1");
    ASSERT_EQ(control->geometry(), QRect(10, 84, 619, 325));
    ASSERT_EQ(control->CurrentState(), TBmTesting::State::Running) << control->LoadError();
    const auto native = TryNativePath(control->FileName());
    ASSERT_TRUE(native.has_value());
    const SimReadResult read = ReadSimulation(*native);
    ASSERT_EQ(read.Status, SimReadStatus::Ok) << read.Error;
    if (!right) {
      const SimRegion &r = read.Sim.Frames.front().Region;
      QTest::mouseClick(control, Qt::LeftButton, {}, control->WidgetPoint(r.Left + r.Width + 30, r.Top + r.Height + 30));
      Pump();
      return;
    }
    for (const SimulationFrame &frame : read.Sim.Frames) {
      const SimRegion &r = frame.Region;
      if (frame.Action == SimAction::Click) {
        QTest::mouseClick(control, Qt::LeftButton, {}, control->WidgetPoint(r.Left + r.Width / 2, r.Top + r.Height / 2));
      } else {
        QLineEdit *field = control->TextField();
        ASSERT_TRUE(field && field->isVisible()) << "no text field on a typing frame";
        QTest::keyClicks(field, QString::fromStdString(frame.Text));
        QTest::keyClick(field, Qt::Key_Return);
      }
      Pump();
    }
  }

  // Answers the question on screen right or wrong (a simulation then moves
  // on by itself; the others with Next). Returns its title.
  std::string Answer(bool right) {
    const std::string title = QuestionTitle();
    const auto q = kDemoTest.find(title);
    EXPECT_NE(q, kDemoTest.end()) << "an unknown question: " << title;
    if (q == kDemoTest.end()) return title;
    if (q->second.right.empty()) {
      PlaySimulation(right);
      return title;
    }
    for (const std::string &choice : right ? q->second.right : q->second.wrong) Choose(choice);
    Press("btnRight");
    return title;
  }

  // Takes the whole test from question 1, answering right the questions of
  // `rightOnes` and wrong the others; returns the titles in the order shown.
  std::vector<std::string> AnswerEveryQuestion(const std::vector<std::string> &rightOnes) {
    std::vector<std::string> order;
    for (int i = 0; i < kQuestions && Form1->Screen == scTestQuestion; ++i) {
      EXPECT_EQ(QuestionNumber(), "Question " + std::to_string(i + 1) + " of 8");
      const std::string title = QuestionTitle();
      order.push_back(Answer(std::find(rightOnes.begin(), rightOnes.end(), title) != rightOnes.end()));
    }
    EXPECT_EQ(Form1->Screen, scItemReview);
    return order;
  }

  // The rows of the item review.
  std::vector<std::string> ReviewRows() {
    std::vector<std::string> rows;
    auto *list = Control<QListWidget>("ItemReviewListBox");
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
    return rows;
  }
  static std::string ReviewRow(int position, const std::string &answer) {
    return std::to_string(position) + ": " + (position < 10 ? "  " : "") + answer;
  }

  // Finishes on the item review. The score report of the 8 questions
  // shows `score` against 750 and, the test being closed-book, offers the
  // certificate exactly when it passed; then back to the movie page.
  void FinishExpecting(int score, bool passed) {
    Press("btnRevEnd");
    ASSERT_EQ(Form1->Screen, scScoreReport);
    EXPECT_EQ(Control<QLabel>("PassingScore")->text().toStdString(), "Passing Score: 750");
    // Its bar ends at 750 of the 435-pixel bar's 1000 (326.25), and a score
    // of 750 ends there too.
    const int passingBar = Control("RequiredScoreBar")->width();
    EXPECT_EQ(passingBar, 326);
    EXPECT_EQ(Control("YourScoreBar")->width() == passingBar, score == 750);
    EXPECT_EQ(Control<QLabel>("YourScoreTotal")->text().toStdString(), "Your Score: " + std::to_string(score));
    EXPECT_EQ(Control<QLabel>("Grade")->text().toStdString(), passed ? "GRADE: PASS" : "GRADE: FAIL");
    EXPECT_EQ(Showing("btnPrintCertificate"), passed);
    Press("btnMain");
    ASSERT_EQ(Form1->Screen, scMoviePage);
  }

  // Closes the player and starts it again: the administrator list shows the
  // learner's one row with these last and best scores.
  void ExpectAdministratorRowInTheNextRun(const std::string &last, const std::string &best) {
    ClosePlayer();
    StartPlayer();
    EXPECT_EQ(AdministratorList(),
              (std::vector<std::vector<std::string>>{{"lee", "Lee Learner", kTestTitle, last, best}}));
  }

  // From the login screen: adding users, then the administrator list after
  // the administrator check; returns its rows and goes back to the login.
  std::vector<std::vector<std::string>> AdministratorList() {
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(Form1->Screen, scLogin);
    Press("btnAddUser");
    script_->Act([](QDialog &check) {
      for (const auto &[name, text] : {std::pair{"edtAdminUserName", "lee"}, std::pair{"edtAdminPassword", "harbor7"}}) {
        auto *edit = check.findChild<QLineEdit *>(name);
        ASSERT_NE(edit, nullptr) << name;
        QTest::keyClicks(edit, text);
      }
      ClickIn(check, "btnOK");
    });
    Press("btnAdmin");
    EXPECT_EQ(Form1->Screen, scAdminList) << LastMessage();
    if (Form1->Screen != scAdminList) return rows;
    auto *view = Control<QTreeWidget>("AdminListView");
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < view->columnCount(); ++c) row.push_back(view->topLevelItem(i)->text(c).toStdString());
      rows.push_back(row);
    }
    Press("btnAdminDone");
    Press("btnCancel");
    EXPECT_EQ(Form1->Screen, scLogin);
    return rows;
  }

  // Lets the movie page play (the fake backend's clips end when told) until
  // `buttons` chapter buttons are marked viewed.
  void PlayButtons(int buttons) {
    auto &media = static_cast<FakeMediaBackend &>(Form1->MediaPlayer1->Backend());
    QElapsedTimer clock;
    clock.start();
    while (std::count(Form1->Bookmarks.begin(), Form1->Bookmarks.end(), '\1') < buttons) {
      ASSERT_LT(clock.elapsed(), 20000) << "the buttons did not play";
      if (media.IsLoaded() && !media.IsPaused()) media.EndClip();
      Pump();
      QThread::msleep(2);
    }
  }

  // Runs the player in a child process (DISABLED_ChildRun) that takes part
  // `step` of the session on these folders, and sends it SIGTERM once it
  // reports it is there (unless the child ends by itself: `signal` false).
  // Returns the child's report: what it left on screen.
  std::string RunChildUntilTerminated(const std::string &step, bool signal = true) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildRoot, QString::fromStdString(root_.string()));
    env.insert(kChildStep, QString::fromStdString(step));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LearnerSession.DISABLED_ChildRun", "--gtest_also_run_disabled_tests"});
    EXPECT_TRUE(child.waitForStarted());
    std::string output, report;
    QElapsedTimer clock;
    clock.start();
    while (report.empty() && clock.elapsed() < 60000 && child.state() == QProcess::Running) {
      child.waitForReadyRead(100);
      while (child.canReadLine()) {
        const std::string line = child.readLine().toStdString();
        output += line;
        if (line.rfind("READY ", 0) == 0) report = line.substr(6, line.size() - 7);
      }
    }
    EXPECT_FALSE(report.empty()) << "the child did not get there:\n" << output;
    const auto pid = static_cast<pid_t>(child.processId());
    if (signal && pid > 0) ::kill(pid, SIGTERM);
    const bool finished = child.waitForFinished(30000);
    output += child.readAll().toStdString();
    EXPECT_TRUE(finished) << "the child did not end:\n" << output;
    // Ended by its own shut-down, not by the signal.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    return report;
  }

  static std::string Hex(const std::string &bytes) {
    std::string hex;
    for (unsigned char c : bytes) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    return hex;
  }

  std::string LastMessage() const {
    const auto texts = script_->Texts();
    return texts.empty() ? std::string() : texts.back();
  }

  fs::path disc_, root_;
  std::unique_ptr<ScriptedMessages> script_;
  bool randomizeTicked_ = false;  // the last start had to tick Randomize
  bool child_ = false;            // a child run of the signal test
};

TEST_F(LearnerSession, RegistersTakesTheTestThreeTimesAndEveryPlaceAgreesOnTheScores) {
  RegisterAsFirstUser();
  ChooseTheDemoCourse();
  StartClosedBookTestShuffled();

  // The first take: five of eight right. "Ranges" is left open and marked
  // to come back to from the review; one simulation is answered wrongly by
  // a click beside its place, the other rightly.
  std::vector<std::string> order;
  std::map<std::string, bool> right = {{"Cells", true},     {"The active cell", true}, {"Saving a workbook", false},
                                       {"Ranges", false},   {"Formulas", false},       {"Adding a column", true},
                                       {"Printing", true},  {"Functions", true}};
  for (int i = 0; i < kQuestions; ++i) {
    ASSERT_EQ(Form1->Screen, scTestQuestion);
    ASSERT_EQ(QuestionNumber(), "Question " + std::to_string(i + 1) + " of 8");
    const std::string title = QuestionTitle();
    order.push_back(title);
    if (title == "Ranges") {
      Press("btnMark");
      Press("btnRight");
    } else {
      Answer(right.at(title));
    }
  }
  EXPECT_EQ(order.back(), kLastQuestion);
  ASSERT_EQ(Form1->Screen, scItemReview);
  const int ranges = int(std::find(order.begin(), order.end(), "Ranges") - order.begin());
  std::vector<std::string> expected;
  for (int i = 0; i < kQuestions; ++i) {
    const DemoQuestion &q = kDemoTest.at(order[size_t(i)]);
    expected.push_back(ReviewRow(i + 1, i == ranges ? "Incomplete" : right.at(order[size_t(i)]) ? q.reviewRight
                                                                                                 : q.reviewWrong));
  }
  EXPECT_EQ(ReviewRows(), expected);

  // Back to the marked question from its row; it is still marked.
  ClickRow(Control<QListWidget>("ItemReviewListBox"), QString::fromStdString(expected[size_t(ranges)]));
  Press("btnReview");
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_EQ(QuestionTitle(), "Ranges");
  EXPECT_TRUE(MarkShown());
  for (const std::string &choice : kDemoTest.at("Ranges").wrong) Choose(choice);
  Press("btnItemReview");
  ASSERT_EQ(Form1->Screen, scItemReview);
  expected[size_t(ranges)] = ReviewRow(ranges + 1, "AB");
  EXPECT_EQ(ReviewRows(), expected);

  // 5 of 8: 625 against 750. The administrator (the first user registered)
  // sees the same in the next run: the stored 62.5 % goes to the even 62.
  FinishExpecting(625, false);
  ExpectAdministratorRowInTheNextRun("62%", "62%");

  // Again, better: seven right, both simulations done rightly.
  LogIn();
  ChooseTheDemoCourse();
  StartClosedBookTestShuffled();
  const std::vector<std::string> firstOrder = order;
  order = AnswerEveryQuestion({"Cells", "The active cell", "Saving a workbook", "Ranges", "Adding a column",
                               "Printing", "Functions"});
  EXPECT_EQ(order.back(), kLastQuestion);
  // Two shuffles both giving the test's own order: 1 in 5040 squared.
  EXPECT_TRUE(firstOrder != kTestOrder || order != kTestOrder) << "Randomize changed nothing";
  FinishExpecting(875, true);

  // And worse, in the same run: three right. The Randomize box kept its tick.
  StartClosedBookTestShuffled();
  EXPECT_FALSE(randomizeTicked_);
  AnswerEveryQuestion({"Cells", "Printing", "Functions"});
  FinishExpecting(375, false);

  // The last score is the worse one (37.5 % goes to the even 38), the best
  // stays the better one (87.5 % to 88).
  ExpectAdministratorRowInTheNextRun("38%", "88%");
}

TEST_F(LearnerSession, AKeptTestResumesAfterARestartAtTheSameQuestionWithTheSameAnswers) {
  RegisterAsFirstUser();
  ChooseTheDemoCourse();
  StartClosedBookTestShuffled();

  // Half-way: four questions answered, right and wrong in turn, the second
  // marked; the fifth is on screen when the learner leaves and keeps it.
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    order.push_back(QuestionTitle());
    if (i == 1) Press("btnMark");
    Answer(i % 2 == 0);
  }
  ASSERT_EQ(QuestionNumber(), "Question 5 of 8");
  order.push_back(QuestionTitle());
  script_->Act([](QDialog &keep) { ClickIn(keep, "btnYes"); });
  Press("btnMain");
  ASSERT_EQ(Form1->Screen, scMoviePage);

  // Closing the player stored the kept test with its partial score (2 of 8).
  // In the next run the Test field goes straight back to it.
  ExpectAdministratorRowInTheNextRun("25%", "25%");
  LogIn();
  ChooseTheDemoCourse();
  Press("TestField");
  ASSERT_EQ(Form1->Screen, scTestQuestion) << LastMessage();
  EXPECT_EQ(QuestionNumber(), "Question 5 of 8");
  EXPECT_EQ(QuestionTitle(), order[4]);
  EXPECT_TRUE(Showing("lblTime"));
  EXPECT_FALSE(MarkShown());

  // Back through the four answered questions: the same ones in the same
  // order, each with the answer given before, the second still marked.
  for (int i = 3; i >= 0; --i) {
    Press("btnLeft");
    ASSERT_EQ(QuestionNumber(), "Question " + std::to_string(i + 1) + " of 8");
    ASSERT_EQ(QuestionTitle(), order[size_t(i)]);
    const DemoQuestion &q = kDemoTest.at(order[size_t(i)]);
    EXPECT_EQ(Checked(), i % 2 == 0 ? q.right : q.wrong) << order[size_t(i)];
    EXPECT_EQ(MarkShown(), i == 1) << order[size_t(i)];
  }
  for (int i = 0; i < 4; ++i) Press("btnRight");
  ASSERT_EQ(QuestionTitle(), order[4]);

  // The rest answered right: the review lists the kept answers with them.
  for (int i = 4; i < kQuestions; ++i) {
    if (i > 4) order.push_back(QuestionTitle());
    Answer(true);
  }
  ASSERT_EQ(Form1->Screen, scItemReview);
  std::vector<std::string> expected;
  for (int i = 0; i < kQuestions; ++i) {
    const DemoQuestion &q = kDemoTest.at(order[size_t(i)]);
    expected.push_back(ReviewRow(i + 1, i < 4 && i % 2 == 1 ? q.reviewWrong : q.reviewRight));
  }
  EXPECT_EQ(ReviewRows(), expected);
  EXPECT_TRUE(Control<QListWidget>("ItemReviewListBox")->item(1)->data(Qt::UserRole + 1).toInt() & 32)
      << "the marked question's row shows no mark";

  // 6 of 8: 750, just passing; 75 % is the last and the best score.
  FinishExpecting(750, true);
  ExpectAdministratorRowInTheNextRun("75%", "75%");
}

TEST_F(LearnerSession, ATerminationSignalAfterTwoButtonsAndHalfwayThroughATestLosesNeither) {
  // The runs take place in child processes on these folders.
  DestroyProgramWindows();

  // A first run: registered, two buttons watched, then SIGTERM.
  const std::string marks = RunChildUntilTerminated("buttons");
  // A second run: half the closed-book test answered, then SIGTERM.
  const std::string onScreen = RunChildUntilTerminated("test");

  // The next start shows both buttons viewed and goes on with the test at
  // the question left on screen.
  StartPlayer();
  LogIn();
  ChooseTheDemoCourse();
  EXPECT_EQ(Hex(Form1->Bookmarks), marks);
  // The shut-down the signal ran kept the test with its partial score: four
  // of eight right.
  ASSERT_TRUE(Form1->Assignment->GoToAssignment(Form1->UserId, Form1->TestId));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 50);
  Press("TestField");
  ASSERT_EQ(Form1->Screen, scTestQuestion) << LastMessage();
  EXPECT_EQ(QuestionNumber() + "|" + QuestionTitle(), onScreen);
  Press("btnLeft");
  EXPECT_EQ(QuestionNumber(), "Question 4 of 8");
  const DemoQuestion &previous = kDemoTest.at(QuestionTitle());
  // The child answered it rightly (a simulation has no rows to show that).
  if (!previous.right.empty()) {
    EXPECT_EQ(Checked(), previous.right);
  }
}

// The session manager asks the player to store its data, and the logout is
// then cancelled: the run goes on as before. What the request could not
// store is told once it is done (never while the session manager waits for
// it), a later write that fails is told too, Main then No ends the test
// with its score, and Close then Yes scores a test in progress.
TEST_F(LearnerSession, ACancelledLogoutLeavesTheRunAsItWas) {
  RegisterAsFirstUser();
  ChooseTheDemoCourse();
  StartClosedBookTestShuffled();
  Answer(true);
  Answer(true);
  const size_t before = script_->Texts().size();
  std::string output;
  {
    test::WriteFault fault;
    ::testing::internal::CaptureStderr();
    SessionSaveRequested();
    output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(script_->Texts().size(), before) << "a message box while the session manager waits";
  }
  EXPECT_NE(output.find("Your answers could not be stored: "), std::string::npos) << output;
  // The logout did not end the program in the seconds after: it was cancelled.
  QElapsedTimer clock;
  clock.start();
  while (script_->Texts().size() == before && clock.elapsed() < 10000) QTest::qWait(50);
  auto texts = script_->Texts();
  const std::vector<std::string> told(texts.begin() + long(before), texts.end());
  EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                          [](const std::string &t) { return t.rfind("Your answers could not be stored: ", 0) == 0; }))
      << "what the request could not store was not told: " << ::testing::PrintToString(told);

  // Once the disk takes writes again, the request stores the answers so far.
  Answer(true);
  SessionSaveRequested();
  ASSERT_TRUE(Form1->Assignment->GoToAssignment(Form1->UserId, Form1->TestId));
  ASSERT_TRUE(Form1->TestSession->OpenTestSession(Form1->Assignment->GetLastActive()));
  EXPECT_FALSE(Form1->TestSession->GetAnswers().empty());
  {
    test::WriteFault fault;
    Answer(true);
  }
  texts = script_->Texts();
  ASSERT_EQ(texts.size(), before + told.size() + 1) << "a failed write was not told";
  EXPECT_EQ(texts.back().rfind("Your answers could not be stored: ", 0), 0u) << texts.back();

  // Main, then No: the test ends, scored 4 of 8.
  script_->Act([](QDialog &keep) { ClickIn(keep, "btnNo"); });
  Press("btnMain");
  ASSERT_EQ(Form1->Screen, scMoviePage);
  ASSERT_TRUE(Form1->Assignment->GoToAssignment(Form1->UserId, Form1->TestId));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 50);

  // A new take, one answer right, then Close and Yes: scored 1 of 8.
  StartClosedBookTestShuffled();
  Answer(true);
  ExpectAdministratorRowInTheNextRun("12%", "50%");
  LogIn();
  ChooseTheDemoCourse();
  Press("TestField");
  EXPECT_EQ(Form1->Screen, scTestType) << "the test closed with Yes was kept";
}

// Close, then Yes, with a test whose final save fails: the learner is told
// while the window is still there, not only on the error output.
TEST_F(LearnerSession, AFinalSaveThatFailsIsToldBeforeTheWindowGoes) {
  RegisterAsFirstUser();
  ChooseTheDemoCourse();
  StartClosedBookTestShuffled();
  Answer(true);
  std::vector<std::pair<std::string, bool>> told;  // each text, and whether the window showed
  script_->OnRecord([&told](const MessageRecord &r) {
    if (r.kind == MessageRecord::Message) told.emplace_back(r.text, Form1 && Form1->isVisible());
  });
  {
    test::WriteFault fault;
    ::testing::internal::CaptureStderr();
    ClosePlayer();
    ::testing::internal::GetCapturedStderr();
  }
  script_->OnRecord(nullptr);
  const auto answers = std::find_if(told.begin(), told.end(), [](const auto &t) {
    return t.first.rfind("Your answers could not be stored: ", 0) == 0;
  });
  ASSERT_TRUE(answers != told.end()) << "not told: " << ::testing::PrintToString(told);
  EXPECT_TRUE(answers->second) << "told after the window had gone";
}

// The session manager asks the player to store its data and then ends it
// (the quit that follows the request): nothing is asked of the learner, and
// the test in progress is kept for the next run.
TEST_F(LearnerSession, AQuitAfterTheSessionManagersRequestKeepsTheTest) {
  DestroyProgramWindows();
  RunChildUntilTerminated("buttons");
  const std::string onScreen = RunChildUntilTerminated("logout", false);
  // Again on a full disk: the error output says what was not stored.
  RunChildUntilTerminated("logout-full", false);
  StartPlayer();
  LogIn();
  ChooseTheDemoCourse();
  ASSERT_TRUE(Form1->Assignment->GoToAssignment(Form1->UserId, Form1->TestId));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 50);
  Press("TestField");
  ASSERT_EQ(Form1->Screen, scTestQuestion) << LastMessage();
  EXPECT_EQ(QuestionNumber() + "|" + QuestionTitle(), onScreen);
}

// One run of the signal test above, in its child process: the program's
// own message loop, ended by the signal the parent sends on READY, or (the
// step "logout") by the quit that follows the session manager's request.
TEST_F(LearnerSession, DISABLED_ChildRun) {
  ASSERT_TRUE(child_) << "run by ATerminationSignalAfterTwoButtonsAndHalfwayThroughATestLosesNeither";
  TerminationSignals terminations([](int) { EndSession(); });
  std::string report;
  if (std::string(std::getenv(kChildStep)) == "buttons") {
    RegisterAsFirstUser();
    ChooseTheDemoCourse();
    PlayButtons(2);
    report = Hex(Form1->Bookmarks);
  } else if (std::string(std::getenv(kChildStep)) == "logout-full") {
    // On the movie page, then a full disk.
    LogIn();
    ChooseTheDemoCourse();
    report = "movie page";
  } else {
    LogIn();
    ChooseTheDemoCourse();
    StartClosedBookTestShuffled();
    for (int i = 0; i < 4; ++i) Answer(true);
    report = QuestionNumber() + "|" + QuestionTitle();
  }
  ASSERT_FALSE(HasFailure());
  std::printf("READY %s\n", report.c_str());
  std::fflush(stdout);
  const size_t told = script_->Records().size();
  const std::string step = std::getenv(kChildStep);
  std::optional<test::WriteFault> fault;
  if (step == "logout-full") {
    fault.emplace();
    ::testing::internal::CaptureStderr();
  }
  if (step.rfind("logout", 0) == 0) {
    SessionSaveRequested();
    // As the window system delivers the session manager's end: a quit the
    // program did not ask for.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  }
  EXPECT_EQ(RunMessageLoop(), 0);
  // Nobody is there to answer a message box: what could not be stored went
  // to the error output.
  EXPECT_EQ(script_->Records().size(), told) << ::testing::PrintToString(script_->Texts());
  if (fault) {
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Your logout could not be stored: "), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace kestrel::player
