// The test run without windows, on real tables: a test taken question by
// question, its answers stored as they are given, read back whole by the
// next run, resumed after the test itself changed, given up, and the files
// its questions show.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AnswersBlock.h"
#include "GraphicDataBlock.h"
#include "WriteFault.h"
#include "test_testing_fixture.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "logic/uTestRun.h"

namespace kestrel::player {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int32_t kUser = 7;

// Everything of a record the run keeps, to compare records whole.
auto Fields(const QuestionAnswer &q) {
  return std::tuple(q.Num, q.QuestionId, q.ProdId, q.Seen, q.Answered, q.Marked, q.Correct, q.Given, q.NumAnswer,
                    q.Key, q.QuestionType, q.Title, q.Question, q.Graphic);
}

class TestRun : public test::TestingTest {
 protected:
  void SetUp() override {
    TestingTest::SetUp();
    if (HasFatalFailure()) return;
    MakeFolder("tests");
    OpenTables();
    courses->AddCourse("C1", "Course", "T1", "", "course\\", "", 1, 0, 0);
    assignments->AddAssignment(kUser, 258, 0, "C1");
    assignments->AddAssignment(kUser, 257, 0, "T1");
  }

  void TearDown() override {
    // The table objects go before the engine context they were made on.
    run.reset();
    testing.reset();
    sessions.reset();
    assignments.reset();
    courses.reset();
    TestingTest::TearDown();
  }

  void OpenTables() {
    testing = Make();
    sessions = std::make_unique<db::TTestSession>(dll, context, dir);
    assignments = std::make_unique<db::TAssignment>(dll, context, dir);
    courses = std::make_unique<db::TCourses>(dll, context, dir);
    run = std::make_unique<TTestRun>();
    run->Tables = {assignments.get(), courses.get(), sessions.get(), testing.get()};
    run->TestId = "T1";
  }

  // The program ends (without a word, as when it is killed) and starts
  // again: new table objects, a new run, the test opened as course
  // selection opens it.
  void Restart() {
    run.reset();
    testing.reset();
    sessions.reset();
    assignments.reset();
    courses.reset();
    OpenTables();
    ASSERT_EQ(testing->OpenTest("T1"), 0);
  }

  // The test screen's way in from the Test button: the list loaded and a
  // session started (a resumed test goes on in a session of its own).
  TTestRun::LoadReport Enter(bool closedBook, bool random = false) {
    run->ClosedBook = closedBook;
    const TTestRun::LoadReport report = run->Load(kUser, "C1", random);
    EXPECT_TRUE(run->StartSession(kUser, "C1"));
    return report;
  }

  // Answers the question on screen with these rows checked, and moves on
  // as the Next button does.
  void Answer(std::vector<int32_t> rows) {
    ASSERT_EQ(testing->GoToTestQuestion(run->Current().Num), 0);
    run->RecordAnswer([&](int32_t row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); });
    run->Next(false);
    run->Commit();
  }

  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (const auto &q : run->QuestionList) ids.push_back(q->QuestionId);
    return ids;
  }

  std::unique_ptr<db::TTesting> testing;
  std::unique_ptr<db::TTestSession> sessions;
  std::unique_ptr<db::TAssignment> assignments;
  std::unique_ptr<db::TCourses> courses;
  std::unique_ptr<TTestRun> run;
};

TEST_F(TestRun, AKeptTestIsReadBackWholeByTheNextRun) {
  // One question of each kind, and one whose key is no number.
  testing->AddTest("T1", "", "tests\\", "q1", "Test");
  ASSERT_EQ(testing->OpenTest("T1"), 0);
  const struct {
    int32_t type;
    std::vector<std::string> choices;
    const char *key, *graphic;
  } questions[] = {{db::qtTrueFalse, {}, "TRUE", ""},
                   {db::qtSingleChoice, {"a", "b", "c"}, "2", ""},
                   {db::qtMultipleChoice, {"a", "b", "c"}, "5", "chart.gif"},
                   {db::qtSimulation, {"Click File", "Click Open"}, "", "open.sim"},
                   {db::qtSingleChoice, {"a", "b"}, "x", ""},
                   {db::qtTrueFalse, {}, "FALSE", ""}};
  for (const auto &q : questions) {
    const int32_t num = testing->OpenInfo.NumTestQ + 1;
    const int32_t id = testing->AddTestQuestion(num, q.type, "Q" + std::to_string(num), "Text", int32_t(q.choices.size()),
                                                q.key, "", "", q.graphic);
    for (size_t i = 0; i < q.choices.size(); ++i) testing->SetTestQuestionXtra(id, int32_t(i + 1), q.choices[i]);
  }

  Enter(/*closedBook=*/true, /*random=*/true);
  ASSERT_EQ(run->Count(), 6);
  EXPECT_EQ(run->TimeLimit, "0:12");
  // Five answered in the order shown, each as its kind wants it (the
  // simulation wrongly); the third shown is marked; the sixth is left open.
  for (int i = 0; i < 5; ++i) {
    const QuestionAnswer &q = run->Current();
    if (i == 2) run->SetMarked(true);
    switch (q.QuestionType) {
      case db::qtTrueFalse: Answer({0}); break;
      case db::qtSingleChoice: Answer({1}); break;
      case db::qtMultipleChoice: Answer({0, 2}); break;
      default:
        run->RecordSimulation(false);
        Answer({});
        break;
    }
  }
  ASSERT_EQ(run->QuestionIndex, 5);
  std::vector<decltype(Fields(run->Current()))> taken;
  for (const auto &q : run->QuestionList) taken.push_back(Fields(*q));
  // Right: the true/false, the single and the multiple choice.
  EXPECT_EQ(run->RightCount(), 3);

  // Kept, and the run ends as the program's shut-down ends it; the closed
  // book's partial score is stored with it.
  run->KeepTest = true;
  run->End(kUser, false);
  ASSERT_TRUE(assignments->GoToAssignment(kUser, "T1"));
  EXPECT_EQ(assignments->GetLastPost(), 50);

  Restart();
  EXPECT_EQ(run->FindStoredTest(kUser, "C1"), TTestRun::StoredTest::Kept);
  const TTestRun::LoadReport report = Enter(false);
  EXPECT_TRUE(report.Resumed);
  EXPECT_FALSE(report.SavedTestGone);
  EXPECT_TRUE(run->ClosedBook);  // as the session was started
  EXPECT_EQ(run->QuestionIndex, 5);
  std::vector<decltype(Fields(run->Current()))> resumed;
  for (const auto &q : run->QuestionList) resumed.push_back(Fields(*q));
  EXPECT_EQ(resumed, taken);
}

// A change made to the test between two runs, and where the kept test then
// goes on.
struct TestChange {
  const char *what;
  std::function<void(db::TTesting &)> change;
  std::vector<int32_t> ids;  // of the resumed list
  int32_t index;             // of the question to go on with
};

class ChangedTest : public TestRun, public ::testing::WithParamInterface<TestChange> {};

TEST_P(ChangedTest, AnEndedProgramResumesAtItsQuestion) {
  // Five single-choice questions (ids 1 to 5, key 1). Three answered,
  // right, wrong, right; the fourth on screen when the program ends
  // without its shut-down: only what each answer stored is left.
  MakeTest(*testing, 5);
  Enter(false);
  Answer({0});
  Answer({1});
  Answer({0});
  ASSERT_EQ(run->QuestionIndex, 3);

  Restart();
  GetParam().change(*testing);
  const TTestRun::LoadReport report = Enter(false);
  ASSERT_TRUE(report.Resumed);
  EXPECT_EQ(Ids(), GetParam().ids);
  EXPECT_EQ(run->QuestionIndex, GetParam().index);
  for (const auto &q : run->QuestionList) {
    // Each record shows where its question now stands in the test, with
    // the answer it was given.
    ASSERT_EQ(testing->GoToTestQuestionId(q->QuestionId), 0);
    EXPECT_EQ(q->Num, testing->QuestionInfo.Num) << q->QuestionId;
    const bool answered = q->QuestionId <= 3;
    EXPECT_EQ(q->Answered != 0, answered) << q->QuestionId;
    if (answered) {
      EXPECT_EQ(q->Given, q->QuestionId == 2 ? 2 : 1) << q->QuestionId;
    }
    EXPECT_EQ(q->Correct != 0, answered && q->QuestionId != 2) << q->QuestionId;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TestRun, ChangedTest,
    ::testing::Values(
        TestChange{"Unchanged", [](db::TTesting &) {}, {1, 2, 3, 4, 5}, 3},
        TestChange{"AnAnsweredQuestionDeleted", [](db::TTesting &t) { t.DeleteTestQuestion(2); }, {1, 3, 4, 5}, 2},
        // The question on screen is gone: the first one still open.
        TestChange{"TheCurrentQuestionDeleted", [](db::TTesting &t) { t.DeleteTestQuestion(4); }, {1, 2, 3, 5}, 3},
        // The kept test keeps its own questions.
        TestChange{"AQuestionAdded",
                   [](db::TTesting &t) { t.AddTestQuestion(6, db::qtSingleChoice, "new", "?", 2, "1", "", "", ""); },
                   {1, 2, 3, 4, 5}, 3},
        TestChange{"QuestionsRenumbered", [](db::TTesting &t) { t.ChangeQuestionNumber(1, 5); }, {1, 2, 3, 4, 5}, 3}),
    [](const ::testing::TestParamInfo<TestChange> &info) { return std::string(info.param.what); });

TEST_F(TestRun, ATestFinishedOrGivenUpIsNotResumed) {
  const struct {
    const char *what;
    std::function<void(TTestRun &)> leave;
  } cases[] = {
      {"finished", [](TTestRun &r) { r.Save(kUser, -1, true); }},
      {"given up for a new start", [](TTestRun &r) { r.Abandon(); }},
  };
  MakeTest(*testing, 3);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Enter(false);
    Answer({0});
    c.leave(*run);
    Restart();
    EXPECT_EQ(run->FindStoredTest(kUser, "C1"), TTestRun::StoredTest::None);
    const TTestRun::LoadReport report = Enter(false);
    EXPECT_FALSE(report.Resumed);
    EXPECT_EQ(run->QuestionIndex, 0);
    EXPECT_FALSE(run->QuestionList.front()->Answered);
  }
}

// A kept test resumed in a session of its own on a disk that fills: the
// assignment goes on naming the kept test's session until the new one holds
// answers, so the next run resumes what was stored last, and the learner is
// told once.
TEST_F(TestRun, AResumedTestTheDiskDoesNotTakeIsResumedAsStoredLast) {
  const struct {
    const char *what;
    bool fullFromEntry;  // the new session's row cannot be added either
    bool roomAgain;      // the disk takes writes again before the last answer
    int32_t index;       // where the next run goes on
    std::vector<int32_t> given;
    const char *told;
  } cases[] = {
      {"full once the session is started", false, false, 1, {1, 0, 0, 0, 0}, "Your answers"},
      {"full from the way in", true, false, 1, {1, 0, 0, 0, 0}, "Your test session"},
      {"full, then room again", false, true, 4, {1, 2, 1, 2, 0}, "Your answers"},
      {"full from the way in, then room again", true, true, 4, {1, 2, 1, 2, 0}, "Your test session"},
  };
  MakeTest(*testing, 5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // One answer, kept at the second question.
    Enter(false);
    Answer({0});
    run->KeepTest = true;
    ASSERT_TRUE(run->End(kUser, false));

    Restart();
    std::vector<std::string> told;
    run->AnswersNotice.Tell = [&](const std::string &text) { told.push_back(text); };
    {
      std::optional<test::WriteFault> fault;
      if (c.fullFromEntry) fault.emplace();
      ASSERT_TRUE(Enter(false).Resumed);
      if (!fault) fault.emplace();
      Answer({1});
      Answer({0});
      if (c.roomAgain) fault.reset();
      Answer({1});
      run->KeepTest = true;
      EXPECT_EQ(run->End(kUser, false), c.roomAgain);
    }
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0].rfind(c.told + " could not be stored: "s, 0), 0u) << told[0];
    EXPECT_NE(told[0].find(std::strerror(ENOSPC)), std::string::npos) << told[0];

    Restart();
    EXPECT_EQ(run->FindStoredTest(kUser, "C1"), TTestRun::StoredTest::Kept);
    ASSERT_TRUE(Enter(false).Resumed);
    EXPECT_EQ(run->QuestionIndex, c.index);
    std::vector<int32_t> given;
    for (const auto &q : run->QuestionList) given.push_back(q->Given);
    EXPECT_EQ(given, c.given);
    // Finished, so that the next case starts afresh.
    ASSERT_TRUE(run->Save(kUser, -1, true));
    Restart();
  }
}

// The test's own session row not found again: the answers are not stored,
// which is told once, and the next save tries again.
TEST_F(TestRun, ASessionRowThatCannotBeOpenedIsAFailedSaveToldOnceAndTriedAgain) {
  MakeTest(*testing, 3);
  Enter(false);
  std::vector<std::string> told;
  run->AnswersNotice.Tell = [&](const std::string &text) { told.push_back(text); };
  const int32_t session = run->TestSessionId;
  run->TestSessionId = session + 100;
  ASSERT_EQ(testing->GoToTestQuestion(run->Current().Num), 0);
  run->RecordAnswer([](int32_t row) { return row == 0; });
  run->Next(false);
  EXPECT_FALSE(run->Commit());
  EXPECT_FALSE(run->Save(kUser, -1, true));
  EXPECT_EQ(told, std::vector<std::string>{"Your answers could not be stored: their test session (" +
                                           std::to_string(session + 100) + ") cannot be found in the sessions table."});
  // Found again: the end of the run stores the finished test.
  run->TestSessionId = session;
  run->End(kUser, false);
  ASSERT_TRUE(sessions->OpenTestSession(session));
  EXPECT_EQ(sessions->GetRight(), 1);
  db::AnswersBlock block;
  ASSERT_TRUE(db::ReadAnswersBlock(sessions->GetAnswers(), block));
  EXPECT_TRUE(block.Finished);
  EXPECT_EQ(block.Records.size(), 3u);
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(TestRun, AQuestionsFileIsUsedAsItIsOrWrittenUnderATemporaryNameWhenMissing) {
  testing->AddTest("T1", "", "tests\\", "q1", "Test");
  ASSERT_EQ(testing->OpenTest("T1"), 0);
  const int32_t stored = testing->AddTestQuestion(1, db::qtSimulation, "Stored", "?", 1, "", "", "", "sim.kss");
  const int32_t none = testing->AddTestQuestion(2, db::qtSimulation, "None", "?", 1, "", "", "", "none.kss");
  testing->CloseTest();
  WriteQuestionBlock(dir + "tests/q1", stored, db::MakeGraphicDataBlock("the exercise"));
  ASSERT_EQ(testing->OpenTest("T1"), 0);
  const std::string folder = dir + "tests/";
  auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };

  const struct {
    const char *what;
    int32_t id;
    const char *graphic;
    const char *before;  // nullptr: no file there
    const char *after;   // nullptr: refused
  } cases[] = {
      {"an existing file used unchanged", stored, "sim.kss", "an older disc's exercise", "an older disc's exercise"},
      {"an existing empty file used unchanged", stored, "sim.kss", "", ""},
      {"a missing file written", stored, "sim.kss", nullptr, "the exercise"},
      {"nothing stored: an existing file kept", none, "none.kss", "installed", "installed"},
      {"nothing stored: no file made", none, "none.kss", nullptr, nullptr},
      {"a folder in the name", stored, "sub\\sim.kss", nullptr, nullptr},
      {"out of the folder", stored, "..\\sim.kss", nullptr, nullptr},
      {"a drive", stored, "C:sim.kss", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder + c.graphic;
    fs::remove(folder + "sim.kss");
    fs::remove(folder + "none.kss");
    if (c.before) std::ofstream(path) << c.before;
    ASSERT_EQ(testing->GoToTestQuestionId(c.id), 0);
    const QuestionFileResult result = WriteQuestionFile(*testing, dir, c.graphic);
    if (!c.after) {
      EXPECT_EQ(result.File, "");
      EXPECT_FALSE(result.Error.empty());
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    EXPECT_EQ(result.File, dir + "tests\\" + c.graphic);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(read(path), c.after);
    for (const auto &entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().rfind(std::string(c.graphic) + ".", 0), std::string::npos)
          << "left behind: " << entry.path();
  }
  EXPECT_FALSE(fs::exists(dir + "sim.kss"));

  // A test folder that is a link out of the data folder (one others can
  // write, say) is read through as before, but the missing file is not
  // written where the link leads.
  testing->CloseTest();
  const std::string outside = dir.substr(0, dir.size() - 1) + "-outside/";
  fs::create_directories(outside);
  fs::remove(folder + "sim.kss");
  fs::rename(dir + "tests", outside + "tests");
  fs::create_directory_symlink(outside + "tests", dir + "tests");
  ASSERT_EQ(testing->OpenTest("T1"), 0);
  ASSERT_EQ(testing->GoToTestQuestionId(stored), 0);
  const QuestionFileResult result = WriteQuestionFile(*testing, dir, "sim.kss");
  EXPECT_EQ(result.File, "");
  EXPECT_NE(result.Error.find("lies outside the data folder"), std::string::npos) << result.Error;
  EXPECT_FALSE(fs::exists(outside + "tests/sim.kss"));
  testing->CloseTest();
  fs::remove_all(outside);
}


// A question's block that cannot be read makes no file, so once the course's
// tables are mended the next showing writes the real one; an empty file
// stored is written empty. And a file another player made meanwhile is kept.
TEST_F(TestRun, AQuestionsFileIsMadeOnlyFromABlockThatCanBeRead) {
  testing->AddTest("T1", "", "tests\\", "q1", "Test");
  ASSERT_EQ(testing->OpenTest("T1"), 0);
  const int32_t id = testing->AddTestQuestion(1, db::qtSingleChoice, "Q", "?", 1, "", "", "", "pic.gif");
  testing->CloseTest();
  const std::string file = dir + "tests/pic.gif", shown = dir + "tests\\pic.gif";
  auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const auto show = [&](const std::string &block) {
    testing->CloseTest();
    WriteQuestionBlock(dir + "tests/q1", id, block);
    EXPECT_EQ(testing->OpenTest("T1"), 0);
    EXPECT_EQ(testing->GoToTestQuestionId(id), 0);
    return WriteQuestionFile(*testing, dir, "pic.gif");
  };

  for (const std::string &damaged : {"\x09\0\0\0GIF"s, "\x01\0"s}) {
    const QuestionFileResult result = show(damaged);
    EXPECT_EQ(result.File, "");
    EXPECT_NE(result.Error.find("could not be made"), std::string::npos) << result.Error;
    EXPECT_FALSE(fs::exists(file));
  }
  QuestionFileResult result = show(db::MakeGraphicDataBlock("GIF89a mended"));
  EXPECT_EQ(result.File, shown);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(read(file), "GIF89a mended");

  fs::remove(file);
  result = show("\0\0\0\0"s);
  EXPECT_EQ(result.File, shown);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);

  // No question current (the test just opened): nothing made either.
  fs::remove(file);
  testing->CloseTest();
  ASSERT_EQ(testing->OpenTest("T1"), 0);
  result = WriteQuestionFile(*testing, dir, "pic.gif");
  EXPECT_EQ(result.File, "");
  EXPECT_FALSE(fs::exists(file));
  testing->CloseTest();
}

}  // namespace
}  // namespace kestrel::player
