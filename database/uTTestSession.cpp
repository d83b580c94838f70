/*
 * Keeps rows of the TestSess table, one per session: its id, the assignment it belongs to, a type
 * flag, a date, start and end times as fractions of a day, question counts and two memos. The
 * constructor binds engine entries, opens or creates the table and looks up field and tag handles
 * by name. After that, every method acts on whichever row is current. A caller first makes a row
 * current with AddTestSession or OpenTestSession, then StartTest and EndTest write into it. Each
 * write sits between BeginWrite and EndWrite, and its outcome is kept in LastWrite.
 */
#include "uTTestSession.h"

#include <ctime>

#include "AnswersBlock.h"
#include "Messages.h"

namespace kestrel::db {

double LocalTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  const double seconds = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + now.tv_nsec / 1e9;
  return seconds / 86400.0;
}

TTestSession::TTestSession(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : Context(Context), Dll(DllHandle) {
  BindTableEntries(Dll, false);
  // The methods below call these through the KESTREL_ENTRY members of the same names.
  KESTREL_BIND(Dll, d4seekDouble);
  KESTREL_BIND(Dll, f4assignLong);
  KESTREL_BIND(Dll, f4memoAssign);
  KESTREL_BIND(Dll, f4memoAssignN);
  KESTREL_BIND(Dll, date4today);
  KESTREL_BIND(Dll, date4format);
  KESTREL_BIND(Dll, f4assignDouble);
  KESTREL_BIND(Dll, f4memoLen);

  Table = OpenOrCreate(Context, Path + "TestSess", SessionFields, SessionTags);
  // A bad table is only reported; construction goes on and the field and tag lookups below still
  // run.
  if (IsBadTable(Context, Table)) ShowMessage("bad");

  FId = d4field(Table, "ID");
  FAssignId = d4field(Table, "ASSIGNID");
  FTypeFlag = d4field(Table, "TYPEFLAG");
  FDate = d4field(Table, "DATE");
  FTimeStart = d4field(Table, "TIMESTART");
  FTimeEnd = d4field(Table, "TIMEEND");
  FQTaken = d4field(Table, "QTAKEN");
  FQRight = d4field(Table, "QRIGHT");
  FAnswers = d4field(Table, "ANSWERS");
  FHistory = d4field(Table, "HISTORY");
  TId = d4tag(Table, "ID");
  TAssignId = d4tag(Table, "ASSIGNID");
}

TTestSession::~TTestSession() {
  if (Table) d4close(Table);
  ReleaseOwnEngine(Context, Dll);
}

bool TTestSession::OpenTestSession(int32_t Id) {
  d4tagSelect(Table, TId);
  // Only an exact hit in the ID tag (result 0) counts as found.
  if (d4seekDouble(Table, Id) == 0) return true;
  // A failed seek stops on the next session; a caller that goes on must
  // neither resume nor end that one. Past the last row nothing is current.
  LeaveNoRow(Table);
  return false;
}

int32_t TTestSession::GetNextId() { return NextId(Table, TId, FId); }

int32_t TTestSession::AddTestSession(int32_t AssignId) {
  BeginWrite(Context);
  // The write bracket is closed even without a table, so LastWrite still holds an outcome.
  if (!Table) {
    LastWrite = EndWrite(Context, Table);
    return 0;  // nothing can be stored: "no session"
  }
  const int32_t id = GetNextId();
  // An id wider than the ID field would be cut when stored, so it is refused and recorded through
  // NoIdLeft instead.
  if (!FitsNumber(FId, id)) {
    LastWrite = NoIdLeft(FId, id);
    return 0;
  }
  d4appendBlank(Table);
  f4assignLong(FId, id);
  f4assignLong(FAssignId, AssignId);
  LastWrite = EndWrite(Context, Table);
  // The id is handed back only when EndWrite reports the row stored; otherwise 0, the same as no
  // session.
  return LastWrite.Stored() ? id : 0;
}

void TTestSession::StartTest(int32_t SessionType, int32_t QuestionsTaken) {
  BeginWrite(Context);
  f4assignLong(FTypeFlag, SessionType);
  AssignToday(date4today, FDate);
  // Start and end times come from the replaceable TimeOfDay member, not straight from the clock.
  f4assignDouble(FTimeStart, TimeOfDay());
  f4assignLong(FQTaken, QuestionsTaken);
  LastWrite = EndWrite(Context, Table);
}

void TTestSession::EndTest(int32_t QuestionsRight, const std::string &Answers, const std::string &History) {
  BeginWrite(Context);
  f4assignDouble(FTimeEnd, TimeOfDay());
  f4assignLong(FQRight, QuestionsRight);
  // The length is passed explicitly, so bytes after an embedded NUL are stored too.
  f4memoAssignN(FAnswers, Answers.data(), static_cast<uint32_t>(Answers.size()));
  f4memoAssignN(FHistory, History.data(), static_cast<uint32_t>(History.size()));
  LastWrite = EndWrite(Context, Table);
}

void TTestSession::SetHistory(const std::string &History) {
  BeginWrite(Context);
  f4memoAssignN(FHistory, History.data(), static_cast<uint32_t>(History.size()));
  LastWrite = EndWrite(Context, Table);
}

std::string TTestSession::GetDate() { return DateText(date4format, FDate); }

int32_t TTestSession::GetRight() { return f4long(FQRight); }
int32_t TTestSession::GetTaken() { return f4long(FQTaken); }
int32_t TTestSession::GetTestType() { return f4long(FTypeFlag); }
int32_t TTestSession::GetId() { return f4long(FId); }
int32_t TTestSession::GetAssignId() { return f4long(FAssignId); }

std::string TTestSession::GetAnswers() {
  std::string memo = MemoBytes(f4memoLen, FAnswers);
  // Bytes past the length that AnswersBlockLength reads from the block are dropped.
  memo.resize(AnswersBlockLength(memo));
  return memo;
}

std::string TTestSession::GetHistory() { return MemoBytes(f4memoLen, FHistory); }

void TTestSession::ListSessions(int32_t AssignId) {
  if (OnSessionListStart) OnSessionListStart();
  // The ASSIGNID tag stays selected afterwards; OpenTestSession selects ID again before seeking.
  d4tagSelect(Table, TAssignId);
  // PassKey starts from the seek result and goes on while the row's ASSIGNID equals AssignId; each
  // such row sends its ID to the item event.
  PassKey(
      Table, d4seekDouble(Table, AssignId), [&] { return f4long(FAssignId) == AssignId; },
      [&] {
        if (OnSessionListItem) OnSessionListItem(f4long(FId));
      });
  if (OnSessionListEnd) OnSessionListEnd();
}

}  // namespace kestrel::db
