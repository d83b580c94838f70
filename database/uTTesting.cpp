/*
 * Manages a catalogue of tests (gtest) and of their parents (ptest) below a data folder. While a
 * test is open, it also manages that test's question table and answer-choice table, whose name is
 * the question table's with "X" appended. OpenTables looks up every handle and sets Usable, which
 * guards catalogue work; IsOpen guards question work. OpenTest seeks the catalogue row, opens both
 * question tables and caches the row in OpenInfo, while moving to a question copies it into
 * QuestionInfo. Authoring writes to whatever rows are current, so CatalogueOnOpenTest and
 * OnCurrentQuestion check those rows first.
 */
#include "uTTesting.h"

#include "GraphicDataBlock.h"
#include "CaseFold.h"
#include "Messages.h"

namespace kestrel::db {

namespace {

constexpr const char *OldLayoutText =
    "this is an old database file that doesn't have time and NumQ, please Close this app and contact Dorvel!";

// Both slash kinds split a path, so every check here treats them alike.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A table file as the engine names it below the data folder, folded for
// comparison the way the path layer matches names: the folders without
// empty or "." parts, and the base name without a ".dbf" the caller may have
// written (the memo and index beside it share that base name).
struct TableKey {
  std::string Folder;
  std::string Name;
  // Both members are already folded, so equality ignores case.
  bool operator==(const TableKey &) const = default;
};

// Each byte goes through FoldAscii, so names that differ only in case fold to the same text.
std::string Folded(std::string_view Text) {
  std::string out(Text);
  for (char &c : out) c = FoldAscii(c);
  return out;
}

// Each part before a separator adds "part/" to Folder unless it is empty or "."; the last part
// becomes Name. For example "Sub//./Q1.DBF" gives Folder "sub/" and Name "q1".
TableKey KeyOf(const std::string &Relative) {
  // The engine takes the name as a C string: it ends at the first NUL.
  const std::string name(Relative.c_str());
  TableKey key;
  size_t start = 0;
  // The loop runs while start is at most the size, so a trailing separator makes an empty last
  // part and thus an empty Name.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string part = Folded(std::string_view(name).substr(start, end - start));
    if (end == name.size()) {
      key.Name = part;
    } else if (!part.empty() && part != ".") {
      key.Folder += part + "/";
    }
    start = end + 1;
  }
  // The ".dbf" ending is stripped after folding, so ".DBF" is removed too.
  if (key.Name.size() >= 4 && key.Name.compare(key.Name.size() - 4, 4, ".dbf") == 0) key.Name.resize(key.Name.size() - 4);
  return key;
}

// The data folder's own tables (lower case), and those every course folder
// holds.
constexpr std::string_view DataFolderTables[] = {"users", "courses", "assign", "testsess", "gtest", "ptest"};
constexpr std::string_view CourseFolderTables[] = {"index", "glossary"};

// An empty name is always reserved. Course-folder names are reserved in any folder, data-folder
// names only at the top level: "sub/users" passes, while "users" and "sub/index" do not.
bool IsReservedTable(const TableKey &Key) {
  if (Key.Name.empty()) return true;
  for (std::string_view n : CourseFolderTables)
    if (Key.Name == n) return true;
  if (!Key.Folder.empty()) return false;
  for (std::string_view n : DataFolderTables)
    if (Key.Name == n) return true;
  return false;
}

}  // namespace

// Refuses a leading separator, any colon and any part that is exactly ".."; parts such as "..x" or
// "." pass, and an empty string passes.
bool IsContainedPath(const std::string &Relative) {
  if (!Relative.empty() && IsSeparator(Relative[0])) return false;
  if (Relative.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= Relative.size()) {
    size_t end = start;
    while (end < Relative.size() && !IsSeparator(Relative[end])) ++end;
    // The count end - start limits the comparison to this one part, so only a whole ".." part
    // fails.
    if (Relative.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Construction

TTesting::TTesting(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : BasePath(Path), Context(Context), Dll(DllHandle) {
  // With false, a missing table is not recorded in HasError or ErrorText, and the old-layout text
  // is shown as a message instead.
  OpenTables(false);
}

// On a load or connect failure the object is still returned, with HasError and ErrorText set and
// no tables opened, so callers check HasError.
std::unique_ptr<TTesting> TTesting::CreateWithEngine(bool Remote, const std::string &Server,
                                                     const std::string &Port, const std::string &Path, bool ReadOnly) {
  std::unique_ptr<TTesting> t(new TTesting());
  t->OwnsEngine = true;
  OwnEngine engine = LoadOwnEngine(*t, Remote, Server, Port, Path, "Unable to load C4DSTAND.DLL",
                                   "Unable to Connect to Server :", ReadOnly);
  t->Dll = engine.Dll;
  t->Context = engine.Context;
  if (!engine.ErrorText.empty()) {
    t->HasError = true;
    t->ErrorText = engine.ErrorText;
    return t;
  }
  t->IsOpen = false;
  // Tables are opened below the folder the engine reports, not below Path.
  t->BasePath = engine.Folder;
  t->OpenTables(true);
  return t;
}

// ReportToFields decides whether failures go into HasError and ErrorText; when it is false, a
// table that cannot be made is passed over silently.
void TTesting::OpenTables(bool ReportToFields) {
  BindTableEntries(Dll, false);
  KESTREL_BIND(Dll, f4memoAssign);
  KESTREL_BIND(Dll, f4assignLong);
  KESTREL_BIND(Dll, f4assignInt);
  KESTREL_BIND(Dll, d4seekDouble);
  KESTREL_BIND(Dll, f4int);
  KESTREL_BIND(Dll, f4assignDouble);
  KESTREL_BIND(Dll, d4delete);
  KESTREL_BIND(Dll, f4memoAssignN);
  KESTREL_BIND(Dll, d4pack);
  KESTREL_BIND(Dll, d4memoCompress);
  KESTREL_BIND(Dll, d4zap);
  KESTREL_BIND(Dll, f4memoLen);

  // Each table is created with its field and tag lists when it does not exist.
  Table = OpenOrCreate(Context, BasePath + "gtest.dbf", GlobalTestFields, GlobalTestTags);
  ParentTable = OpenOrCreate(Context, BasePath + "ptest.dbf", ParentTestFields, ParentTestTags);
  // A folder where neither can be made leaves nothing to work on.
  if (!Table || !ParentTable) {
    if (ReportToFields) {
      HasError = true;
      ErrorText = "Unable to Create Database";
    }
    return;
  }

  FPId = d4field(ParentTable, "Id");
  FPTitle = d4field(ParentTable, "Title");
  FPDescrip = d4field(ParentTable, "Descrip");
  FPNum = d4field(ParentTable, "Num");
  FPTime = d4field(ParentTable, "Time");
  // A parent table without TIME returns here, before NumQ, the tags, the catalogue fields and
  // Usable are set.
  if (!FPTime) {
    // Older parent tables lack TIME and NUMQ; they are left as they are.
    if (ReportToFields) {
      HasError = true;
      ErrorText = OldLayoutText;
    } else {
      ShowMessage(OldLayoutText);
    }
    return;
  }
  FPNumQ = d4field(ParentTable, "NumQ");
  TPId = d4tag(ParentTable, "ID");

  FProdId = d4field(Table, "PRODID");
  FPath = d4field(Table, "PATH");
  FTableName = d4field(Table, "TABLENAME");
  FTitle = d4field(Table, "TITLE");
  FNumTestQ = d4field(Table, "NUMTESTQ");
  FNextId = d4field(Table, "NEXTID");
  FGraphic = d4field(Table, "GRAPHIC");
  FGraphicDT = d4field(Table, "GRAPHICDT");
  FDescrip = d4field(Table, "DESCRIP");
  FParent = d4field(Table, "PARENT");
  TProdId = d4tag(Table, "PRODID");
  TParent = d4tag(Table, "PARENT");

  // Tables from elsewhere may lack a field or tag; an object missing any
  // stays unusable rather than handing the engine a nil handle later.
  Usable = FPId && FPTitle && FPDescrip && FPNum && FPNumQ && TPId && FProdId && FPath && FTableName && FTitle &&
           FNumTestQ && FNextId && FGraphic && FGraphicDT && FDescrip && FParent && TProdId && TParent;
}

// The question tables are closed first, then the catalogue and parent tables, and the engine is
// released last.
TTesting::~TTesting() {
  CloseQuestionTables();
  if (Table) d4close(Table);
  if (ParentTable) d4close(ParentTable);
  ReleaseOwnEngine(Context, Dll);
}

// ---------------------------------------------------------------------------
// Helpers

std::string TTesting::MemoText(FieldHandle Field) {
  // A null memo pointer reads as an empty string.
  const char *text = f4memoStr(Field);
  return text ? std::string(text) : std::string();
}

// A successful d4seek alone is not a match: the stored key field, trimmed, must equal the trimmed
// key.
bool TTesting::SeekText(TableHandle T, FieldHandle KeyField, const std::string &Key) {
  if (d4seek(T, Key.c_str()) != 0) return false;
  return TrimStored(f4str(KeyField)) == TrimStored(Key);
}

// Other seeks on the catalogue move its current row, so this checks that the row is still the open
// test's.
bool TTesting::CatalogueOnOpenTest() {
  return IsOpen && TrimStored(f4str(FProdId)) == TrimStored(OpenProdId);
}

// Compares the question table's current ID with the question last loaded into QuestionInfo.
bool TTesting::OnCurrentQuestion() {
  return IsOpen && f4long(FQId) == QuestionInfo.Id;
}

// Checks that the new id, the next id after it, the raised count and Num all fit their fields. The
// first failure sets HasError and ErrorText; for example, NewId 999 with a NEXTID field that
// cannot hold 1000 names 998 as the last id.
bool TTesting::TakesQuestion(int32_t NewId, int32_t Num) {
  const std::string test = TrimStored(OpenProdId);
  // The count is computed in 64 bits, so adding 1 cannot overflow int32.
  const int64_t count = int64_t(f4long(FNumTestQ)) + 1;
  std::string fault;
  // A counter that reads back as asterisks (or 0) was cut by an earlier
  // write; the ids from 1 on are taken already.
  if (NewId < 1)
    fault = "its next question id reads " + std::string(TrimStored(f4str(FNextId))) + ", which is no id";
  else if (!FitsNumber(FNextId, int64_t(NewId) + 1) || !FitsNumber(FQId, NewId))
    fault = "it has handed out every question id its fields can hold (the last was " + std::to_string(NewId - 1) + ")";
  else if (!FitsNumber(FNumTestQ, count))
    fault = "its question count cannot grow past " + std::to_string(count - 1);
  else if (!FitsNumber(FQNum, Num))
    fault = "the question number " + std::to_string(Num) + " does not fit its field";
  if (fault.empty()) return true;
  HasError = true;
  ErrorText = "No question was added to test " + test + ": " + fault + ".";
  return false;
}

// Selects the NUM tag and needs an exact hit; the found question stays current.
bool TTesting::FindQuestion(int32_t Num) {
  d4tagSelect(QuestionTable, TQNum);
  return d4seekDouble(QuestionTable, Num) == 0;
}

// Walks the choices of QuestionId in ID-tag order and stops on the one whose INDEX equals Index,
// leaving it current; returns false when none matches.
bool TTesting::FindChoice(int32_t QuestionId, int32_t Index) {
  d4tagSelect(AnswerTable, TAId);
  bool found = false;
  PassKey(
      AnswerTable, d4seekDouble(AnswerTable, QuestionId), [&] { return f4long(FAId) == QuestionId; },
      [&] {
        found = f4long(FAIndex) == Index;
        return !found;  // the pass stops on the choice found
      });
  return found;
}

// Every handle is nulled, so later checks see the tables as closed and no stale handle reaches the
// engine.
void TTesting::CloseQuestionTables() {
  if (QuestionTable) d4close(QuestionTable);
  if (AnswerTable) d4close(AnswerTable);
  QuestionTable = nullptr;
  AnswerTable = nullptr;
  FQNum = FQId = FQType = FQTitle = FQQuestion = FQNumAnswer = FQAnswer = FQHint = FQRef = FQGraphic =
      FQGraphicDT = nullptr;
  TQNum = TQId = nullptr;
  FAId = FAIndex = FAAnswer = nullptr;
  TAId = nullptr;
}

// ---------------------------------------------------------------------------
// Opening a test and its questions

int32_t TTesting::OpenTest(const std::string &ProdId) {
  // Returns 0 on success and -1 on any failure; after a failure past this point, no test is open.
  if (!Usable) return -1;
  d4tagSelect(Table, TProdId);
  // The catalogue stays on the found row, which is what OpenInfo and the authoring methods read
  // from.
  if (!SeekText(Table, FProdId, TrimStored(ProdId))) return -1;
  OpenPath = TrimStored(MemoText(FPath));
  const std::string tableName = TrimStored(f4str(FTableName));

  // A test still open would leave its tables unreachable (and its pending
  // writes unwritten): it is closed before the new one is opened.
  if (IsOpen) {
    CloseQuestionTables();
    IsOpen = false;
    OpenProdId.clear();
  }
  // The test's files must lie below the data folder.
  if (!IsContainedPath(OpenPath + tableName)) return -1;
  const std::string name = BasePath + OpenPath + tableName;
  QuestionTable = d4open(Context, name.c_str());
  if (!QuestionTable) return -1;
  // Both tables must open; if the choice table fails, the question table is closed again.
  AnswerTable = d4open(Context, (name + "X").c_str());
  if (!AnswerTable) {
    CloseQuestionTables();
    return -1;
  }

  FQNum = d4field(QuestionTable, "NUM");
  FQId = d4field(QuestionTable, "ID");
  FQType = d4field(QuestionTable, "TYPE");
  FQTitle = d4field(QuestionTable, "TITLE");
  FQQuestion = d4field(QuestionTable, "QUESTION");
  FQNumAnswer = d4field(QuestionTable, "NUMANSWER");
  FQAnswer = d4field(QuestionTable, "ANSWER");
  FQHint = d4field(QuestionTable, "Hint");
  FQRef = d4field(QuestionTable, "REF");
  FQGraphic = d4field(QuestionTable, "GRAPHIC");
  FQGraphicDT = d4field(QuestionTable, "GRAPHICDT");
  TQNum = d4tag(QuestionTable, "NUM");
  TQId = d4tag(QuestionTable, "ID");
  FAId = d4field(AnswerTable, "ID");
  FAIndex = d4field(AnswerTable, "INDEX");
  FAAnswer = d4field(AnswerTable, "ANSWER");
  TAId = d4tag(AnswerTable, "ID");
  // A test table without its fields or tags cannot be served.
  if (!(FQNum && FQId && FQType && FQTitle && FQQuestion && FQNumAnswer && FQAnswer && FQHint && FQRef && FQGraphic &&
        FQGraphicDT && TQNum && TQId && FAId && FAIndex && FAAnswer && TAId)) {
    CloseQuestionTables();
    return -1;
  }

  // IsOpen is set only after every handle has been found.
  OpenProdId = ProdId;
  IsOpen = true;

  // ProdId and Parent are cached as stored, untrimmed, while Path and TableName are trimmed.
  OpenInfo.ProdId = f4str(FProdId);
  OpenInfo.Path = OpenPath;
  OpenInfo.TableName = tableName;
  OpenInfo.Title = MemoText(FTitle);
  OpenInfo.NumTestQ = f4long(FNumTestQ);
  OpenInfo.NextId = f4long(FNextId);
  OpenInfo.Graphic = MemoText(FGraphic);
  OpenInfo.Descrip = MemoText(FDescrip);
  OpenInfo.Parent = f4str(FParent);

  // NUM and ID are left selected as the default orders for question and choice lookups.
  d4tagSelect(QuestionTable, TQNum);
  d4tagSelect(AnswerTable, TAId);
  return 0;
}

void TTesting::CloseTest() {
  if (!IsOpen) return;
  CloseQuestionTables();
  IsOpen = false;
  // Clearing the tag puts the catalogue back into record order.
  d4tagSelect(Table, nullptr);
  OpenProdId.clear();
}

int32_t TTesting::GoToTestQuestion(int32_t Num) {
  if (!IsOpen) return -1;
  // The count is read from the catalogue's current row, and numbers above it are refused before
  // any seek.
  if (f4long(FNumTestQ) < Num) return -1;
  if (!FindQuestion(Num)) return -1;
  LoadCurrentQuestion();
  return 0;
}

// The ID tag stays selected; FindQuestion selects NUM again when a number is sought.
int32_t TTesting::GoToTestQuestionId(int32_t Id) {
  if (!IsOpen) return -1;
  d4tagSelect(QuestionTable, TQId);
  if (d4seekDouble(QuestionTable, Id) != 0) return -1;
  LoadCurrentQuestion();
  return 0;
}

// Copies the current question row into QuestionInfo; the event receives values from a copy, so
// they stay fixed even if a handler loads another question.
void TTesting::LoadCurrentQuestion() {
  if (!IsOpen) return;
  QuestionInfo.Num = f4long(FQNum);
  QuestionInfo.Id = f4long(FQId);
  QuestionInfo.QuestionType = f4int(FQType);
  QuestionInfo.Title = MemoText(FQTitle);
  QuestionInfo.Question = MemoText(FQQuestion);
  QuestionInfo.NumAnswer = f4int(FQNumAnswer);
  QuestionInfo.Answer = f4str(FQAnswer);
  QuestionInfo.Hint = MemoText(FQHint);
  QuestionInfo.Ref = MemoText(FQRef);
  QuestionInfo.Graphic = MemoText(FQGraphic);
  if (OnQuestion) {
    const TestQuestionInfo q = QuestionInfo;
    OnQuestion(q.Num, q.Id, q.QuestionType, q.Title, q.Question, q.NumAnswer, q.Answer, q.Hint, q.Ref, q.Graphic);
  }
}

std::string TTesting::GetAnswerText(int32_t Index) {
  // True/false questions have no stored choices: index 1 reads TRUE and any other index reads
  // FALSE, whether or not a test is open.
  if (QuestionInfo.QuestionType == qtTrueFalse) return Index == 1 ? "TRUE" : "FALSE";
  if (!IsOpen || !FindChoice(QuestionInfo.Id, Index)) return {};
  return MemoText(FAAnswer);
}

std::string TTesting::GetCorrectAnswer() { return TrimStored(QuestionInfo.Answer); }

std::optional<std::string> TTesting::ReadQuestionGraphicStream() {
  // The caller saves the bytes under the current question's file name: never
  // hand it another row's file.
  if (!OnCurrentQuestion()) return std::nullopt;
  // A memo that cannot be read reads as empty, as does one never written.
  const std::string block = MemoBytes(f4memoLen, FQGraphicDT);
  // A block that cannot be read gives nullopt, which GetQuestionGraphicStream turns into an empty
  // string.
  return TryReadGraphicDataBlock(block.data(), block.size());
}

std::string TTesting::GetQuestionGraphicStream() { return ReadQuestionGraphicStream().value_or(std::string()); }

std::string TTesting::GetOpenTitle() { return OpenInfo.Title; }

std::string TTesting::GetTestQuestionTitle() { return QuestionInfo.Title; }

// Gives 0 when no test is open.
int32_t TTesting::GetCurrentId() { return IsOpen ? f4long(FQId) : 0; }

// ---------------------------------------------------------------------------
// Creating tests and parents

void TTesting::AddTest(const std::string &ProdId, const std::string &ParentId, const std::string &Path,
                       const std::string &TableName, const std::string &Title) {
  // Paths outside the data folder, reserved names and another test's tables all end the call
  // without an error being set.
  if (!Usable || !IsContainedPath(Path + TableName) || !MayCreateTestTables(ProdId, Path + TableName)) return;
  // The parent counts its tests; a count its field cannot hold would read
  // back as none.
  d4tagSelect(ParentTable, TPId);
  // A parent that is not found does not stop the add; only a parent count that would not fit does,
  // checked in 64 bits.
  if (SeekText(ParentTable, FPId, ParentId) && !FitsNumber(FPNum, int64_t(f4long(FPNum)) + 1)) {
    HasError = true;
    ErrorText = "Test " + TrimStored(ProdId) + " was not added: its parent " + TrimStored(ParentId) +
                " cannot count more than " + std::to_string(f4long(FPNum)) + " tests.";
    return;
  }
  // The new row starts with no questions and NEXTID 1, so its first question gets id 1.
  d4appendBlank(Table);
  f4assign(FProdId, ProdId.c_str());
  f4assign(FParent, ParentId.c_str());
  f4memoAssign(FPath, Path.c_str());
  f4assign(FTableName, TableName.c_str());
  f4memoAssign(FTitle, Title.c_str());
  f4assignLong(FNumTestQ, 0);
  f4assignLong(FNextId, 1);
  d4unlock(Table);

  const std::string name = BasePath + Path + TableName;
  // Each created table is closed at once for OpenTest to open later; a failed create is not
  // reported.
  if (TableHandle t = d4create(Context, name.c_str(), QuestionTableFields, QuestionTableTags)) d4close(t);
  if (TableHandle t = d4create(Context, (name + "X").c_str(), AnswerChoiceTableFields, AnswerChoiceTableTags))
    d4close(t);

  OpenInfo.NumTestQ = f4long(FNumTestQ);
  OpenInfo.NextId = f4long(FNextId);
  OpenInfo.Parent = TrimStored(ParentId);

  d4tagSelect(ParentTable, TPId);
  // The parent's NUM grows only when the parent is found again.
  if (SeekText(ParentTable, FPId, ParentId)) f4assignLong(FPNum, f4long(FPNum) + 1);
}

// Compares both names the test would create as TableKeys, so case, a ".dbf" ending and "." parts
// cannot hide a clash. For example "Tests/Q" and another test's "tests/./q.dbf" give the same key
// and are refused.
bool TTesting::MayCreateTestTables(const std::string &ProdId, const std::string &Relative) {
  const TableKey question = KeyOf(Relative);
  const TableKey choices = KeyOf(Relative + "X");
  if (IsReservedTable(question) || IsReservedTable(choices)) return false;
  // Another test's tables are not this one's to replace; rows of this test
  // (an earlier try whose tables went missing) are.
  const std::string prodId = TrimStored(ProdId);
  bool taken = false;
  // Rows with the same PRODID are skipped, so a retry may recreate its own tables.
  PassAll(Table, [&] {
    if (TrimStored(f4str(FProdId)) == prodId) return true;
    const std::string other = TrimStored(MemoText(FPath)) + TrimStored(f4str(FTableName));
    const TableKey theirs[] = {KeyOf(other), KeyOf(other + "X")};
    for (const TableKey &t : theirs)
      if (t == question || t == choices) taken = true;
    return !taken;  // the pass stops on the first test whose tables they are
  });
  return !taken;
}

void TTesting::AddParent(const std::string &Id, const std::string &Title, const std::string &Descrip,
                         const std::string &Time, int32_t NumQ) {
  if (!Usable) return;
  d4appendBlank(ParentTable);
  f4assign(FPId, Id.c_str());
  f4memoAssign(FPTitle, Title.c_str());
  f4memoAssign(FPDescrip, Descrip.c_str());
  f4assignLong(FPNum, 0);
  f4assign(FPTime, Time.c_str());
  f4assignLong(FPNumQ, NumQ);
  d4unlock(ParentTable);
}

bool TTesting::ParentExists(const std::string &Id) {
  if (!Usable) return false;
  d4tagSelect(ParentTable, TPId);
  return SeekText(ParentTable, FPId, Id);
}

void TTesting::GetParentInfo(ParentInfoStruct &Info) {
  // A missing parent is reported only by setting Info.Id to "bad"; the other fields keep their
  // values.
  if (!ParentExists(Info.Id)) {
    Info.Id = "bad";
    return;
  }
  Info.Title = MemoText(FPTitle);
  Info.Descrip = MemoText(FPDescrip);
  Info.Num = f4long(FPNum);
  Info.Time = f4str(FPTime);
  Info.NumQ = f4long(FPNumQ);
}

void TTesting::SetParentInfo(ParentInfoStruct &Info, const std::string &OldId) {
  if (!ParentExists(OldId)) {
    Info.Id = "bad";
    return;
  }
  f4memoAssign(FPTitle, Info.Title.c_str());
  f4memoAssign(FPDescrip, Info.Descrip.c_str());
  f4assign(FPTime, Info.Time.c_str());
  f4assignLong(FPNumQ, Info.NumQ);
  // The stored id is replaced with Info.Id, so the parent can be renamed; tests still naming OldId
  // keep it until ChangeParentIds runs.
  f4assign(FPId, Info.Id.c_str());
  d4unlock(ParentTable);
}

std::string TTesting::GetParentTitle(const std::string &Id) { return ParentExists(Id) ? MemoText(FPTitle) : ""; }

void TTesting::SetParentTitle(const std::string &Id, const std::string &Title) {
  if (!ParentExists(Id)) return;
  f4memoAssign(FPTitle, Title.c_str());
  d4unlock(ParentTable);
}

std::string TTesting::GetParentDescription(const std::string &Id) {
  return ParentExists(Id) ? MemoText(FPDescrip) : "";
}

int32_t TTesting::GetParentNum(const std::string &Id) { return ParentExists(Id) ? f4long(FPNum) : 0; }

// Writes the catalogue's current row; OpenInfo takes the values as read back from the fields
// rather than the arguments.
void TTesting::ChangeGlobalCrap(int32_t NumTestQ, int32_t NextId) {
  if (!Usable) return;
  f4assignLong(FNumTestQ, NumTestQ);
  f4assignLong(FNextId, NextId);
  OpenInfo.NumTestQ = f4long(FNumTestQ);
  OpenInfo.NextId = f4long(FNextId);
}

// ---------------------------------------------------------------------------
// Listings

void TTesting::ListParentTestTitles() {
  if (!Usable) return;
  if (OnParentListStart) OnParentListStart();
  d4tagSelect(ParentTable, nullptr);
  PassAll(ParentTable, [this] {
    if (OnParentListItem) OnParentListItem(MemoText(FPTitle), f4str(FPId));
  });
  if (OnParentListEnd) OnParentListEnd();
}

void TTesting::ListGlobalTestTitles() {
  if (!Usable) return;
  if (OnGlobalListStart) OnGlobalListStart();
  PassAll(Table, [this] {
    if (OnGlobalListItem) OnGlobalListItem(MemoText(FTitle), f4str(FProdId));
  });
  if (OnGlobalListEnd) OnGlobalListEnd();
}

void TTesting::ListTestTitles() {
  if (!IsOpen) return;
  if (OnQuestionListStart) OnQuestionListStart();
  PassAll(QuestionTable, [this] {
    if (OnQuestionListItem) OnQuestionListItem(MemoText(FQTitle), f4long(FQNum));
  });
  if (OnQuestionListEnd) OnQuestionListEnd();
}

void TTesting::ListTestTitlesWParent() {
  if (!Usable) return;
  d4tagSelect(Table, nullptr);
  // The first row is current before the start event fires.
  const int32_t first = d4top(Table);
  if (OnTestWParentListStart) OnTestWParentListStart();
  PassFrom(Table, first, [this] {
    if (OnTestWParentListItem) OnTestWParentListItem(MemoText(FTitle), f4str(FProdId), f4str(FParent));
  });
  if (OnTestWParentListEnd) OnTestWParentListEnd();
}

// ---------------------------------------------------------------------------
// Authoring: questions and answer choices

int32_t TTesting::AddTestQuestion(int32_t Num, int32_t QuestionType, const std::string &Title,
                                  const std::string &Question, int32_t NumAnswer, const std::string &Answer,
                                  const std::string &Hint, const std::string &Ref, const std::string &Graphic) {
  // Returns the new id, or -1 when the catalogue row is not the open test's or TakesQuestion
  // refuses.
  if (!CatalogueOnOpenTest()) return -1;
  const int32_t newId = f4long(FNextId);
  if (!TakesQuestion(newId, Num)) return -1;
  d4appendBlank(QuestionTable);
  f4assignLong(FQNum, Num);
  f4assignLong(FQId, newId);
  f4assignInt(FQType, QuestionType);
  f4memoAssign(FQTitle, Title.c_str());
  f4memoAssign(FQQuestion, Question.c_str());
  f4assignInt(FQNumAnswer, NumAnswer);
  f4assign(FQAnswer, Answer.c_str());
  f4memoAssign(FQHint, Hint.c_str());
  f4memoAssign(FQRef, Ref.c_str());
  f4memoAssign(FQGraphic, Graphic.c_str());
  d4unlock(QuestionTable);

  // The counters move only after the question row is written, and OpenInfo takes them as read
  // back.
  f4assignLong(FNextId, newId + 1);
  f4assignLong(FNumTestQ, f4long(FNumTestQ) + 1);
  OpenInfo.NumTestQ = f4long(FNumTestQ);
  OpenInfo.NextId = f4long(FNextId);
  LoadCurrentQuestion();
  return newId;
}

void TTesting::NewTestQuestion() {
  // The counters are the open test's: taken from another test's row they
  // would hand out ids that this test already uses.
  if (!CatalogueOnOpenTest()) return;
  const int32_t newId = f4long(FNextId);
  if (!TakesQuestion(newId, f4long(FNumTestQ) + 1)) return;
  d4appendBlank(QuestionTable);
  f4assignLong(FQId, newId);
  // NUMTESTQ is raised before NUM is written, so the new question's number is the new count: with
  // 4 questions it becomes 5.
  f4assignLong(FNumTestQ, f4long(FNumTestQ) + 1);
  f4assignLong(FNextId, newId + 1);
  f4assignLong(FQNum, f4long(FNumTestQ));
  f4assignInt(FQType, qtSingleChoice);
  f4assignInt(FQNumAnswer, 1);
  d4unlock(QuestionTable);
  OpenInfo.NumTestQ = f4long(FNumTestQ);
  OpenInfo.NextId = f4long(FNextId);
  LoadCurrentQuestion();
}

void TTesting::ChangeCurrentTestQuestionInfo(int32_t Num, int32_t QuestionType, const std::string &Title,
                                             const std::string &Question, int32_t NumAnswer,
                                             const std::string &Answer, const std::string &Hint,
                                             const std::string &Ref, const std::string &Graphic) {
  // Writes only while the question table still stands on the loaded question; the question's ID is
  // never changed.
  if (!OnCurrentQuestion()) return;
  f4assignLong(FQNum, Num);
  f4assignInt(FQType, QuestionType);
  f4memoAssign(FQTitle, Title.c_str());
  f4memoAssign(FQQuestion, Question.c_str());
  f4assignInt(FQNumAnswer, NumAnswer);
  f4assign(FQAnswer, Answer.c_str());
  f4memoAssign(FQHint, Hint.c_str());
  f4memoAssign(FQRef, Ref.c_str());
  f4memoAssign(FQGraphic, Graphic.c_str());
  QuestionInfo.Num = Num;
  QuestionInfo.QuestionType = QuestionType;
  QuestionInfo.Title = Title;
  QuestionInfo.Question = Question;
  QuestionInfo.NumAnswer = NumAnswer;
  QuestionInfo.Answer = Answer;
  QuestionInfo.Hint = Hint;
  QuestionInfo.Ref = Ref;
  QuestionInfo.Graphic = Graphic;
}

int32_t TTesting::SetTestQuestionXtra(int32_t QuestionId, int32_t Index, const std::string &Text) {
  if (!CatalogueOnOpenTest()) return -1;
  // A number cut to asterisks would read back as choice 0 of question 0.
  if (!FitsNumber(FAId, QuestionId) || !FitsNumber(FAIndex, Index)) {
    HasError = true;
    ErrorText = "Choice " + std::to_string(Index) + " of question " + std::to_string(QuestionId) +
                " does not fit the answer-choice table; it was not stored.";
    return -1;
  }
  // An existing choice has its text replaced; otherwise a new choice row is appended.
  if (FindChoice(QuestionId, Index)) {
    f4memoAssign(FAAnswer, Text.c_str());
    return 0;
  }
  d4appendBlank(AnswerTable);
  f4assignLong(FAId, QuestionId);
  f4assignLong(FAIndex, Index);
  f4memoAssign(FAAnswer, Text.c_str());
  d4unlock(AnswerTable);
  return 0;
}

std::string TTesting::GetTestQuestionXtra(int32_t QuestionId, int32_t Index) {
  if (!CatalogueOnOpenTest() || !FindChoice(QuestionId, Index)) return {};
  return MemoText(FAAnswer);
}

void TTesting::SetTestQuestionXtraIndex(int32_t QuestionId, int32_t Index, int32_t NewIndex) {
  if (!CatalogueOnOpenTest() || !FindChoice(QuestionId, Index)) return;
  f4assignLong(FAIndex, NewIndex);
}

void TTesting::ChangeQuestionNumber(int32_t From, int32_t To) {
  // A target below 1 would leave the moved question parked at 0 or below.
  if (!CatalogueOnOpenTest() || To == From || To < 1 || f4long(FNumTestQ) < To) return;
  if (!FindQuestion(From)) return;
  const int32_t movedId = f4long(FQId);
  f4assignLong(FQNum, 0);

  if (To < From) {
    // Questions To..From-1 become To+1..From, walking back from From-1.
    if (FindQuestion(From - 1)) {
      // Walks backward in NUM order from From-1, giving each row k; it stops at the parked row, at
      // To+1 or at the start of the tag.
      for (int32_t k = From; k >= To + 1; --k) {
        if (f4long(FQId) == movedId) break;  // back at the parked question: the numbering had a gap
        f4assignLong(FQNum, k);
        if (d4skip(QuestionTable, -1) != 0) break;
      }
    }
  } else {
    // Questions From+1..To become From..To-1, walking on from From+1.
    if (FindQuestion(From + 1)) {
      // Walks forward from From+1, giving each row k, until To-1 or the end of the tag.
      for (int32_t k = From; k <= To - 1; ++k) {
        f4assignLong(FQNum, k);
        if (d4skip(QuestionTable, 1) != 0) break;
      }
    }
  }

  d4tagSelect(QuestionTable, TQId);
  // The parked question is found again by ID, because its NUM is 0 and no longer unique to it.
  if (d4seekDouble(QuestionTable, movedId) == 0) f4assignLong(FQNum, To);
  // Reloads question To, so QuestionInfo and OnQuestion reflect the moved question.
  GoToTestQuestion(To);
}

// Uses the same parking scheme for the current question's choices, with INDEX 0 as the parking
// slot. Each choice is sought again by index, so a missing index is simply skipped.
void TTesting::ChangeStepNumber(int32_t From, int32_t To) {
  if (!OnCurrentQuestion() || To == From || To < 1 || f4int(FQNumAnswer) < To) return;
  const int32_t id = QuestionInfo.Id;
  if (!FindChoice(id, From)) return;
  f4assignLong(FAIndex, 0);
  if (To < From) {
    for (int32_t k = From; k >= To + 1; --k)
      if (FindChoice(id, k - 1)) f4assignLong(FAIndex, k);
  } else {
    for (int32_t k = From; k <= To - 1; ++k)
      if (FindChoice(id, k + 1)) f4assignLong(FAIndex, k);
  }
  if (FindChoice(id, 0)) f4assignLong(FAIndex, To);
}

void TTesting::DeleteTestQuestion(int32_t Num) {
  // The count written back is the open test's: refuse when the catalogue
  // stands on another row.
  if (!CatalogueOnOpenTest() || OpenInfo.NumTestQ <= 1) return;
  if (!FindQuestion(Num)) return;
  d4delete(QuestionTable);
  // The count written back comes from OpenInfo.NumTestQ as cached, not from the field.
  f4assignLong(FNumTestQ, OpenInfo.NumTestQ - 1);
  --OpenInfo.NumTestQ;

  // Deleting the last question only moves to the one before; otherwise later questions shift down.
  // For example, deleting 3 of 5 makes 4 and 5 into 3 and 4, then question 3 is loaded.
  if (Num > OpenInfo.NumTestQ) {
    GoToTestQuestion(Num - 1);
    return;
  }
  if (FindQuestion(Num + 1)) {
    for (int32_t k = Num; k <= OpenInfo.NumTestQ; ++k) {
      f4assignLong(FQNum, k);
      if (d4skip(QuestionTable, 1) != 0) break;
    }
  }
  GoToTestQuestion(Num);
}

void TTesting::DeleteTestQuestionXtra(int32_t Index) {
  // The last remaining choice of a question is never deleted.
  if (!OnCurrentQuestion() || QuestionInfo.NumAnswer <= 1) return;
  const int32_t id = QuestionInfo.Id;
  if (!FindChoice(id, Index)) return;
  d4delete(AnswerTable);
  f4assignInt(FQNumAnswer, QuestionInfo.NumAnswer - 1);
  --QuestionInfo.NumAnswer;
  // Deleting the highest index leaves nothing to renumber.
  if (Index == QuestionInfo.NumAnswer + 1) return;
  for (int32_t k = Index; k <= QuestionInfo.NumAnswer; ++k)
    if (FindChoice(id, k + 1)) f4assignLong(FAIndex, k);
}

// Passes every question row in record order, with its 1-based position and the ID as stored text.
void TTesting::RawRecordDump() {
  if (!IsOpen) return;
  d4tagSelect(QuestionTable, nullptr);
  int32_t recNo = 0;
  PassAll(QuestionTable, [&] {
    ++recNo;
    if (OnRawRecord) OnRawRecord(MemoText(FQTitle), f4long(FQNum), f4str(FQId), MemoText(FQQuestion), recNo);
  });
}

// With no tag selected, d4zap works on record positions First to Last; memo space is then
// compressed and the table is left on its first row.
void TTesting::DeleteRecords(int32_t First, int32_t Last) {
  if (!IsOpen) return;
  d4tagSelect(QuestionTable, nullptr);
  d4top(QuestionTable);
  d4zap(QuestionTable, First, Last);
  d4memoCompress(QuestionTable);
  d4top(QuestionTable);
}

// ---------------------------------------------------------------------------
// Authoring: the catalogue

void TTesting::SetOpenTitle(const std::string &Title) {
  if (!Usable) return;
  f4memoAssign(FTitle, Title.c_str());
  OpenInfo.Title = Title;
  d4unlock(Table);
}

void TTesting::SetOpenPath(const std::string &Path) {
  if (!Usable) return;
  f4memoAssign(FPath, Path.c_str());
  OpenInfo.Path = Path;
  d4unlock(Table);
}

void TTesting::SetOpenId(const std::string &ProdId) {
  if (!Usable) return;
  f4assign(FProdId, ProdId.c_str());
  OpenInfo.ProdId = ProdId;
  d4unlock(Table);
}

void TTesting::SetDescription(const std::string &Descrip) {
  if (!Usable) return;
  f4memoAssign(FDescrip, Descrip.c_str());
  OpenInfo.Descrip = Descrip;
}

std::string TTesting::GetDescription() { return OpenInfo.Descrip; }

void TTesting::SetDefaultGraphic(const std::string &Name) {
  if (!Usable) return;
  f4memoAssign(FGraphic, Name.c_str());
  OpenInfo.Graphic = Name;
}

std::string TTesting::GetDefaultGraphic() { return OpenInfo.Graphic; }

void TTesting::SetDefaultGraphicDT(const std::string &Stream) {
  if (!Usable) return;
  // The stream is wrapped by MakeGraphicDataBlock before storing; GetDefaultGraphicDT unwraps it
  // with ReadGraphicDataBlock.
  const std::string block = MakeGraphicDataBlock(Stream);
  f4memoAssignN(FGraphicDT, block.data(), static_cast<uint32_t>(block.size()));
}

std::string TTesting::GetDefaultGraphicDT() {
  if (!Usable) return {};
  const std::string block = MemoBytes(f4memoLen, FGraphicDT);
  return ReadGraphicDataBlock(block.data(), block.size());
}

std::string TTesting::GetTestDescription(const std::string &ProdId) {
  if (!Usable) return {};
  d4tagSelect(Table, TProdId);
  return SeekText(Table, FProdId, ProdId) ? MemoText(FDescrip) : "";
}

void TTesting::ChangeParentIds(const std::string &OldParent, const std::string &NewParent) {
  if (!Usable || TrimStored(OldParent) == TrimStored(NewParent)) return;
  d4tagSelect(Table, TParent);
  // Each round seeks OldParent again, since a rewritten row leaves that key; the loop ends when no
  // row still holds it.
  while (SeekText(Table, FParent, OldParent)) {
    if (TrimStored(f4str(FProdId)) == TrimStored(OpenInfo.ProdId)) OpenInfo.Parent = NewParent;
    f4assign(FParent, NewParent.c_str());
    d4unlock(Table);
    // A new id that the field's width cuts back to the old one would never
    // leave the key.
    if (TrimStored(f4str(FParent)) == TrimStored(OldParent)) break;
  }
  // The seeks above moved the catalogue, so it is put back on the open test's row.
  d4tagSelect(Table, TProdId);
  SeekText(Table, FProdId, TrimStored(OpenInfo.ProdId));
}

// d4pack drops rows marked by d4delete, and d4memoCompress then reclaims memo space, first on the
// catalogue and parent tables and then on the open test's tables.
void TTesting::PackDatabases() {
  if (!Usable) return;
  d4pack(Table);
  d4pack(ParentTable);
  if (IsOpen) {
    d4pack(QuestionTable);
    d4pack(AnswerTable);
  }
  d4memoCompress(Table);
  d4memoCompress(ParentTable);
  if (IsOpen) {
    d4memoCompress(QuestionTable);
    d4memoCompress(AnswerTable);
    // A pack leaves no row current: put the catalogue back on the open
    // test's row and the question table on the current question, so that
    // authoring can go on.
    d4tagSelect(Table, TProdId);
    SeekText(Table, FProdId, TrimStored(OpenProdId));
    d4tagSelect(QuestionTable, TQId);
    d4seekDouble(QuestionTable, QuestionInfo.Id);
    d4tagSelect(QuestionTable, TQNum);
  }
}

}  // namespace kestrel::db
