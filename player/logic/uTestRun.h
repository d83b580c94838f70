// The test run: a course's practice test as the learner takes it, without
// any window. It builds the question list (in the test's order or shuffled),
// resumes a test kept by an earlier run, takes a retake of the same test,
// records and scores the answers, moves between the questions, and stores
// the answers block (AnswersBlock.h) and a closed-book test's scores.
//
// The test screens of the main window hold the controls and call in here;
// the main window's test fields (TForm1::QuestionList and its neighbours)
// are this object's fields.
//
// Stored state: a test session's answers block is written whenever an
// answer is recorded (kept at the question the learner is on, so that an
// ended program resumes there), and for good when the test is finished or
// left.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "logic/uWriteNotice.h"

namespace kestrel::db {
class TAssignment;
class TCourses;
class TTestSession;
class TTesting;
}  // namespace kestrel::db

namespace kestrel::player {

// One question of the loaded test, or one challenge of the movie page, with
// the learner's answer state. The four flags hold 0 or 255; any non-zero
// value counts as set.
class QuestionAnswer {
 public:
  int32_t Num = 0;
  int32_t QuestionId = 0;
  std::string ProdId;
  uint8_t Seen = 0;
  uint8_t Answered = 0;
  uint8_t Marked = 0;
  uint8_t Correct = 0;
  int32_t Given = 0;
  int32_t NumAnswer = 0;
  int32_t Key = 0;
  int32_t QuestionType = 0;
  std::string Title;
  std::string Question;
  std::string Graphic;
};

// The table objects a test run reads and writes; the main window owns them.
struct TestRunTables {
  db::TAssignment *Assignment = nullptr;
  db::TCourses *Courses = nullptr;
  db::TTestSession *TestSession = nullptr;
  db::TTesting *Testing = nullptr;
};

class TTestRun {
 public:
  TestRunTables Tables;

  bool ClosedBook = false;
  // The question list holds the test being taken in this run.
  bool TestInProgress = false;
  // The learner chose to keep the unfinished test for later.
  bool KeepTest = false;
  // The question on screen, from 0.
  int32_t QuestionIndex = 0;
  // The test's questions in the order the learner is given them. Records
  // are reused when the same test is taken again.
  std::vector<std::unique_ptr<QuestionAnswer>> QuestionList;
  // The session the test was last started in; its answers go to this row
  // and no other. 0 when none was started.
  int32_t TestSessionId = 0;
  // A closed-book test's time limit, "h:m".
  std::string TimeLimit;
  // The course's test, as course selection found it; the scores go to the
  // learner's assignment to it.
  std::string TestId;

  // ---- Rules ------------------------------------------------------------------

  // List := a random order of 1..N in which N always comes last.
  static void ShuffleOrder(std::vector<int32_t> &List, int32_t N);
  // The key of a question as its answers are compared with it: "TRUE" gives
  // 0 for a true/false question (anything else 1), a simulation 0, other
  // types the key's decimal number; a key that is no number gives one no
  // answer matches.
  static int32_t KeyFor(int32_t QuestionType, const std::string &TrimmedKey);
  // Not answered, or a multiple-choice question with no choice given.
  static bool IsIncomplete(const QuestionAnswer &Q);
  // The text the item review shows for a question's answer.
  static std::string ReviewAnswerText(const QuestionAnswer &Q);
  // "h:m" of a closed-book test of Count questions: 2 minutes a question,
  // at most 90.
  static std::string TimeLimitFor(int32_t Count);

  // ---- Starting --------------------------------------------------------------

  // Makes the learner's assignment to the course's test current; false when
  // there is none.
  bool FindAssignment(int32_t UserId, const std::string &CourseId);

  // Whether the learner's last test session holds a test kept to be
  // resumed (the Test button then goes straight to the test screen).
  enum class StoredTest { NotAssigned, None, Kept };
  StoredTest FindStoredTest(int32_t UserId, const std::string &CourseId);

  // What loading the question list met, for the screen to report.
  struct LoadReport {
    bool TestNotOpen = false;    // no test is open: nothing to build from
    bool NotAssigned = false;    // no assignment to the course's test: nothing loaded
    bool SavedTestGone = false;  // a kept test none of whose questions the test still has
    bool Resumed = false;        // the kept test of an earlier run was loaded
  };
  // Unless a test is in progress: resumes the test the learner kept in an
  // earlier run, else builds the open test's list afresh, or, when the list
  // already holds this test, clears its answers for a retake. Random:
  // shuffled. The question event of the test is never fired here.
  LoadReport Load(int32_t UserId, const std::string &CourseId, bool Random);

  // Starts a new test session for the loaded list (closed book: type 2, else
  // 1) and sets the time limit. The session becomes the learner's last
  // active one when it first holds the answers: until then the assignment
  // names the session it named (a kept test being resumed is found there).
  // A session the disk did not take is tried again at the next store. False,
  // and no session, when the learner has no assignment to the course's test.
  bool StartSession(int32_t UserId, const std::string &CourseId);

  // ---- Answering ---------------------------------------------------------------

  int32_t Count() const { return static_cast<int32_t>(QuestionList.size()); }
  QuestionAnswer &Current() { return *QuestionList[static_cast<size_t>(QuestionIndex)]; }
  int32_t RightCount() const;

  // What the learner is shown after an answer: nothing, or the right or the
  // wrong picture (an answered question of an open-book test).
  enum class Feedback { None, Right, Wrong };
  // Reads the answer of the question on screen (the test's current
  // question) from its answer rows, Checked(row) telling whether row `row`
  // (from 0) is checked, and scores it. Clearing every box of a
  // multiple-choice question leaves its earlier answer standing.
  Feedback RecordAnswer(const std::function<bool(int32_t Row)> &Checked);
  // The testing control's verdict on the simulation question on screen;
  // RecordAnswer then scores it.
  void RecordSimulation(bool Right);
  void SetMarked(bool Marked);

  // Moves on after an answer was recorded. IncompleteOnly: to the next
  // incomplete question. True when there is none left: the index stays on
  // the last question and the item review follows.
  bool Next(bool IncompleteOnly);
  // Moves back: to the previous question, or with IncompleteOnly to the
  // nearest earlier incomplete one.
  void Previous(bool IncompleteOnly);
  // The first incomplete question from `From` on; -1 when there is none.
  int32_t FirstIncomplete(int32_t From = 0) const;
  // An incomplete question comes before the current one.
  bool EarlierIncomplete() const;

  // ---- Storing ------------------------------------------------------------------

  // Tell of answers, scores and test sessions that could not be stored.
  TWriteNotice AnswersNotice;
  TWriteNotice ScoreNotice;

  // The answers so far to the test's session, as kept at the current
  // question; false (told through AnswersNotice) when they could not be
  // stored.
  bool Commit();
  // The answers block to the test's session: finished (Index -1), or kept
  // at question Index; then, for a closed-book test, the percentage as the
  // last score of the learner's assignment to TestId and, when higher, as
  // the best. False when any of it could not be stored (told through the
  // notices).
  bool Save(int32_t UserId, int32_t Index, bool Finished);
  // The learner gives the test up to take it anew: its stored block is
  // marked finished (no later run resumes it), the scores stay as they are.
  void Abandon();
  // At the end of the run: a test in progress is stored kept at its
  // question when the learner kept it (or Keep says so), else finished; a
  // test finished already stays finished. False when it could not all be
  // stored (told through the notices).
  bool End(int32_t UserId, bool Keep);

 private:
  bool WriteBlock(int32_t Index, bool Finished);
  // The test's session row made current: added and given the test's type
  // and size when that was not stored yet.
  db::WriteResult OpenSessionRow();
  // The test's assignment names the test's session as its last active one.
  db::WriteResult NameSession();
  bool ResumeKeptTest(std::string &Bytes, bool &Gone);
  void BuildFromTest(bool Random);
  void ResetForRetake(bool Random);
  void Reorder(bool Random);
  std::string TestIdOf(const std::string &CourseId);
  // The test of the list's records is the open one.
  bool HoldsOpenTest() const;
  std::unique_ptr<QuestionAnswer> RecordOfCurrentQuestion() const;
  // The test was stored finished (the score report) since it was started.
  bool finishedStored_ = false;
  // The assignment the test's session belongs to (0: none, nothing is
  // stored); whether the session row holds the test's type and size, and
  // whether the assignment names it.
  int32_t sessionAssignment_ = 0;
  bool sessionStarted_ = false;
  bool sessionNamed_ = false;
};

// The file of a question of the open test (a simulation or an exhibit
// picture), DatabaseDir + the test's folder + Graphic, for a question that
// is the test's current one. A file already there is used unchanged, never
// compared or rewritten; a missing one is written from the question's
// stored block under a temporary name that then takes the file's name only
// while that is free, so no half-written file is ever shown and one that
// another player wrote meanwhile stays. A block that cannot be read (none
// stored, damaged, cut short) makes no file. Graphic must be a plain file
// name and the test's folder must stay inside the data folder.
struct QuestionFileResult {
  std::string File;   // the path as the controls take it; empty when there is none
  std::string Error;  // why there is none, or why writing it failed
};
QuestionFileResult WriteQuestionFile(db::TTesting &Testing, const std::string &DatabaseDir,
                                     const std::string &Graphic);

}  // namespace kestrel::player
