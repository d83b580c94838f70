// The practice tests: the test catalogue (gtest.dbf), the parent tests that
// group them (ptest.dbf), and per test a question table and an answer-choice
// table in the test's own folder below the data folder.
//
// One object holds at most one open test, and in it one current question.
// Callers read IsOpen, OpenPath, BasePath, OpenInfo and QuestionInfo
// directly and never write them.
//
// A test's folder and table name come from the tables, and so from a course
// disc: a test whose files would lie outside the data folder (an absolute
// part, a drive, "..") is never opened or created.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Codebase2.h"
#include "ListEvents.h"
#include "tables.h"

namespace kestrel::db {

// QuestionType codes.
enum : int32_t { qtTrueFalse = 0, qtSingleChoice = 1, qtSimulation = 3, qtMultipleChoice = 5 };

// The open test's catalogue row. Path and TableName are trimmed; ProdId and
// Parent keep their 10-character width; the memo texts are as stored.
struct OpenTestInfo {
  std::string ProdId;
  std::string Path;
  std::string TableName;
  std::string Title;
  int32_t NumTestQ = 0;
  int32_t NextId = 0;
  std::string Graphic;
  std::string Descrip;
  std::string Parent;
};

// The current question's row, every field as stored (Answer keeps its
// 5-character width).
struct TestQuestionInfo {
  int32_t Num = 0;
  int32_t Id = 0;
  int32_t QuestionType = 0;
  std::string Title;
  std::string Question;
  int32_t NumAnswer = 0;
  std::string Answer;
  std::string Hint;
  std::string Ref;
  std::string Graphic;
};

// One parent test as GetParentInfo fills it and SetParentInfo writes it.
struct ParentInfoStruct {
  std::string Id;  // the key; "bad" after a lookup that found no parent
  std::string Title;
  std::string Descrip;
  int32_t Num = 0;
  std::string Time;  // as stored: 5 characters, blank-padded
  int32_t NumQ = 0;
};

// True when Relative, a path joined below the data folder, stays inside it:
// no leading separator, no drive or other colon, no ".." component. Either
// separator counts. Callers that build file names from a test's texts (a
// question's GRAPHIC below OpenPath) check them with it too.
bool IsContainedPath(const std::string &Relative);

class TTesting : private TableEntries, private SetupEntries {
 public:
  // Opens (or creates) Path + "gtest.dbf" and Path + "ptest.dbf" on the
  // caller's engine. A ptest.dbf of the old layout (no TIME field) is
  // reported in a message box and leaves the object unusable: every
  // operation then does nothing and reports failure.
  TTesting(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  // The installer's constructor: loads the engine library itself (from the
  // program's own folder), makes its own context and opens or creates the
  // two tables in Path. Failures go to HasError and ErrorText (nothing is
  // shown); the object always comes back and releases its engine when
  // freed.
  // With `ReadOnly` the tables (and the tests' own) are only read: nothing
  // is written in Path, and a missing table is not made (HasError).
  static std::unique_ptr<TTesting> CreateWithEngine(bool Remote, const std::string &Server, const std::string &Port,
                                                    const std::string &Path, bool ReadOnly = false);
  TTesting(const TTesting &) = delete;
  TTesting &operator=(const TTesting &) = delete;
  // Closes the open test, then the catalogue and the parent tests.
  virtual ~TTesting();

  // --- Opening a test and its questions -----------------------------------

  // Opens the test whose catalogue row has ProdId (trailing blanks ignored):
  // 0, or -1 when no row has it or either of its tables cannot be opened.
  // A test still open is closed once the new one's row is found; after a
  // failure past that point no test is open. No question is current
  // afterwards.
  int32_t OpenTest(const std::string &ProdId);
  // Closes the open test's tables; nothing when none is open. OpenPath,
  // OpenInfo and QuestionInfo keep their contents.
  void CloseTest();
  // Makes the question with that number (or id) current, filling
  // QuestionInfo and firing OnQuestion: 0, or -1 when there is none (or the
  // number is above the catalogue's count).
  int32_t GoToTestQuestion(int32_t Num);
  int32_t GoToTestQuestionId(int32_t Id);
  // Copies the question table's current row into QuestionInfo and fires
  // OnQuestion.
  void LoadCurrentQuestion();
  // The text of answer choice Index of the current question ("TRUE" for 1
  // and "FALSE" otherwise for a true/false question); empty when none.
  std::string GetAnswerText(int32_t Index);
  // QuestionInfo.Answer, trimmed.
  std::string GetCorrectAnswer();
  // The current question's file: the bytes of its GRAPHICDT block, owned by
  // the caller. Empty without an open test, when the question table no
  // longer stands on the current question, or for a block that is empty or
  // shorter than it says.
  std::string GetQuestionGraphicStream();
  // The same bytes; nothing when they cannot be had (no current question, a
  // memo that is empty, cannot be read or holds a block cut short), as
  // against a stored block of an empty file.
  std::optional<std::string> ReadQuestionGraphicStream();
  std::string GetOpenTitle();
  std::string GetTestQuestionTitle();
  // ID of the question table's current row; 0 without an open test.
  int32_t GetCurrentId();

  // --- Creating tests and parents -----------------------------------------

  // A catalogue row (no questions, NEXTID 1) and its two empty tables
  // BasePath + Path + TableName and that + "X", replacing files of those
  // names; the folder must exist. Counts the test under its parent when the
  // parent exists. Leaves the catalogue on the new row. Nothing is written
  // when Path + TableName would leave the data folder or would name a table
  // that is not this test's: one of the data folder's own (Users, Courses,
  // Assign, TestSess, gtest, ptest), a course's index or Glossary, or
  // another test's question or answer-choice table, whatever the case of the
  // letters and with or without ".dbf", nor when the parent's count of tests
  // is full (HasError and ErrorText say so). A refused call may leave the
  // catalogue past its last row, as a listing does.
  void AddTest(const std::string &ProdId, const std::string &ParentId, const std::string &Path,
               const std::string &TableName, const std::string &Title);
  void AddParent(const std::string &Id, const std::string &Title, const std::string &Descrip,
                 const std::string &Time, int32_t NumQ);
  bool ParentExists(const std::string &Id);
  // Fills Info from the parent Info.Id; an unknown id sets Info.Id to "bad"
  // and leaves the rest.
  void GetParentInfo(ParentInfoStruct &Info);
  // Writes Info (but its Num) over the parent OldId, Info.Id included; an
  // unknown OldId sets Info.Id to "bad" and writes nothing.
  void SetParentInfo(ParentInfoStruct &Info, const std::string &OldId);
  // Title, description and number of tests of a parent; empty or 0 for an
  // unknown id.
  std::string GetParentTitle(const std::string &Id);
  void SetParentTitle(const std::string &Id, const std::string &Title);
  std::string GetParentDescription(const std::string &Id);
  int32_t GetParentNum(const std::string &Id);
  // Sets the counters of the catalogue's current row (the open test's, right
  // after OpenTest).
  void ChangeGlobalCrap(int32_t NumTestQ, int32_t NextId);

  // --- Listings --------------------------------------------------------------

  void ListParentTestTitles();   // ptest.dbf in record order
  void ListGlobalTestTitles();   // the catalogue in the order last selected on it
  void ListTestTitles();         // the open test's questions in the order last selected
  void ListTestTitlesWParent();  // the catalogue in record order, with parent ids

  // --- Authoring -------------------------------------------------------------
  //
  // Questions carry NUM 1..NUMTESTQ and the choices of a question INDEX
  // 1..NUMANSWER, without gaps; a moved question or choice is parked at 0
  // while the others shift. Question ids come from the catalogue's NEXTID
  // and are never given twice. The operations that read or write the
  // catalogue's counters refuse when the catalogue is not on the open
  // test's row.

  // Adds a question (stored with Num as given) and makes it current: its
  // new id, or -1. A question the test's counters or the question's fields
  // cannot number (NEXTID or NUMTESTQ past their four digits) is refused
  // with HasError and ErrorText, and nothing is added.
  int32_t AddTestQuestion(int32_t Num, int32_t QuestionType, const std::string &Title, const std::string &Question,
                          int32_t NumAnswer, const std::string &Answer, const std::string &Hint,
                          const std::string &Ref, const std::string &Graphic);
  // Adds a blank single-choice question at the end and makes it current;
  // refused as AddTestQuestion refuses.
  void NewTestQuestion();
  // Overwrites the current question (all but its id and file block).
  // ChangeCurrentTestQuestionInfo, ChangeStepNumber and
  // DeleteTestQuestionXtra do nothing once a failed lookup or a pass over
  // the questions has moved the question table off the current question:
  // make it current again first.
  void ChangeCurrentTestQuestionInfo(int32_t Num, int32_t QuestionType, const std::string &Title,
                                     const std::string &Question, int32_t NumAnswer, const std::string &Answer,
                                     const std::string &Hint, const std::string &Ref, const std::string &Graphic);
  // Sets (or adds) choice Index of a question: 0, or -1.
  int32_t SetTestQuestionXtra(int32_t QuestionId, int32_t Index, const std::string &Text);
  std::string GetTestQuestionXtra(int32_t QuestionId, int32_t Index);
  void SetTestQuestionXtraIndex(int32_t QuestionId, int32_t Index, int32_t NewIndex);
  // Moves question From to position To, shifting those between; the moved
  // question becomes current.
  void ChangeQuestionNumber(int32_t From, int32_t To);
  // Moves choice From of the current question to position To.
  void ChangeStepNumber(int32_t From, int32_t To);
  // Deletes question Num (never the only one) and closes the gap.
  void DeleteTestQuestion(int32_t Num);
  // Deletes choice Index of the current question (never its only one) and
  // closes the gap.
  void DeleteTestQuestionXtra(int32_t Index);
  // Every question row in record order, deleted ones included.
  void RawRecordDump();
  // Removes question records First..Last (record numbers from 1) for good.
  void DeleteRecords(int32_t First, int32_t Last);

  // Editors of the catalogue's current row and of OpenInfo.
  void SetOpenTitle(const std::string &Title);
  void SetOpenPath(const std::string &Path);
  void SetOpenId(const std::string &ProdId);
  void SetDescription(const std::string &Descrip);
  std::string GetDescription();
  void SetDefaultGraphic(const std::string &Name);
  std::string GetDefaultGraphic();
  // Stores the file's bytes as the test's default picture block.
  void SetDefaultGraphicDT(const std::string &Stream);
  std::string GetDefaultGraphicDT();
  // DESCRIP of the test ProdId (empty when unknown); moves the catalogue.
  std::string GetTestDescription(const std::string &ProdId);
  // Moves every test of OldParent to NewParent.
  void ChangeParentIds(const std::string &OldParent, const std::string &NewParent);
  // Removes rows marked deleted and compacts the memo files.
  void PackDatabases();

  bool HasError = false;
  std::string ErrorText;

  bool IsOpen = false;
  std::string OpenPath;
  std::string BasePath;
  std::string OpenProdId;
  OpenTestInfo OpenInfo;
  TestQuestionInfo QuestionInfo;

  TRawRecordEvent OnRawRecord;
  TTitleListEvent OnGlobalListItem;
  TListEvent OnGlobalListStart;
  TListEvent OnGlobalListEnd;
  TQuestionTitleListEvent OnQuestionListItem;
  TListEvent OnQuestionListStart;
  TListEvent OnQuestionListEnd;
  TTitleListEvent OnParentListItem;
  TListEvent OnParentListStart;
  TListEvent OnParentListEnd;
  TTestWParentListEvent OnTestWParentListItem;
  TListEvent OnTestWParentListEnd;
  TListEvent OnTestWParentListStart;
  TQuestionEvent OnQuestion;

 private:
  // The steps every constructor shares once the engine is there: resolve the
  // table entry points, open or create the catalogue and the parent tests,
  // bind their fields and tags, and check for the old parent layout. With
  // ReportToFields a failure goes to HasError and ErrorText instead of a
  // message box.
  void OpenTables(bool ReportToFields);
  TTesting() = default;

  // Seeks a character key in the selected tag and makes sure the row found
  // holds exactly that key (trailing blanks aside), not a longer one that
  // merely starts with it.
  bool SeekText(TableHandle T, FieldHandle KeyField, const std::string &Key);
  // The open test is open and the catalogue stands on its row.
  bool CatalogueOnOpenTest();
  // The question table stands on the current question's row. A failed
  // lookup or a pass over the questions moves it elsewhere; the edits of
  // the current question refuse then rather than write another row.
  bool OnCurrentQuestion();
  // Whether the open test can take one more question with number Num: its
  // id, the next NEXTID, the new NUMTESTQ and Num all fit their fields.
  // Else HasError and ErrorText say why.
  bool TakesQuestion(int32_t NewId, int32_t Num);
  // AddTest may create (and so replace) the tables named by Relative, the
  // joined Path + TableName, for the test ProdId. Passes over the catalogue.
  bool MayCreateTestTables(const std::string &ProdId, const std::string &Relative);
  // Makes the choice Index of question QuestionId the choice table's
  // current row.
  bool FindChoice(int32_t QuestionId, int32_t Index);
  bool FindQuestion(int32_t Num);
  void CloseQuestionTables();
  std::string MemoText(FieldHandle Field);

  KESTREL_ENTRY(f4memoAssign);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4assignInt);
  KESTREL_ENTRY(d4seekDouble);
  KESTREL_ENTRY(f4int);
  KESTREL_ENTRY(f4assignDouble);
  KESTREL_ENTRY(d4delete);
  KESTREL_ENTRY(f4memoAssignN);
  KESTREL_ENTRY(d4pack);
  KESTREL_ENTRY(d4memoCompress);
  KESTREL_ENTRY(d4zap);
  // Picture blocks are read with their stored length, never past the memo.
  KESTREL_ENTRY(f4memoLen);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;  // gtest.dbf
  DllHandle Dll = nullptr;
  // Construction completed: the tables are there and every field and tag
  // is bound.
  bool Usable = false;

  FieldHandle FProdId = nullptr, FPath = nullptr, FTableName = nullptr, FTitle = nullptr, FNumTestQ = nullptr,
              FNextId = nullptr, FGraphic = nullptr, FGraphicDT = nullptr, FDescrip = nullptr, FParent = nullptr;
  TagHandle TProdId = nullptr, TParent = nullptr;

  TableHandle ParentTable = nullptr;  // ptest.dbf
  FieldHandle FPId = nullptr, FPTitle = nullptr, FPDescrip = nullptr, FPNum = nullptr, FPTime = nullptr,
              FPNumQ = nullptr;
  TagHandle TPId = nullptr;

  TableHandle QuestionTable = nullptr;
  FieldHandle FQNum = nullptr, FQId = nullptr, FQType = nullptr, FQTitle = nullptr, FQQuestion = nullptr,
              FQNumAnswer = nullptr, FQAnswer = nullptr, FQHint = nullptr, FQRef = nullptr, FQGraphic = nullptr,
              FQGraphicDT = nullptr;
  TagHandle TQNum = nullptr, TQId = nullptr;

  TableHandle AnswerTable = nullptr;
  FieldHandle FAId = nullptr, FAIndex = nullptr, FAAnswer = nullptr;
  TagHandle TAId = nullptr;
};

}  // namespace kestrel::db
