#include "logic/uCourseProgress.h"

#include "uTAssignment.h"
#include "uTTestSession.h"
#include "uTUser.h"

namespace kestrel::player {

namespace {

// Session type and user status codes of a course being watched.
constexpr int32_t kTrainingSession = 20;
constexpr int32_t kLoggedOut = 0;
constexpr int32_t kInTraining = 2;

}  // namespace

bool TCourseProgress::OpenSession(int32_t UserId, const std::string &CourseId) {
  if (TrainingSessionId != 0) return true;
  if (!Tables.Assignment || !Tables.TestSession) return false;
  // No session on whatever row happens to be current: that would tie
  // another assignment to it.
  if (!Tables.Assignment->GoToAssignment(UserId, CourseId)) return false;
  const int32_t id = Tables.TestSession->AddTestSession(Tables.Assignment->GetAssignmentId());
  if (!SessionNotice.Note("Your training session", Tables.TestSession->LastWrite)) return true;
  TrainingSessionId = id;
  Tables.TestSession->StartTest(kTrainingSession, 0);
  if (!SessionNotice.Note("Your training session", Tables.TestSession->LastWrite)) return true;
  Tables.Assignment->SetLastActive(TrainingSessionId);
  SessionNotice.Note("Your training session", Tables.Assignment->LastWrite);
  return true;
}

void TCourseProgress::SetInTraining(int32_t UserId) {
  if (TrainingSessionId != 0 && Tables.User) Tables.User->SetStatus(UserId, kInTraining, TrainingSessionId);
}

bool TCourseProgress::LoadMarks(int32_t UserId, const std::string &CourseId, size_t Rows, size_t Challenges) {
  Bookmarks.clear();
  const bool assigned = Tables.Assignment && Tables.Assignment->GoToAssignment(UserId, CourseId);
  if (assigned) Bookmarks = Tables.Assignment->GetBookmarks();
  stored_ = Bookmarks;
  // Marks missing from the stored string (a shorter course, or a string cut
  // by older storage) count as not viewed.
  if (Bookmarks.size() < Rows + Challenges) Bookmarks.resize(Rows + Challenges, '\0');
  ListedUserId = UserId;
  ListedCourseId = CourseId;
  BookmarksLoaded = true;
  return assigned;
}

int32_t TCourseProgress::Viewed(size_t Position) const {
  return Position < Bookmarks.size() && Bookmarks[Position] != '\0' ? 1 : 0;
}

bool TCourseProgress::SetMark(size_t Position, int32_t Mark) {
  if (Bookmarks.size() <= Position) Bookmarks.resize(Position + 1, '\0');
  const char before = Bookmarks[Position];
  Bookmarks[Position] = static_cast<char>(Mark);
  if (Commit()) return true;
  // What is shown and kept is what is stored.
  Bookmarks[Position] = before;
  return false;
}

bool TCourseProgress::Commit() {
  if (!BookmarksLoaded || ListedCourseId.empty() || !Tables.Assignment) return true;
  if (Bookmarks == stored_ || !Tables.Assignment->GoToAssignment(ListedUserId, ListedCourseId)) return true;
  Tables.Assignment->SetBookmarks(Bookmarks);
  if (!MarksNotice.Note("Your viewed marks", Tables.Assignment->LastWrite)) return false;
  stored_ = Bookmarks;
  return true;
}

void TCourseProgress::EndSession() {
  if (TrainingSessionId != 0 && Tables.TestSession && Tables.TestSession->OpenTestSession(TrainingSessionId))
    Tables.TestSession->EndTest(0, "", "");
  TrainingSessionId = 0;
}

void TCourseProgress::LeaveCourse() {
  Commit();
  EndSession();
  Bookmarks.clear();
  BookmarksLoaded = false;
  ListedCourseId.clear();
}

void TCourseProgress::End(int32_t UserId, const std::string &CourseId) {
  if (BookmarksLoaded) {
    if (ListedCourseId.empty()) {
      ListedUserId = UserId;
      ListedCourseId = CourseId;
    }
    Commit();
  }
  if (TrainingSessionId != 0 && Tables.User) Tables.User->SetStatus(UserId, kLoggedOut, TrainingSessionId);
  EndSession();
}

}  // namespace kestrel::player
