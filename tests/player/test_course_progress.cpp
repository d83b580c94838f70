// The learner's progress in a course without windows, on real tables: the
// viewed marks stored as each one changes, however long the course, a
// second course in one run, the training session's life, and writes of
// these that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "uTAssignment.h"
#include "uTTestSession.h"
#include "uTUser.h"
#include "logic/uCourseProgress.h"

namespace kestrel::player {
namespace {

class CourseProgress : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    OpenTables();
    db::UserInfoStruct u;
    u.UserName = "lee";
    u.Password = "pw";
    user = users->AddUser(u);
    for (const char *course : {"C1", "C2"}) assignments->AddAssignment(user, 258, 0, course);
  }

  void TearDown() override {
    // The table objects go before the engine context they were made on.
    progress.reset();
    assignments.reset();
    sessions.reset();
    users.reset();
    EngineTest::TearDown();
  }

  void OpenTables(const std::string &folder) {
    users = std::make_unique<db::TUser>(dll, context, folder);
    sessions = std::make_unique<db::TTestSession>(dll, context, folder);
    assignments = std::make_unique<db::TAssignment>(dll, context, folder);
    progress = std::make_unique<TCourseProgress>();
    progress->Tables = {assignments.get(), sessions.get(), users.get()};
    for (TWriteNotice *notice : {&progress->MarksNotice, &progress->SessionNotice, &progress->StatusNotice})
      notice->Tell = [this](const std::string &text) { told.push_back(text); };
  }
  void OpenTables() { OpenTables(dir); }

  // The program ends without its shut-down and starts again (on another
  // data folder, when given).
  void Restart(const std::string &folder = {}) {
    progress.reset();
    assignments.reset();
    sessions.reset();
    users.reset();
    OpenTables(folder.empty() ? dir : folder);
  }

  std::string Stored(const std::string &course) {
    EXPECT_TRUE(assignments->GoToAssignment(user, course));
    return assignments->GetBookmarks();
  }

  int32_t Status() {
    db::UserInfoStruct u;
    u.ID = user;
    users->GetUser(u);
    return u.Status;
  }

  std::unique_ptr<db::TUser> users;
  std::unique_ptr<db::TTestSession> sessions;
  std::unique_ptr<db::TAssignment> assignments;
  std::unique_ptr<TCourseProgress> progress;
  int32_t user = 0;
  // What the notices told.
  std::vector<std::string> told;
};

// Whether Text tells What as not stored, with the reason.
::testing::AssertionResult TellsNotStored(const std::string &Text, const std::string &What, const std::string &Why) {
  if (Text.rfind(What + " could not be stored: ", 0) == 0 && Text.find(Why) != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << Text << "\" does not tell " << What << " (" << Why << ")";
}

TEST_F(CourseProgress, EveryMarkOfALongCourseIsStoredAsItIsSet) {
  // A length byte frames up to 254 marks; longer strings take the escape.
  for (size_t rows : {253u, 254u, 255u, 600u}) {
    SCOPED_TRACE(rows);
    assignments->GoToAssignment(user, "C1");
    assignments->SetBookmarks("");
    progress->BookmarksLoaded = false;
    ASSERT_TRUE(progress->LoadMarks(user, "C1", rows, 2));
    ASSERT_EQ(progress->Bookmarks, std::string(rows + 2, '\0'));
    // The first and the last button rows, and the last challenge.
    for (size_t at : {size_t(1), rows - 1, rows + 1}) progress->SetMark(at, 1);
    const std::string marks = progress->Bookmarks;

    Restart();
    EXPECT_EQ(Stored("C1"), marks);
    ASSERT_TRUE(progress->LoadMarks(user, "C1", rows, 2));
    EXPECT_EQ(progress->Bookmarks, marks);
    EXPECT_EQ(progress->Viewed(rows - 1), 1);
    EXPECT_EQ(progress->Viewed(rows), 0);
  }
}

TEST_F(CourseProgress, ASecondCourseInOneRunKeepsEachCoursesMarksAndSession) {
  assignments->GoToAssignment(user, "C2");
  assignments->SetBookmarks(std::string("\0\0\1", 3));

  ASSERT_TRUE(progress->OpenSession(user, "C1"));
  const int32_t first = progress->TrainingSessionId;
  ASSERT_TRUE(progress->LoadMarks(user, "C1", 3, 0));
  progress->SetMark(1, 1);

  // The learner chooses the other course.
  progress->LeaveCourse();
  EXPECT_EQ(progress->TrainingSessionId, 0);
  EXPECT_FALSE(progress->BookmarksLoaded);
  ASSERT_TRUE(progress->OpenSession(user, "C2"));
  EXPECT_NE(progress->TrainingSessionId, first);
  ASSERT_TRUE(progress->LoadMarks(user, "C2", 4, 0));
  EXPECT_EQ(progress->Bookmarks, std::string("\0\0\1\0", 4));
  progress->SetMark(3, 1);

  // The shut-down writes the second course's marks to its own assignment;
  // the first course's stay.
  progress->End(user, "C2");
  EXPECT_EQ(Stored("C1"), std::string("\0\1\0", 3));
  EXPECT_EQ(Stored("C2"), std::string("\0\0\1\1", 4));
  // Each course's assignment names its own session, a training session.
  for (const char *course : {"C1", "C2"}) {
    ASSERT_TRUE(assignments->GoToAssignment(user, course));
    ASSERT_TRUE(sessions->OpenTestSession(assignments->GetLastActive())) << course;
    EXPECT_EQ(sessions->GetTestType(), 20) << course;
  }
}

TEST_F(CourseProgress, TheSessionOpensOnceOnTheCoursesAssignmentAndEndsWithTheLearnerLoggedOut) {
  // No assignment: no session, nothing stored anywhere.
  EXPECT_FALSE(progress->OpenSession(user, "C9"));
  EXPECT_EQ(progress->TrainingSessionId, 0);
  EXPECT_EQ(sessions->GetNextId(), 1);
  EXPECT_FALSE(progress->LoadMarks(user, "C9", 2, 1));
  EXPECT_EQ(progress->Bookmarks, std::string(3, '\0'));

  progress->BookmarksLoaded = false;
  ASSERT_TRUE(progress->OpenSession(user, "C1"));
  const int32_t session = progress->TrainingSessionId;
  ASSERT_TRUE(progress->OpenSession(user, "C1"));  // entered again
  EXPECT_EQ(progress->TrainingSessionId, session);
  EXPECT_EQ(sessions->GetNextId(), session + 1);
  progress->SetInTraining(user);
  EXPECT_EQ(Status(), 2);
  progress->End(user, "C1");
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(progress->TrainingSessionId, 0);
}

// A status or a session end that the disk does not take is told once, with
// the reason, and the stored status stays as it was; the session is no
// longer the run's either way.
TEST_F(CourseProgress, AStatusOrASessionEndThatCannotBeStoredIsToldOnce) {
  const std::string full = std::strerror(ENOSPC);
  struct Case {
    const char *what;
    std::function<void()> step;
    std::vector<std::string> told;
    bool ends;  // the session
  } cases[] = {
      {"in training", [&] { progress->SetInTraining(user); }, {"Your status in training"}, false},
      {"logged in", [&] { EXPECT_FALSE(progress->SetStatus(user, 1)); }, {"Your login"}, false},
      {"in a test", [&] { EXPECT_FALSE(progress->SetStatus(user, 3)); }, {"Your status in a test"}, false},
      {"another course", [&] { progress->LeaveCourse(); }, {"Your training session"}, true},
      {"the end of the run", [&] { progress->End(user, "C1"); }, {"Your logout", "Your training session"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    ASSERT_TRUE(progress->OpenSession(user, "C1"));
    users->SetStatus(user, 4, 0);  // no status the run writes
    told.clear();
    {
      test::WriteFault fault;
      c.step();
      c.step();  // the same again tells nothing more
    }
    EXPECT_EQ(told.size(), c.told.size()) << ::testing::PrintToString(told);
    for (size_t i = 0; i < std::min(told.size(), c.told.size()); ++i)
      EXPECT_TRUE(TellsNotStored(told[i], c.told[i], full));
    EXPECT_EQ(Status(), 4);
    EXPECT_EQ(progress->TrainingSessionId == 0, c.ends);
  }
}

// A mark for a course the learner has no assignment to (never had, or no
// longer has) has no row to be kept in: it is told once and not shown as
// viewed, and the marks as loaded are never tried.
TEST_F(CourseProgress, AMarkWithoutAnAssignmentToKeepItIsToldAndNotShown) {
  struct Case {
    const char *what;
    const char *course;
    bool deleted;  // the assignment goes after the marks are loaded
  } cases[] = {{"never assigned", "C9", false}, {"assignment deleted", "C1", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    told.clear();
    progress->LoadMarks(user, c.course, 3, 1);
    if (c.deleted) assignments->DeleteAssignment(user, c.course);
    EXPECT_FALSE(progress->SetMark(1, 1));
    EXPECT_FALSE(progress->SetMark(3, 1));  // a challenge
    EXPECT_EQ(progress->Viewed(1), 0);
    EXPECT_EQ(progress->Viewed(3), 0);
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0], "Your viewed marks could not be stored: you are not assigned to the course.");
  }
  // Marks loaded without an assignment and never changed: the end of the
  // run tries nothing.
  Restart();
  told.clear();
  EXPECT_FALSE(progress->LoadMarks(user, "C9", 3, 1));
  progress->End(user, "C9");
  EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
}

// An assignments table of the older layout keeps session ids of four digits:
// a session numbered beyond them is told as not stored, naming the field,
// and the assignment keeps its earlier session.
TEST_F(CourseProgress, ASessionIdTheOlderAssignmentsTableCannotHoldIsTold) {
  const std::string older = dir + "older/";
  std::filesystem::create_directory(older);
  const std::vector<FieldInfo> fields = test::WithFieldWidth(db::AssignmentFields, "LASTACTIVE", 4);
  {
    test::RawTable raw(dll, context, older + "Assign", fields.data(), db::AssignmentTags);
    raw.Append();
    raw.SetLong("ID", 1);
    raw.SetLong("USERID", user);
    raw.Set("PRODID", "C1");
    raw.SetLong("PRODTYPE", 258);
    raw.SetLong("LASTACTIVE", 17);
    raw.Unlock();
  }
  {
    test::RawTable raw(dll, context, older + "TestSess", db::SessionFields, db::SessionTags);
    raw.Append();
    raw.SetLong("ID", 9999);
    raw.Unlock();
  }
  Restart(older);
  ASSERT_TRUE(progress->OpenSession(user, "C1"));
  EXPECT_EQ(progress->TrainingSessionId, 10000);
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_TRUE(TellsNotStored(told[0], "Your training session", "LASTACTIVE"));
  ASSERT_TRUE(assignments->GoToAssignment(user, "C1"));
  EXPECT_EQ(assignments->GetLastActive(), 17);
}

}  // namespace
}  // namespace kestrel::player
