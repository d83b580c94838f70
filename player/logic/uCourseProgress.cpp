#include "logic/uCourseProgress.h"

#include "uTAssignment.h"
#include "uTTestSession.h"
#include "uTUser.h"

namespace kestrel::player {

namespace {

// The training session's type, and the learner's status codes.
constexpr int32_t kTrainingSession = 20;
constexpr int32_t kLoggedOut = 0;
constexpr int32_t kLoggedIn = 1;
constexpr int32_t kInTraining = 2;
constexpr int32_t kInATest = 3;

// What a status that could not be stored is told as.
std::string StatusText(int32_t Status) {
  switch (Status) {
    case kLoggedOut: return "Your logout";
    case kLoggedIn: return "Your login";
    case kInTraining: return "Your status in training";
    case kInATest: return "Your status in a test";
    default: return "Your status";
  }
}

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

bool TCourseProgress::SetStatus(int32_t UserId, int32_t Status) {
  if (!Tables.User) return true;
  Tables.User->SetStatus(UserId, Status, TrainingSessionId);
  return StatusNotice.Note(StatusText(Status), Tables.User->LastWrite);
}

void TCourseProgress::SetInTraining(int32_t UserId) {
  if (TrainingSessionId != 0) SetStatus(UserId, kInTraining);
}

bool TCourseProgress::LoadMarks(int32_t UserId, const std::string &CourseId, size_t Rows, size_t Challenges) {
  Bookmarks.clear();
  const bool assigned = Tables.Assignment && Tables.Assignment->GoToAssignment(UserId, CourseId);
  if (assigned) Bookmarks = Tables.Assignment->GetBookmarks();
  stored_ = Bookmarks;
  // Marks missing from the stored string (a shorter course, or a string cut
  // by older storage) count as not viewed.
  if (Bookmarks.size() < Rows + Challenges) Bookmarks.resize(Rows + Challenges, '\0');
  // Without an assignment there is nowhere to store them: only a mark the
  // learner sets is tried (and refused), never the marks as loaded.
  if (!assigned) stored_ = Bookmarks;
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
  if (Bookmarks == stored_) return true;
  // Marks with no assignment to hold them are not kept.
  if (!Tables.Assignment->GoToAssignment(ListedUserId, ListedCourseId))
    return MarksNotice.Note("Your viewed marks", {r4entry, "you are not assigned to the course"});
  Tables.Assignment->SetBookmarks(Bookmarks);
  if (!MarksNotice.Note("Your viewed marks", Tables.Assignment->LastWrite)) return false;
  stored_ = Bookmarks;
  return true;
}

void TCourseProgress::EndSession() {
  if (TrainingSessionId != 0 && Tables.TestSession && Tables.TestSession->OpenTestSession(TrainingSessionId)) {
    Tables.TestSession->EndTest(0, "", "");
    SessionNotice.Note("Your training session", Tables.TestSession->LastWrite);
  }
  // Ended or not, it is no longer the run's session: the next course opens
  // one of its own.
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
  if (TrainingSessionId != 0) SetStatus(UserId, kLoggedOut);
  EndSession();
}

}  // namespace kestrel::player
