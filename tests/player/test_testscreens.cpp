// The practice test in the main window: the test-type screen, questions of
// every type answered through the real controls, the testing control for
// simulations, marking, moving, the countdown on a fake clock, the item
// review, the score report, and what reaches the session and assignment
// tables, also across a restart of the windows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AnswersBlock.h"
#include "GraphicDataBlock.h"
#include "DemoSkin.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "dialogs/uExibitForm.h"
#include "panels/uReportPopup.h"
#include "screens/uLantern.h"
#include "screens/uTAnswer.h"
#include "simulation/Simulation.h"

namespace fs = std::filesystem;
using namespace kestrel;
using namespace kestrel::player;
using kestrel::db::AnswerRecord;
using kestrel::db::AnswersBlock;

namespace {

constexpr int32_t kUser = 1;
const char kCourse[] = "C100";
const char kTest[] = "T100";

std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One question as the tests author it.
struct Q {
  Q(int32_t type, std::string title, std::vector<std::string> choices, std::string key, std::string hint = "",
    std::string ref = "", std::string graphic = "", std::string stored = "")
      : type(type), title(std::move(title)), choices(std::move(choices)), key(std::move(key)), hint(std::move(hint)),
        ref(std::move(ref)), graphic(std::move(graphic)), stored(std::move(stored)) {}
  int32_t type;
  std::string title;
  std::vector<std::string> choices;  // for a simulation: its steps
  std::string key;
  std::string hint, ref, graphic;
  std::string stored;  // the file block of a question that is no simulation
};

// A one-frame simulation: click the box at (40, 30), 50 x 40.
// The archive's entries carry the time they were written, so the bytes are
// made once and every caller compares against the same ones.
std::string SimulationBytes(const fs::path &scratch) {
  static std::string made;
  if (!made.empty()) return made;
  QImage image(200, 120, QImage::Format_RGB32);
  image.fill(Qt::white);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  Simulation sim;
  sim.Title = "Open the file";
  SimulationFrame frame;
  frame.Picture = "shot1.png";
  frame.PictureData.assign(png.constData(), static_cast<size_t>(png.size()));
  frame.Action = SimAction::Click;
  frame.Region = {40, 30, 50, 40};
  sim.Frames.push_back(frame);
  const fs::path file = scratch / "made.sim";
  WriteSimulation(sim, file.string());
  made = Slurp(file);
  return made;
}

class TestScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kestrel-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    setenv("KESTREL_PREFIX", (root / "prefix").c_str(), 1);
    ResetPrefix();
    fs::create_directories(root / "data" / "demo");
    kestrel::test::InstallDemoSkin(root / "graphics", "Demo");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern", true));
    reg.WriteString("DatabaseDir", (root / "data").string());
    reg.WriteString("GraphicDir", (root / "graphics").string());
    reg.WriteString("SkinDir", "Demo\\");
    reg.WriteString("HelpDir", (root / "help").string());
    reg.CloseKey();
    script = std::make_unique<ScriptedMessages>();
    Start();
  }

  void TearDown() override {
    DestroyProgramWindows();
    script.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    unsetenv("KESTREL_PREFIX");
    ResetPrefix();
  }

  // The program's windows, with the learner on the course's movie page.
  void Start() {
    ASSERT_TRUE(CreateProgramWindows());
    Form1->show();
    Form1->UserId = kUser;
    Form1->CourseId = kCourse;
    Form1->TestId = kTest;
    if (!Form1->Courses->Exists(kCourse))
      Form1->Courses->AddCourse(kCourse, "Spreadsheets", kTest, "", "demo\\", "", 1, 0, 0);
    if (!Form1->Assignment->GoToAssignment(kUser, kTest)) {
      Form1->Assignment->AddAssignment(kUser, 258, 0, kCourse);
      Form1->Assignment->AddAssignment(kUser, 257, 0, kTest);
    }
    if (Form1->Testing->OpenTest(kTest) == 0) Form1->setWindowTitle(QString::fromStdString(Form1->Testing->OpenInfo.Title));
    Form1->SetScreen(scMoviePage);
  }

  // Closes the windows (storing what the main window stores at exit) and
  // opens them again, as a new run of the program would.
  void Restart() {
    DestroyProgramWindows();
    Start();
  }

  // Authors the course's test; simulations get a stored file block.
  void Author(const std::vector<Q> &questions) {
    db::TTesting &t = *Form1->Testing;
    t.CloseTest();
    if (t.OpenTest(kTest) != 0) t.AddTest(kTest, "", "demo\\", "quest", "Spreadsheet Basics");
    ASSERT_EQ(t.OpenTest(kTest), 0);
    std::vector<std::pair<int32_t, std::string>> blocks;
    for (const Q &q : questions) {
      const int32_t num = t.OpenInfo.NumTestQ + 1;
      const int32_t id = t.AddTestQuestion(num, q.type, q.title, "Question text of " + q.title,
                                           static_cast<int32_t>(q.choices.size()), q.key, q.hint, q.ref, q.graphic);
      ASSERT_GT(id, 0);
      for (size_t i = 0; i < q.choices.size(); ++i)
        ASSERT_EQ(t.SetTestQuestionXtra(id, static_cast<int32_t>(i + 1), q.choices[i]), 0);
      if (q.type == db::qtSimulation) blocks.emplace_back(id, SimulationBytes(root));
      else if (!q.stored.empty()) blocks.emplace_back(id, q.stored);
    }
    t.CloseTest();
    if (!blocks.empty()) {
      test::RawTable table(Form1->EngineLibrary, Form1->Context, (root / "data" / "demo" / "quest").string());
      for (bool more = table.Top(); more; more = table.Next()) {
        for (const auto &[id, bytes] : blocks) {
          if (table.Long("ID") != id) continue;
          std::string block(4, '\0');
          const uint32_t n = static_cast<uint32_t>(bytes.size());
          for (int i = 0; i < 4; ++i) block[size_t(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
          table.SetMemo("GRAPHICDT", block + bytes);
          table.Unlock();
        }
      }
    }
    ASSERT_EQ(t.OpenTest(kTest), 0);
    Form1->setWindowTitle(QString::fromStdString(t.OpenInfo.Title));
  }

  QuestionAnswer &Current() { return *Form1->QuestionList[size_t(Form1->QuestionIndex)]; }
  TAnswer &Row(int i) { return *Form1->AnswerRows[size_t(i)]; }
  void Click(int row) {
    TAnswer &r = Row(row);
    ASSERT_TRUE(r.MultiSelect ? r.Check->isVisible() : r.Radio->isVisible()) << "row " << row;
    if (r.MultiSelect) r.Check->click();
    else r.Radio->click();
  }
  void Next() {
    ASSERT_TRUE(Form1->btnRight->isVisible());
    Form1->btnRight->click();
  }
  // Answers the simulation on screen in the testing control: a click in the
  // frame's box, or beside it.
  void ClickSimulation(bool right) {
    TBmTesting *control = Form1->BmTesting1;
    ASSERT_EQ(control->geometry(), QRect(10, 84, 619, 325));
    ASSERT_EQ(control->CurrentState(), TBmTesting::State::Running) << control->LoadError();
    QTest::mouseClick(control, Qt::LeftButton, {}, control->WidgetPoint(right ? 60 : 150, right ? 50 : 100));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // The review rows' texts.
  std::vector<std::string> ReviewRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < Form1->ItemReviewListBox->count(); ++i)
      rows.push_back(Form1->ItemReviewListBox->item(i)->text().toStdString());
    return rows;
  }
  int ReviewFlags(int row) { return Form1->ItemReviewListBox->item(row)->data(Qt::UserRole + 1).toInt(); }
  int Count(const std::string &text) {
    int n = 0;
    for (const auto &t : script->Texts()) n += t == text;
    return n;
  }
  // The answers block the assignment's last session holds.
  AnswersBlock StoredBlock(int32_t *right = nullptr) {
    AnswersBlock block;
    EXPECT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
    EXPECT_TRUE(Form1->TestSession->OpenTestSession(Form1->Assignment->GetLastActive()));
    EXPECT_TRUE(db::ReadAnswersBlock(Form1->TestSession->GetAnswers(), block));
    if (right) *right = Form1->TestSession->GetRight();
    return block;
  }
  void KeepAnswer(bool keep) {
    script->Act([keep](QDialog &d) {
      if (auto *b = d.findChild<QAbstractButton *>(keep ? "btnYes" : "btnNo")) b->click();
      else if (keep) d.accept();
      else d.reject();
    });
  }

  fs::path root;
  std::unique_ptr<ScriptedMessages> script;
};

// Five questions, one of each kind and one whose key is not a number.
const std::vector<Q> kMixed = {
    {db::qtTrueFalse, "Cells", {}, "TRUE", "Think of the grid", "Chapter 1", ""},
    {db::qtSingleChoice, "Sum", {"AVERAGE", "SUM", "COUNT"}, "2", "", "", ""},
    {db::qtMultipleChoice, "Charts", {"Bar", "Pivot", "Pie"}, "5", "", "", ""},
    {db::qtSimulation, "Open a file", {"Click File", "Click Open"}, "", "", "", "open.sim"},
    {db::qtSingleChoice, "Broken key", {"One", "Two"}, "x", "", "", ""},
};

TEST_F(TestScreens, ClosedBookTestThroughTheWindowsStoresScoresAndBest) {
  Author(kMixed);
  const fs::path simFile = root / "data" / "demo" / "open.sim";

  Form1->SetScreen(scTestType);
  EXPECT_EQ(Form1->Screen, scTestType);
  EXPECT_TRUE(Form1->lblTestTypeExplaination->text().startsWith("The Pre-Test contains"));
  Form1->btnClosedBook->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_TRUE(Form1->ClosedBook);
  EXPECT_EQ(Form1->TimeLimit, "0:10");
  EXPECT_TRUE(Form1->Timer2->isActive());
  EXPECT_FALSE(Form1->btnHint->isVisible());
  EXPECT_TRUE(Form1->lblTime->isVisible());
  EXPECT_EQ(Form1->lblQuestionNum->text(), "Question 1 of 5");
  EXPECT_FALSE(Form1->btnLeft->isVisible());

  // True/false: right.
  EXPECT_EQ(Form1->AnswerRowCount, 2);
  EXPECT_EQ(Row(0).TextLabel->text(), "True");
  EXPECT_TRUE(Row(0).Radio->text().isEmpty());
  Click(0);
  Next();
  // Single choice: right, and marked.
  EXPECT_EQ(Form1->lblQuestionNum->text(), "Question 2 of 5");
  EXPECT_EQ(Row(1).Radio->text(), "B");
  EXPECT_EQ(Row(1).TextLabel->text(), "SUM");
  EXPECT_GT(Row(1).Top, Row(0).Top);
  Click(1);
  Form1->btnMark->click();
  EXPECT_TRUE(Current().Marked);
  Next();
  // Multiple choice: A and C give 5, the key.
  EXPECT_TRUE(Row(0).Check->isVisible());
  EXPECT_FALSE(Row(0).Radio->isVisible());
  Click(0);
  Click(2);
  Next();
  // Simulation: its missing file written, answered wrongly in the control.
  ASSERT_EQ(Current().QuestionType, db::qtSimulation);
  EXPECT_EQ(Slurp(simFile), SimulationBytes(root));
  EXPECT_EQ(Form1->TestScrollBox->geometry(), QRect(10, 26, 621, 58));
  EXPECT_FALSE(Form1->btnSteps->isVisible());
  ClickSimulation(false);
  // The key that is not a number matches no answer.
  ASSERT_EQ(Form1->lblQuestionNum->text(), "Question 5 of 5");
  EXPECT_EQ(Form1->BmTesting1->geometry(), QRect(1, 1, 1, 1));
  Click(0);
  Next();

  ASSERT_EQ(Form1->Screen, scItemReview);
  EXPECT_EQ(ReviewRows(),
            (std::vector<std::string>{"1:   True", "2:   B", "3:   AC", "4:   Demonstrate", "5:   A"}));
  EXPECT_EQ(ReviewFlags(1), 2 | 32);  // correct and marked, closed book
  EXPECT_EQ(ReviewFlags(3), 4);

  Form1->btnRevEnd->click();
  ASSERT_EQ(Form1->Screen, scScoreReport);
  // 3 of 5: score 600 against 800.
  EXPECT_EQ(Form1->PassingScore->text(), "Passing Score: 800");
  EXPECT_EQ(Form1->YourScoreTotal->text(), "Your Score: 600");
  EXPECT_EQ(Form1->Grade->text(), "GRADE: FAIL");
  EXPECT_FALSE(Form1->btnPrintCertificate->isVisible());
  EXPECT_EQ(Form1->RequiredScoreBar->width(), 348);
  EXPECT_EQ(Form1->YourScoreBar->width(), 261);
  EXPECT_FALSE(Form1->Timer2->isActive());

  int32_t right = 0;
  AnswersBlock block = StoredBlock(&right);
  EXPECT_EQ(right, 3);
  EXPECT_TRUE(block.Finished);
  ASSERT_EQ(block.Records.size(), 5u);
  EXPECT_EQ(block.Records[2].Given, 5);
  EXPECT_EQ(block.Records[3].Given, 1);
  EXPECT_EQ(block.Records[1].Marked, 255);
  EXPECT_EQ(block.Records[0].ProdId, "T100      ");
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 60);
  EXPECT_EQ(Form1->Assignment->GetBestPost(), 60);

  // Again, better: every answer right but the last.
  Form1->btnMain->click();
  EXPECT_EQ(Form1->Screen, scMoviePage);
  EXPECT_FALSE(Form1->TestInProgress);
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  EXPECT_FALSE(Current().Answered);  // the records come back cleared
  Click(0);
  Next();
  Click(1);
  Next();
  Click(0);
  Click(2);
  Next();
  ClickSimulation(true);
  Click(1);
  Next();
  Form1->btnRevEnd->click();
  EXPECT_EQ(Form1->Grade->text(), "GRADE: PASS");
  EXPECT_TRUE(Form1->btnPrintCertificate->isVisible());
  EXPECT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 80);
  EXPECT_EQ(Form1->Assignment->GetBestPost(), 80);
  // Both buttons preview their report.
  Form1->btnPrintCertificate->click();
  Form1->btnPrintStudyGuide->click();
  EXPECT_EQ(Count("QRPreview"), 2);
  Form1->btnMain->click();

  // And worse: the best score stays.
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  for (int i = 0; i < 3; ++i) Next();
  ClickSimulation(false);
  Next();
  Form1->btnRevEnd->click();
  EXPECT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 0);
  EXPECT_EQ(Form1->Assignment->GetBestPost(), 80);
}

// Answers that cannot be stored are told once, with the reason, and the
// test goes on with them in hand; nothing is stored in part.
TEST_F(TestScreens, AnswersThatCannotBeStoredAreToldOnceAndTheTestGoesOn) {
  std::vector<Q> questions;
  for (int i = 1; i <= 3; ++i) questions.push_back({db::qtSingleChoice, "Q" + std::to_string(i), {"a", "b", "c"}, "1"});
  Author(questions);
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  const size_t from = script->Records().size();
  const auto told = [this, from] {
    std::vector<std::string> texts;
    for (size_t i = from; i < script->Records().size(); ++i)
      if (script->Records()[i].kind == MessageRecord::Message) texts.push_back(script->Records()[i].text);
    return texts;
  };
  {
    kestrel::test::WriteFault fault;
    Click(0);
    Next();
    Click(2);
    Next();
  }
  ASSERT_EQ(told().size(), 1u);
  EXPECT_EQ(told()[0].rfind("Your answers could not be stored: ", 0), 0u) << told()[0];
  EXPECT_NE(told()[0].find(std::strerror(ENOSPC)), std::string::npos) << told()[0];
  EXPECT_EQ(Form1->QuestionIndex, 2);
  // The test's session holds none of them, and the assignment does not
  // name it yet.
  ASSERT_TRUE(Form1->TestSession->OpenTestSession(Form1->TestSessionId));
  EXPECT_EQ(Form1->TestSession->GetAnswers(), "");
  ASSERT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
  EXPECT_EQ(Form1->Assignment->GetLastActive(), 0);
  EXPECT_EQ(Form1->QuestionList[0]->Given, 1);
  EXPECT_EQ(Form1->QuestionList[1]->Given, 3);
}

// The learner's status in a test that the disk does not take is told, with
// the reason, and the test goes on; the stored status stays in training.
TEST_F(TestScreens, AStatusInATestThatCannotBeStoredIsToldAndTheTestGoesOn) {
  Author({{db::qtSingleChoice, "Q1", {"a", "b"}, "1"}});
  db::UserInfoStruct learner;
  learner.UserName = "lee";
  learner.Password = "pw";
  ASSERT_EQ(Form1->User->AddUser(learner), kUser);
  Form1->User->SetStatus(kUser, 2, Form1->TrainingSessionId);  // in training
  const size_t from = script->Records().size();
  {
    kestrel::test::WriteFault fault;
    Form1->SetScreen(scTestType);
    Form1->btnOpenbook->click();
  }
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  std::vector<std::string> told;
  for (size_t i = from; i < script->Records().size(); ++i)
    if (script->Records()[i].kind == MessageRecord::Message) told.push_back(script->Records()[i].text);
  // The test session opened after it is the answers' own notice.
  ASSERT_EQ(told.size(), 2u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0].rfind("Your status in a test could not be stored: ", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(std::strerror(ENOSPC)), std::string::npos) << told[0];
  EXPECT_EQ(told[1].rfind("Your test session could not be stored: ", 0), 0u) << told[1];
  Form1->User->GetUser(learner);
  EXPECT_EQ(learner.Status, 2);
}

TEST_F(TestScreens, KeptTestResumesAfterARestartAtTheSameQuestion) {
  std::vector<Q> questions;
  for (int i = 1; i <= 6; ++i) questions.push_back({db::qtSingleChoice, "Q" + std::to_string(i), {"a", "b", "c"}, "1"});
  Author(questions);
  Form1->SetScreen(scTestType);
  Form1->chkRandom->setChecked(true);
  Form1->btnClosedBook->click();
  std::vector<int32_t> order;
  for (const auto &q : Form1->QuestionList) order.push_back(q->QuestionId);
  EXPECT_EQ(order.back(), 6);  // the last question stays last
  Click(0);
  Next();
  Click(2);
  Next();
  Form1->btnMark->click();
  ASSERT_EQ(Form1->QuestionIndex, 2);

  // Kept: nothing stored yet; the Test button then offers to continue.
  KeepAnswer(true);
  Form1->btnMain->click();
  EXPECT_TRUE(Form1->KeepTest);
  EXPECT_TRUE(Form1->TestInProgress);
  EXPECT_FALSE(Form1->Timer2->isActive());
  Form1->SetScreen(scResumePrompt);
  Form1->btnYes->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_EQ(Form1->QuestionIndex, 2);
  EXPECT_TRUE(Form1->Timer2->isActive());
  KeepAnswer(true);
  Form1->btnMain->click();

  Restart();
  AnswersBlock stored = StoredBlock();
  EXPECT_FALSE(stored.Finished);
  EXPECT_EQ(stored.CurrentIndex, 2);
  // The Test button finds the unfinished test and enters the test screen.
  Form1->SetScreen(scTestQuestion);
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_TRUE(Form1->ClosedBook);
  EXPECT_EQ(Form1->QuestionIndex, 2);
  std::vector<int32_t> resumed;
  for (const auto &q : Form1->QuestionList) resumed.push_back(q->QuestionId);
  EXPECT_EQ(resumed, order);
  EXPECT_EQ(Form1->QuestionList[0]->Given, 1);
  EXPECT_TRUE(Form1->QuestionList[0]->Correct);
  EXPECT_EQ(Form1->QuestionList[1]->Given, 3);
  EXPECT_FALSE(Form1->QuestionList[1]->Correct);
  EXPECT_TRUE(Current().Marked);
  EXPECT_EQ(Form1->btnMark->Tag, 0);
  // The answer given before shows checked when the learner goes back.
  Form1->btnLeft->click();
  EXPECT_TRUE(Row(2).GetChecked());
  EXPECT_FALSE(Row(0).GetChecked());

  // Leaving without keeping stores the partial result as the last score.
  KeepAnswer(false);
  Form1->btnMain->click();
  EXPECT_FALSE(Form1->TestInProgress);
  EXPECT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), 17);  // 1 of 6
  EXPECT_TRUE(StoredBlock().Finished);
}

// The files of simulations and exhibits: one already in the test's folder
// is shown as it is, a missing one is written from the question.
TEST_F(TestScreens, QuestionFilesThereAreUsedUnchangedAndMissingOnesWrittenFromTheQuestion) {
  const fs::path folder = root / "data" / "demo";
  Author({
      {db::qtSimulation, "Installed simulation", {"Click"}, "", "", "", "installed.sim"},
      {db::qtSingleChoice, "Installed exhibit", {"A", "B"}, "1", "", "", "installed.bmp", "the stored picture"},
      {db::qtSimulation, "Missing simulation", {"Click"}, "", "", "", "missing.sim"},
      {db::qtSingleChoice, "Missing exhibit", {"A", "B"}, "1", "", "", "missing.bmp", "the stored picture"},
  });
  const std::string installedSim("an installed simulation\0\xff\r\n", 27);
  const std::string installedPicture("BM an installed picture\0", 24);
  std::ofstream(folder / "installed.sim", std::ios::binary) << installedSim;
  std::ofstream(folder / "installed.bmp", std::ios::binary) << installedPicture;
  const auto simTime = fs::last_write_time(folder / "installed.sim");
  const auto pictureTime = fs::last_write_time(folder / "installed.bmp");

  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  ASSERT_EQ(Current().Title, "Installed simulation");
  EXPECT_EQ(Form1->BmTesting1->FileName(), Form1->DatabaseDir + "demo\\installed.sim");
  Next();
  ASSERT_EQ(Current().Title, "Installed exhibit");
  EXPECT_TRUE(Form1->btnExhibit->isVisible());
  EXPECT_EQ(ExibitForm->GIFImage1->FileName(), Form1->DatabaseDir + "demo\\installed.bmp");
  Next();
  ASSERT_EQ(Current().Title, "Missing simulation");
  EXPECT_EQ(Slurp(folder / "missing.sim"), SimulationBytes(root));
  EXPECT_EQ(Form1->BmTesting1->CurrentState(), TBmTesting::State::Running) << Form1->BmTesting1->LoadError();
  Next();
  ASSERT_EQ(Current().Title, "Missing exhibit");
  EXPECT_EQ(Slurp(folder / "missing.bmp"), "the stored picture");
  EXPECT_EQ(ExibitForm->GIFImage1->FileName(), Form1->DatabaseDir + "demo\\missing.bmp");

  // Back over the first two: still as they were installed.
  for (int i = 0; i < 3; ++i) Form1->btnLeft->click();
  ASSERT_EQ(Current().Title, "Installed simulation");
  EXPECT_EQ(Slurp(folder / "installed.sim"), installedSim);
  EXPECT_EQ(Slurp(folder / "installed.bmp"), installedPicture);
  EXPECT_EQ(fs::last_write_time(folder / "installed.sim"), simTime);
  EXPECT_EQ(fs::last_write_time(folder / "installed.bmp"), pictureTime);
  for (const auto &entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << "left behind: " << entry.path();
}

// An exhibit whose stored picture cannot be read: no file is made, the
// learner is told once, and neither the button nor the exhibit window goes
// on offering the picture of the question before. Once the block is mended,
// the next run makes the file.
TEST_F(TestScreens, AnExhibitThatCannotBeMadeIsToldOnceAndShowsNoOtherPicture) {
  const fs::path folder = root / "data" / "demo";
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const std::string picture(png.constData(), static_cast<size_t>(png.size()));
  Author({{db::qtSingleChoice, "Picture", {"a", "b"}, "1", "", "", "picture.png", picture},
          {db::qtSingleChoice, "Damaged", {"a", "b"}, "1", "", "", "damaged.png", picture}});
  const auto storeBlock = [&](const std::string &block) {
    Form1->Testing->CloseTest();
    test::RawTable table(Form1->EngineLibrary, Form1->Context, (folder / "quest").string());
    for (bool more = table.Top(); more; more = table.Next())
      if (table.Memo("TITLE") == "Damaged") table.SetMemo("GRAPHICDT", block);
    table.Unlock();
  };
  storeBlock(std::string("\x40\0\0\0", 4) + picture.substr(0, 20));  // cut short
  ASSERT_EQ(Form1->Testing->OpenTest(kTest), 0);
  const auto told = [this] {
    int n = 0;
    for (const std::string &t : script->Texts()) n += t.find("could not be made") != std::string::npos;
    return n;
  };

  Form1->SetScreen(scTestType);
  Form1->btnOpenbook->click();
  ASSERT_EQ(Current().Title, "Picture");
  ASSERT_TRUE(Form1->btnExhibit->isVisible());
  Form1->btnExhibit->click();
  ASSERT_TRUE(ExibitForm->isVisible());
  EXPECT_FALSE(ExibitForm->GIFImage1->Empty());
  for (int pass = 0; pass < 2; ++pass) {
    Next();
    ASSERT_EQ(Current().Title, "Damaged");
    EXPECT_FALSE(Form1->btnExhibit->isVisible());
    EXPECT_FALSE(ExibitForm->isVisible());
    EXPECT_TRUE(ExibitForm->GIFImage1->Empty());
    EXPECT_FALSE(fs::exists(folder / "damaged.png"));
    Form1->btnLeft->click();
    ASSERT_EQ(Current().Title, "Picture");
  }
  EXPECT_EQ(told(), 1);

  Restart();
  storeBlock(db::MakeGraphicDataBlock(picture));
  ASSERT_EQ(Form1->Testing->OpenTest(kTest), 0);
  Form1->SetScreen(scTestType);
  Form1->btnOpenbook->click();
  Next();
  ASSERT_EQ(Current().Title, "Damaged");
  EXPECT_TRUE(Form1->btnExhibit->isVisible());
  EXPECT_EQ(Slurp(folder / "damaged.png"), picture);
  EXPECT_EQ(ExibitForm->GIFImage1->FileName(), Form1->DatabaseDir + "demo\\damaged.png");
  EXPECT_EQ(told(), 1);
}

TEST_F(TestScreens, LeavingTheTestHidesEveryControlItShowed) {
  Author({{db::qtSingleChoice, "First", {"a", "b"}, "1", "", "", "first.bmp", "the first picture"},
          {db::qtSingleChoice, "Last", {"a", "b"}, "1", "", "", "last.bmp", "the last picture"}});
  Form1->Image1->show();  // the chapter bar's pointer, as the movie page left it
  Form1->TestField->click();
  ASSERT_EQ(Form1->Screen, scTestType);
  Form1->btnOpenbook->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_TRUE(Form1->btnExhibit->isVisible());

  // Back to the lessons, the test kept: the movie page shows none of it.
  KeepAnswer(true);
  Form1->btnMain->click();
  ASSERT_EQ(Form1->Screen, scMoviePage);
  EXPECT_FALSE(Form1->btnExhibit->isVisibleTo(Form1));
  EXPECT_TRUE(Form1->Image1->isHidden());

  // Nor the item review after a last question with an exhibit, nor the score report.
  Form1->TestField->click();
  ASSERT_EQ(Form1->Screen, scResumePrompt);
  Form1->btnYes->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  Next();
  ASSERT_TRUE(Form1->btnExhibit->isVisible());
  Next();
  ASSERT_EQ(Form1->Screen, scItemReview);
  EXPECT_FALSE(Form1->btnExhibit->isVisibleTo(Form1));
  Form1->btnRevEnd->click();
  ASSERT_EQ(Form1->Screen, scScoreReport);
  EXPECT_FALSE(Form1->btnExhibit->isVisibleTo(Form1));
}

TEST_F(TestScreens, CountdownOnAFakeClock) {
  double clock = 45000.5;  // a day at noon
  Author({{db::qtTrueFalse, "A", {}, "TRUE"}, {db::qtTrueFalse, "B", {}, "TRUE"}, {db::qtTrueFalse, "C", {}, "FALSE"}});
  Form1->Now = [&clock] { return clock; };
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  EXPECT_EQ(Form1->TimeLimit, "0:6");
  EXPECT_DOUBLE_EQ(Form1->TestStart, clock);
  clock += 61.0 / 86400;
  Form1->Timer2Timer();
  EXPECT_EQ(Form1->lblTime->text(), "00:04:59");
  clock = Form1->TestStart + 6.0 / 1440 - 0.4 / 86400;  // not over yet
  Form1->Timer2Timer();
  EXPECT_EQ(Form1->lblTime->text(), "00:00:00");
  EXPECT_TRUE(Form1->Timer2->isActive());
  clock += 1.0 / 86400;
  Form1->Timer2Timer();
  EXPECT_FALSE(Form1->Timer2->isActive());
  EXPECT_EQ(Form1->lblTime->text(), "00:00:00");
  EXPECT_TRUE(Count("Time is up!") == 1 || Count("MessagePopup") == 1);
  // The test goes on.
  EXPECT_EQ(Form1->Screen, scTestQuestion);
  Next();
  EXPECT_EQ(Form1->QuestionIndex, 1);

  // A kept test continued gets the full limit again, from now.
  KeepAnswer(true);
  Form1->btnMain->click();
  clock += 1;
  Form1->SetScreen(scResumePrompt);
  Form1->btnYes->click();
  EXPECT_DOUBLE_EQ(Form1->TestStart, clock);
  clock += 30.0 / 86400;
  Form1->Timer2Timer();
  EXPECT_EQ(Form1->lblTime->text(), "00:05:30");
  KeepAnswer(false);
  Form1->btnMain->click();

  // 40 questions: 80 minutes; 45 or more: 90.
  std::vector<Q> more(37, Q{db::qtTrueFalse, "More", {}, "TRUE"});
  Author(more);
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  EXPECT_EQ(Form1->TimeLimit, "1:20");
  // Rows of the review line up: "9:" and "10:" take the same room.
  Form1->btnItemReview->setVisible(true);
  Form1->btnItemReviewClick();
  ASSERT_EQ(Form1->Screen, scItemReview);
  const auto rows = ReviewRows();
  EXPECT_EQ(rows[8], "9:   Incomplete");
  EXPECT_EQ(rows[9], "10: Incomplete");
  Form1->btnRevEnd->click();
  Form1->btnMain->click();
  Author(std::vector<Q>(5, Q{db::qtTrueFalse, "More", {}, "TRUE"}));
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  EXPECT_EQ(Form1->TimeLimit, "1:30");
}

TEST_F(TestScreens, OpenBookFeedbackReportHintsAndOneMoveAtATime) {
  Author({{db::qtSingleChoice, "", {"x", "y"}, "1", "A hint", "A reference"},
          {db::qtMultipleChoice, "Pick", {"p", "q", "r"}, "3"},
          {db::qtSimulation, "Sim", {"Click File", "Click Open"}, "", "", "", "open.sim"},
          {db::qtTrueFalse, "Last", {}, "FALSE"}});
  Form1->SetScreen(scTestType);
  Form1->btnOpenbook->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_FALSE(Form1->ClosedBook);
  EXPECT_FALSE(Form1->Timer2->isActive());
  // An empty title shows the test's title; hint and reference buttons show.
  EXPECT_EQ(Form1->Title->text(), "Spreadsheet Basics");
  EXPECT_TRUE(Form1->btnHint->isVisible());
  EXPECT_TRUE(Form1->btnReference->isVisible());
  EXPECT_TRUE(Form1->btnTReport->isVisible());

  // A second Next while the feedback picture shows does nothing.
  Click(0);
  script->Act([](QDialog &) { Form1->btnRightClick(); });
  Next();
  EXPECT_EQ(Form1->QuestionIndex, 1);
  EXPECT_EQ(Count("InfoForm"), 1);
  EXPECT_FALSE(Form1->btnHint->isVisible());

  // Unchecking every box keeps the earlier answer; leaving an answered
  // question shows the feedback each time.
  Click(0);
  Click(1);
  Form1->btnLeft->click();
  EXPECT_EQ(Form1->QuestionList[1]->Given, 3);
  EXPECT_TRUE(Form1->QuestionList[1]->Correct);
  EXPECT_EQ(Count("InfoForm"), 2);
  Next();
  Click(0);
  Click(1);
  Next();
  EXPECT_EQ(Form1->QuestionList[1]->Given, 3);
  EXPECT_TRUE(Form1->QuestionList[1]->Answered);

  // The running report: 1 remaining after this one, 2 right, 2 wrong.
  Form1->btnTReport->click();
  ASSERT_TRUE(ReportPopup->isVisible());
  EXPECT_EQ(ReportPopup->Remaining->text(), "1");
  EXPECT_EQ(ReportPopup->correct->text(), "2");
  EXPECT_EQ(ReportPopup->Incorrect->text(), "2");
  EXPECT_EQ(ReportPopup->Percentage->text(), "50");
  Form1->btnTReport->click();
  EXPECT_FALSE(ReportPopup->isVisible());

  // The simulation in open book shows its steps button.
  EXPECT_TRUE(Form1->btnSteps->isVisible());
  ClickSimulation(true);
  EXPECT_TRUE(Form1->QuestionList[2]->Correct);
  EXPECT_EQ(Form1->QuestionIndex, 3);
  Next();  // unanswered: no feedback, review
  ASSERT_EQ(Form1->Screen, scItemReview);
  EXPECT_EQ(ReviewFlags(3), 1 | 4 | 16);

  // Review incomplete goes to question 4; Next from the last incomplete one
  // returns to the review.
  Form1->btnReviewIncomplete->click();
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_EQ(Form1->QuestionIndex, 3);
  EXPECT_TRUE(Form1->btnItemReview->isVisible());
  EXPECT_FALSE(Form1->btnLeft->isVisible());
  Form1->btnTReport->click();
  EXPECT_EQ(ReportPopup->Remaining->text(), "0");
  Click(1);
  Next();
  ASSERT_EQ(Form1->Screen, scItemReview);
  // Review item 99 is brought into range: the last question.
  Form1->edtReviewItem->setValue(99);
  Form1->btnReview->click();
  EXPECT_EQ(Form1->QuestionIndex, 3);
  EXPECT_EQ(Form1->EntryMode, 0);
  Form1->btnItemReview->click();
  Form1->btnRevEnd->click();
  EXPECT_EQ(Form1->Grade->text(), "GRADE: PASS");
  EXPECT_FALSE(Form1->btnPrintCertificate->isVisible());  // open book
  // The open-book percentage is not stored.
  EXPECT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
  EXPECT_EQ(Form1->Assignment->GetLastPost(), -1);
}

TEST_F(TestScreens, ResultsGoToTheTestsOwnSession) {
  Author({{db::qtTrueFalse, "A", {}, "TRUE"}});
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  const int32_t own = Form1->TestSessionId;
  ASSERT_GT(own, 0);
  // Another session made current meanwhile (the movie page's training
  // session, say) is left alone.
  const int32_t other = Form1->TestSession->AddTestSession(99);
  Form1->TestSession->StartTest(20, 0);
  Click(0);
  Next();
  Form1->btnRevEnd->click();
  ASSERT_TRUE(Form1->TestSession->OpenTestSession(other));
  EXPECT_TRUE(Form1->TestSession->GetAnswers().empty());
  ASSERT_TRUE(Form1->TestSession->OpenTestSession(own));
  EXPECT_EQ(Form1->TestSession->GetRight(), 1);
  EXPECT_FALSE(Form1->TestSession->GetAnswers().empty());
}

TEST_F(TestScreens, DamagedOrEmptyTestsNeverIndexOutOfRange) {
  // A test without questions: a message and back to the movie page.
  Author({});
  Form1->SetScreen(scTestType);
  Form1->btnClosedBook->click();
  EXPECT_EQ(Form1->Screen, scMoviePage);
  EXPECT_EQ(Count("This test has no questions."), 1);
  EXPECT_FALSE(Form1->TestInProgress);

  // A stored block naming a question the test lacks, with its current index
  // beyond the list: the rest resumes at the first incomplete question.
  Author({{db::qtTrueFalse, "A", {}, "TRUE"}, {db::qtTrueFalse, "B", {}, "TRUE"}, {db::qtTrueFalse, "C", {}, "TRUE"}});
  auto store = [&](const AnswersBlock &block) {
    ASSERT_TRUE(Form1->Assignment->GoToAssignment(kUser, kTest));
    const int32_t session = Form1->TestSession->AddTestSession(Form1->Assignment->GetAssignmentId());
    Form1->TestSession->StartTest(2, 3);
    std::string bytes = db::WriteAnswersBlock(block);
    bytes[16] = 9;  // CurrentIndex 9 of 3 records
    Form1->TestSession->EndTest(0, bytes, "");
    Form1->Assignment->SetLastActive(session);
  };
  AnswersBlock block;
  block.Finished = false;
  block.CurrentIndex = 0;
  block.Records = {AnswerRecord{1, "T100", 255, 255, 255, 0, 0}, AnswerRecord{77, "T100", 0, 255, 255, 0, 1},
                   AnswerRecord{3, "T100", 0, 0, 0, 0, 0}};
  store(block);
  Form1->SetScreen(scTestQuestion);
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  ASSERT_EQ(Form1->QuestionList.size(), 2u);
  EXPECT_EQ(Form1->QuestionList[0]->QuestionId, 1);
  EXPECT_EQ(Form1->QuestionList[1]->QuestionId, 3);
  EXPECT_EQ(Form1->QuestionIndex, 1);
  KeepAnswer(false);
  Form1->btnMain->click();

  // Every stored question gone: a message, and the test starts anew.
  block.Records = {AnswerRecord{70, "T100", 0, 0, 0, 0, 0}, AnswerRecord{71, "T100", 0, 0, 0, 0, 0}};
  store(block);
  Form1->SetScreen(scTestQuestion);
  ASSERT_EQ(Form1->Screen, scTestQuestion);
  EXPECT_EQ(Count("The saved test no longer matches the course's test. The test starts anew."), 1);
  EXPECT_EQ(Form1->QuestionList.size(), 3u);
  EXPECT_EQ(Form1->QuestionIndex, 0);
}

TEST(TestRules, ShuffleKeysAndReviewTexts) {
  std::vector<int32_t> order;
  TForm1::ShuffleOrder(order, 1);
  EXPECT_EQ(order, std::vector<int32_t>{1});
  std::set<std::vector<int32_t>> seen;
  for (int i = 0; i < 200; ++i) {
    TForm1::ShuffleOrder(order, 2);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2}));
    TForm1::ShuffleOrder(order, 5);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.back(), 5);
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), 5u);
    seen.insert(order);
  }
  EXPECT_GT(seen.size(), 12u);  // 24 orders are possible; 200 draws meet most

  const struct {
    int32_t type;
    const char *key;
    int32_t expected;
  } keys[] = {{db::qtTrueFalse, "TRUE", 0}, {db::qtTrueFalse, "FALSE", 1}, {db::qtTrueFalse, "true", 1},
              {db::qtSingleChoice, "3", 3}, {db::qtMultipleChoice, "5", 5},  {db::qtMultipleChoice, "", -1},
              {db::qtSingleChoice, "x1", -1}, {db::qtSimulation, "junk", 0}};
  for (const auto &k : keys) EXPECT_EQ(TForm1::KeyFor(k.type, k.key), k.expected) << k.key;

  QuestionAnswer q;
  q.Seen = q.Answered = 255;
  q.NumAnswer = 4;
  const struct {
    int32_t type, given;
    const char *text;
  } texts[] = {{db::qtTrueFalse, 0, "True"},     {db::qtTrueFalse, 1, "False"},      {db::qtSingleChoice, 2, "B"},
               {db::qtSimulation, 1, "Demonstrate"}, {db::qtMultipleChoice, 5, "AC"}, {db::qtMultipleChoice, 0, "Incomplete"},
               {db::qtMultipleChoice, 16, "Incomplete"}, {7, 1, ""}};
  for (const auto &t : texts) {
    q.QuestionType = t.type;
    q.Given = t.given;
    EXPECT_EQ(TForm1::ReviewAnswerText(q), t.text) << t.type << " " << t.given;
  }
  q.Seen = 0;
  q.QuestionType = db::qtTrueFalse;
  EXPECT_EQ(TForm1::ReviewAnswerText(q), "Incomplete");
}

}  // namespace
