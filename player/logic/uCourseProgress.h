// The learner's progress in a course, without any window: the viewed marks
// (one character per row of the course directory, then one per challenge;
// #1 viewed or done, #0 not) and the training session in which the course
// is watched. Loaded when the movie page is first entered, changed as
// buttons finish and challenges are done, and written to the learner's
// course assignment at each change, so that an ended program loses none.
//
// The main window's fields Bookmarks, BookmarksLoaded and
// TrainingSessionId are this object's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "logic/uWriteNotice.h"

namespace kestrel::db {
class TAssignment;
class TTestSession;
class TUser;
}  // namespace kestrel::db

namespace kestrel::player {

// The table objects the progress reads and writes; the main window owns
// them.
struct CourseProgressTables {
  db::TAssignment *Assignment = nullptr;
  db::TTestSession *TestSession = nullptr;
  db::TUser *User = nullptr;
};

class TCourseProgress {
 public:
  CourseProgressTables Tables;

  // The viewed marks of ListedCourseId.
  std::string Bookmarks;
  bool BookmarksLoaded = false;
  // The run's training session; 0 until one is opened.
  int32_t TrainingSessionId = 0;
  // The learner and the course the marks and the session belong to.
  int32_t ListedUserId = 0;
  std::string ListedCourseId;

  // Opens the training session of the learner's course assignment, unless
  // one is open: a new session of type training, made the assignment's
  // last active one. False when the learner has no assignment to the
  // course (no session is opened then).
  bool OpenSession(int32_t UserId, const std::string &CourseId);
  // Stores the learner's status (0 logged out, 1 logged in, 2 in training,
  // 3 in a test) with the run's training session; false when it could not
  // be stored, and StatusNotice has told the learner.
  bool SetStatus(int32_t UserId, int32_t Status);
  // The learner's status while the course is watched (in training), once a
  // session is open.
  void SetInTraining(int32_t UserId);

  // Loads the marks of the learner's course assignment, completed with #0
  // up to Rows directory rows and Challenges challenges (a longer string
  // keeps its extra characters). False when the learner has no assignment
  // to the course; the marks are then all #0.
  bool LoadMarks(int32_t UserId, const std::string &CourseId, size_t Rows, size_t Challenges);
  // Character Position (from 0) as a mark: any character but #0 is viewed.
  int32_t Viewed(size_t Position) const;
  // Sets character Position to Mark (0 or 1), growing the string with #0,
  // and writes the marks at once. False when they could not be written:
  // the mark is then as it was, and MarksNotice has told the learner.
  bool SetMark(size_t Position, int32_t Mark);
  // Writes the marks to the assignment of the course they belong to; false
  // (told through MarksNotice) when that failed or there is no such
  // assignment.
  bool Commit();

  // Tell of marks, of a training session (opened or ended) and of a status
  // that could not be stored.
  TWriteNotice MarksNotice;
  TWriteNotice SessionNotice;
  TWriteNotice StatusNotice;

  // Another course was chosen: the marks of the course watched so far are
  // written, its session is ended, and nothing is loaded any more. Writes
  // that fail are told through their notices.
  void LeaveCourse();
  // The end of the run: the marks are written, and the training session,
  // when one was opened, is ended with the learner logged out (each told
  // through its notice when it could not be stored). CourseId is where
  // marks go that were never loaded for a course of their own.
  void End(int32_t UserId, const std::string &CourseId);

 private:
  void EndSession();
  // The marks as the assignment holds them: a commit of the same marks
  // writes nothing.
  std::string stored_;
};

}  // namespace kestrel::player
