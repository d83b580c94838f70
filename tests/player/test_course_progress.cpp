// The learner's progress in a course without windows, on real tables: the
// viewed marks stored as each one changes, however long the course, a
// second course in one run, and the training session's life.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineFixture.h"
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

  void OpenTables() {
    users = std::make_unique<db::TUser>(dll, context, dir);
    sessions = std::make_unique<db::TTestSession>(dll, context, dir);
    assignments = std::make_unique<db::TAssignment>(dll, context, dir);
    progress = std::make_unique<TCourseProgress>();
    progress->Tables = {assignments.get(), sessions.get(), users.get()};
  }

  // The program ends without its shut-down and starts again.
  void Restart() {
    progress.reset();
    assignments.reset();
    sessions.reset();
    users.reset();
    OpenTables();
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
};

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

}  // namespace
}  // namespace kestrel::player
