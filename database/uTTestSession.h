// The sessions table: one row per training session and per test session,
// with a test's answers kept as an answers block (AnswersBlock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Codebase2.h"
#include "ListEvents.h"
#include "TSessionTable.h"

namespace kestrel::db {

// The time of day as a fraction of a day: 0 at midnight, 0.5 at noon.
double LocalTimeOfDay();

class TTestSession : private TableEntries, private SetupEntries {
 public:
  // Opens (or creates) Path + "TestSess".
  TTestSession(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  TTestSession(const TTestSession &) = delete;
  TTestSession &operator=(const TTestSession &) = delete;
  virtual ~TTestSession();

  // Makes session Id current; false when there is none, and then no session
  // is current (reads give blanks, writes change nothing).
  bool OpenTestSession(int32_t Id);
  // Appends a session of the assignment, makes it current and returns its
  // id; 0 when it could not be stored.
  int32_t AddTestSession(int32_t AssignId);
  // On the current session: its type, today's date, the start time and the
  // number of questions.
  void StartTest(int32_t SessionType, int32_t QuestionsTaken);
  // On the current session: the end time, the right answers, and the answers
  // block and history byte for byte.
  void EndTest(int32_t QuestionsRight, const std::string &Answers, const std::string &History);
  void SetHistory(const std::string &History);
  int32_t GetNextId();

  // Values of the current session.
  std::string GetDate();  // "MM/DD/CCYY"
  int32_t GetRight();
  int32_t GetTaken();
  int32_t GetTestType();
  int32_t GetId();
  int32_t GetAssignId();
  // The answers block, cut to the length its header gives; empty when the
  // memo is empty, too short or inconsistent with its header.
  std::string GetAnswers();
  std::string GetHistory();

  // Every session of the assignment, in ASSIGNID tag order.
  void ListSessions(int32_t AssignId);

  TIdListEvent OnSessionListItem;
  TListEvent OnSessionListStart;
  TListEvent OnSessionListEnd;

  // The clock that TIMESTART and TIMEEND are taken from (tests set their own).
  std::function<double()> TimeOfDay = LocalTimeOfDay;

  // The outcome of the last AddTestSession, StartTest, EndTest or SetHistory.
  WriteResult LastWrite;

 private:
  KESTREL_ENTRY(d4seekDouble);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4memoAssign);
  KESTREL_ENTRY(f4memoAssignN);
  KESTREL_ENTRY(date4today);
  KESTREL_ENTRY(date4format);
  KESTREL_ENTRY(f4assignDouble);
  KESTREL_ENTRY(f4memoLen);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;

  FieldHandle FId = nullptr, FAssignId = nullptr, FTypeFlag = nullptr, FDate = nullptr, FTimeStart = nullptr,
              FTimeEnd = nullptr, FQTaken = nullptr, FQRight = nullptr, FAnswers = nullptr, FHistory = nullptr;
  TagHandle TId = nullptr, TAssignId = nullptr;
};

}  // namespace kestrel::db
