/*
 * Implements the courses table over the engine's entry points. Both constructors end in OpenTable,
 * which binds the entries, opens or creates the table and resolves the field and tag handles; the
 * factory first loads an engine of its own. Lookups select the ID tag, seek, then compare the
 * trimmed id, and leave no row current on a miss. Writes run between BeginWrite and EndWrite and
 * leave their outcome in LastWrite, while refusals made before any write go to HasError and
 * ErrorText.
 */
#include "uTCourses.h"

#include <cstring>

#include "Messages.h"

namespace kestrel::db {

TCourses::TCourses(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : Context(Context), Dll(DllHandle) {
  OpenTable(Path, false);
}

std::unique_ptr<TCourses> TCourses::CreateWithEngine(bool Remote, const std::string &Server,
                                                     const std::string &Port, const std::string &Path, bool ReadOnly) {
  // Plain new, since std::make_unique cannot reach the private default constructor.
  std::unique_ptr<TCourses> c(new TCourses());
  // Set before the load, so an object returned after a failed load carries the flag too.
  c->OwnsEngine = true;
  OwnEngine engine = LoadOwnEngine(*c, Remote, Server, Port, Path, "Unable to load C4DStand.DLL",
                                   "Unable to Connect to Server : ", ReadOnly);
  c->Dll = engine.Dll;
  c->Context = engine.Context;
  // On a failed load no table is opened: Table and every handle stay null.
  if (!engine.ErrorText.empty()) {
    c->HasError = true;
    c->ErrorText = engine.ErrorText;
    return c;
  }
  c->OpenTable(engine.Folder, true);
  return c;
}

void TCourses::OpenTable(const std::string &Folder, bool ReportToFields) {
  BindTableEntries(Dll, false);
  KESTREL_BIND(Dll, d4delete);
  KESTREL_BIND(Dll, f4assignLong);
  KESTREL_BIND(Dll, f4memoAssign);
  KESTREL_BIND(Dll, f4assignInt);
  KESTREL_BIND(Dll, f4int);
  KESTREL_BIND(Dll, d4recCountDo);
  KESTREL_BIND(Dll, d4pack);
  KESTREL_BIND(Dll, d4memoCompress);

  bool created = false;
  Table = OpenOrCreate(Context, Folder + "Courses", CoursesFields, CoursesTags, &created);
  // Taken before the error check; only a table that was opened, not made, is moved to its last
  // course below.
  const bool existed = Table && !created;
  // An error with a table still open is noted, and binding goes on regardless.
  if (IsBadTable(Context, Table)) {
    if (ReportToFields) {
      HasError = true;
      ErrorText = "Unable to Create Database";
      // Nothing to bind without a table: construction stops here.
      if (!Table) return;
    } else {
      ShowMessage("bad");
    }
  }

  FId = d4field(Table, "ID");
  FParentId = d4field(Table, "PARENTID");
  FTestId = d4field(Table, "TESTID");
  FTitle = d4field(Table, "TITLE");
  FDescript = d4field(Table, "DESCRIPT");
  FNumCert = d4field(Table, "NUMCERT");
  FNumPages = d4field(Table, "NUMPAGES");
  FPath = d4field(Table, "PATH");
  FGenFile = d4field(Table, "GENFILE");
  FMovieType = d4field(Table, "MOVIETYPE");
  FLogonReq = d4field(Table, "LOGONREQ");
  FIntName = d4field(Table, "INTNAME");
  FIntClsName = d4field(Table, "INTCLSNAME");
  FIntDefPath = d4field(Table, "INTDEFPATH");
  TId = d4tag(Table, "ID");
  TParentId = d4tag(Table, "PARENTID");
  TTestId = d4tag(Table, "TESTID");

  if (existed) {
    // The ID tag makes d4bottom land on the last id in character order, not on the last row of the
    // file.
    d4tagSelect(Table, TId);
    d4bottom(Table);
  }
}

TCourses::~TCourses() {
  if (Table) d4close(Table);
  ReleaseOwnEngine(Context, Dll);
}

std::string TCourses::Trimmed(FieldHandle Field) { return TrimStored(f4str(Field)); }

bool TCourses::GoToCourseId(const std::string &Id) {
  d4tagSelect(Table, TId);
  // The engine matches a key longer than the tag by its first characters:
  // only the course whose id is the one given counts, trailing blanks aside.
  if (d4seek(Table, Id.c_str()) == 0 && Trimmed(FId) == TrimStored(Id)) return true;
  // A caller that reads on must not read another course.
  LeaveNoRow(Table);
  return false;
}

bool TCourses::Exists(const std::string &Id) { return GoToCourseId(Id); }

std::string TCourses::IdTooLong(const std::string &Id, FieldHandle Field, const char *What) {
  // f4str gives the field's text padded with blanks to full width, so its length is the field
  // width; Id loses only its trailing blanks, so "AB  " fits a 2-wide field.
  const size_t width = std::strlen(f4str(Field));
  if (TrimStored(Id).size() <= width) return {};
  return std::string(What) + " \"" + Id + "\" is longer than the " + std::to_string(width) + " characters it may have";
}

std::string TCourses::CourseIdFault(const std::string &Id) { return IdTooLong(Id, FId, "The course id"); }

std::string TCourses::AddCourse(const std::string &Id, const std::string &Title, const std::string &TestId,
                                const std::string &ParentId, const std::string &Path, const std::string &GenFile,
                                int32_t NumCert, int32_t MovieType, int32_t LogonReq) {
  // Cleared first, so a refusal below never reports an earlier write's outcome.
  LastWrite = {};
  if (!Table) {
    LastWrite = EndWrite(Context, Table);
    return "0";
  }
  // An id the field would cut could land on, or be taken for, another
  // course or test.
  std::string tooLong = CourseIdFault(Id);
  if (tooLong.empty()) tooLong = IdTooLong(TestId, FTestId, "The test id");
  if (tooLong.empty()) tooLong = IdTooLong(ParentId, FParentId, "The parent id");
  if (!tooLong.empty()) {
    HasError = true;
    ErrorText = tooLong + "; the course was not added.";
    LastWrite = {r4field, tooLong};
    return "0";
  }
  // A duplicate is told only through HasError and ErrorText; LastWrite stays clear.
  if (Exists(Id)) {
    HasError = true;
    ErrorText = "Course With Id " + Id + ", Already Exists.";
    return "0";
  }
  BeginWrite(Context);
  // The appended row becomes current, so the assignments below fill it before EndWrite commits.
  d4appendBlank(Table);
  f4assign(FId, Id.c_str());
  f4memoAssign(FTitle, Title.c_str());
  f4assign(FTestId, TestId.c_str());
  f4assign(FParentId, ParentId.c_str());
  f4memoAssign(FPath, Path.c_str());
  f4assign(FGenFile, GenFile.c_str());
  f4assignLong(FNumCert, NumCert);
  f4assignLong(FMovieType, MovieType);
  f4assignLong(FLogonReq, LogonReq);
  LastWrite = EndWrite(Context, Table);
  return LastWrite.Stored() ? Id : "0";
}

std::string TCourses::GetNextId() {
  // When d4top returns 3, the answer is "1" with no look at the ID tag.
  if (d4top(Table) == 3) return "1";
  d4tagSelect(Table, TId);
  d4bottom(Table);
  // The last id in character order need not be the largest number ("9"
  // after "10"), and need not be a number at all: step on past any id that
  // is taken.
  const std::string last = Trimmed(FId);
  int64_t n = 0;
  // Up to 18 digits always fit the int64_t that std::stoll gives. For example, with last "10", n
  // is 10 and "11" is tried first; with last "A7", n stays 0, so "1", "2" and on are tried until
  // one is free.
  bool digits = !last.empty() && last.size() <= 18;
  for (char c : last) digits = digits && c >= '0' && c <= '9';
  if (digits) n = std::stoll(last);
  std::string next;
  do next = std::to_string(++n);
  while (Exists(next));
  // Exists moved the current row or left none, so the last course in id order is made current
  // again.
  d4tagSelect(Table, TId);
  d4bottom(Table);
  ShowMessage(next);
  return next;
}

std::string TCourses::GetId() { return Trimmed(FId); }
std::string TCourses::GetTitle() { return TrimStored(f4memoStr(FTitle)); }
std::string TCourses::GetPath() { return TrimStored(f4memoStr(FPath)); }
std::string TCourses::GetTestId() { return Trimmed(FTestId); }
std::string TCourses::GetGenFile() { return Trimmed(FGenFile); }
std::string TCourses::GetIntClsName() { return f4memoStr(FIntClsName); }
std::string TCourses::GetIntDefPath() { return f4memoStr(FIntDefPath); }
std::string TCourses::GetIntName() { return f4memoStr(FIntName); }

int32_t TCourses::GetNumCert() { return f4long(FNumCert); }
std::string TCourses::GetParentId() { return Trimmed(FParentId); }
int32_t TCourses::GetLogonReq() { return f4int(FLogonReq); }

void TCourses::SetMemo(FieldHandle Field, const std::string &Text) {
  BeginWrite(Context);
  f4memoAssign(Field, Text.c_str());
  LastWrite = EndWrite(Context, Table);
}

void TCourses::SetIntName(const std::string &Name) { SetMemo(FIntName, Name); }
void TCourses::SetIntClsName(const std::string &Name) { SetMemo(FIntClsName, Name); }
void TCourses::SetIntDefPath(const std::string &Path) { SetMemo(FIntDefPath, Path); }

void TCourses::ListCourseTitles() {
  if (OnCourseListStart) OnCourseListStart();
  d4tagSelect(Table, TId);
  PassAll(Table, [this] {
    if (!OnCourseListItem) return;
    const std::string title = GetTitle(), id = GetId(), parent = Trimmed(FParentId);
    OnCourseListItem(title, id, parent);
  });
  if (OnCourseListEnd) OnCourseListEnd();
}

int32_t TCourses::GetNumCourses() { return d4recCountDo(Table); }

void TCourses::GoToCourseByIndex(int32_t Index) {
  // Record order, not a tag: Index counts rows as the file holds them, so Index 2 skips from the
  // first row to the third.
  d4tagSelect(Table, nullptr);
  d4top(Table);
  if (Index != 0) d4skip(Table, Index);
}

void TCourses::RemoveCourse(const std::string &Id) {
  LastWrite = {};
  if (!GoToCourseId(Id)) return;
  BeginWrite(Context);
  d4delete(Table);
  LastWrite = EndWrite(Context, Table);
  // GoToCourseId left the ID tag selected, so this makes the first course in id order current.
  d4top(Table);
}

void TCourses::PackDatabases() {
  BeginWrite(Context);
  // Both steps run even when the pack fails, and the pack's error code wins over the
  // compression's.
  const int32_t packed = d4pack(Table);
  const int32_t compressed = d4memoCompress(Table);
  LastWrite = {};
  if (packed < 0 || compressed < 0) {
    LastWrite.Code = packed < 0 ? packed : compressed;
    // The entry is checked before it is called; with no text the code alone is given, so a code of
    // -1 gives "error -1".
    if (code4errorText) LastWrite.Reason = code4errorText(Context);
    if (LastWrite.Reason.empty()) LastWrite.Reason = "error " + std::to_string(LastWrite.Code);
  }
  TakeErrorCode(Context);
  d4top(Table);
}

}  // namespace kestrel::db
