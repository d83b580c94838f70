// The practice-test tables through the real engine: catalogue, opening
// tests, the current question and its event, answer texts, picture blocks,
// parent tests, test creation and the listings.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GraphicDataBlock.h"
#include "test_testing_fixture.h"

namespace kestrel::test {
namespace {

using namespace std::string_literals;
using db::TTesting;

// Asks the file system directly, so a table counts as present or absent whatever the engine object
// reports about it.
bool Exists(const std::string &path) { return std::filesystem::exists(path); }

// --- Construction and the old parent layout -----------------------------

TEST_F(TestingTest, FreshFolderGetsEmptyTablesSilently) {
  // Constructing on an empty folder creates the catalogue and parent tables and adds nothing to
  // the collected messages, yet no test is open afterwards.
  auto t = Make();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(Exists(dir + "gtest.dbf"));
  EXPECT_TRUE(Exists(dir + "ptest.dbf"));
  EXPECT_FALSE(t->IsOpen);
  EXPECT_EQ(t->BasePath, dir);
  // The listing events are recorded in order, so an empty catalogue is shown to report a start and
  // an end with no item between them.
  std::vector<std::string> events;
  t->OnGlobalListStart = [&] { events.push_back("start"); };
  t->OnGlobalListItem = [&](const std::string &, const std::string &) { events.push_back("item"); };
  t->OnGlobalListEnd = [&] { events.push_back("end"); };
  t->ListGlobalTestTitles();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
  // With no catalogue rows, each lookup fails with -1 and the current question has no picture
  // stream and id 0.
  EXPECT_EQ(t->OpenTest("T1"), -1);
  EXPECT_EQ(t->GoToTestQuestion(1), -1);
  EXPECT_EQ(t->GetQuestionGraphicStream(), "");
  EXPECT_EQ(t->GetCurrentId(), 0);
}

TEST_F(TestingTest, OldParentLayoutIsReportedAndLeftAlone) {
  // ptest.dbf as older versions wrote it: no TIME and no NUMQ.
  const FieldInfo oldFields[] = {{"ID", 'C', 10, 0, 0},
                                 {"TITLE", 'M', 10, 0, 0},
                                 {"DESCRIP", 'M', 10, 0, 0},
                                 {"NUM", 'N', 4, 0, 0},
                                 {nullptr, 0, 0, 0, 0}};
  const TagInfo oldTags[] = {{"ID", "ID", ".NOT. DELETED()", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  // The table is built through the engine's own calls rather than through TTesting, so its field
  // list is exactly the older one without TIME and NUMQ.
  auto create = KESTREL_RAW(d4create);
  auto close = KESTREL_RAW(d4close);
  auto append = KESTREL_RAW(d4appendBlank);
  auto field = KESTREL_RAW(d4field);
  auto assign = KESTREL_RAW(f4assign);
  auto unlock = KESTREL_RAW(d4unlock);
  TableHandle p = create(context, (dir + "ptest.dbf").c_str(), oldFields, oldTags);
  ASSERT_NE(p, nullptr);
  // One row with ID P1 is enough to show later that the row count is unchanged and that no row was
  // converted.
  append(p);
  assign(field(p, "ID"), "P1");
  unlock(p);
  close(p);
  {
    // Construction sees the old parent layout, reports it once and leaves the object unusable for
    // everything that follows.
    auto t = Make();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "this is an old database file that doesn't have time and NumQ, please Close this app and contact "
              "Dorvel!");
    EXPECT_FALSE(t->HasError);  // the player's object reports by message box only
    // The object is unusable; nothing it is asked crashes or writes.
    MakeFolder("tests");
    t->AddTest("T1", "P1", "tests\\", "q1", "Title");
    t->AddParent("P2", "", "", "10", 1);
    EXPECT_EQ(t->OpenTest("T1"), -1);
    EXPECT_FALSE(t->ParentExists("P1"));
    // Both listing start events feed one counter, which must stay 0 because neither listing may
    // run on the unusable object.
    int events = 0;
    t->OnParentListStart = [&] { ++events; };
    t->OnGlobalListStart = [&] { ++events; };
    t->ListParentTestTitles();
    t->ListGlobalTestTitles();
    t->ChangeGlobalCrap(3, 4);
    t->ChangeParentIds("P1", "P3");
    t->PackDatabases();
    EXPECT_EQ(events, 0);
    // None of the calls above added a message; the old-layout report stays the only one.
    EXPECT_EQ(messages.size(), 1u);
  }
  // Nothing was converted or added: still the old layout, one parent, no test.
  auto open = KESTREL_RAW(d4open);
  auto count = KESTREL_RAW(d4recCountDo);
  p = open(context, (dir + "ptest.dbf").c_str());
  ASSERT_NE(p, nullptr);
  // No TIME field appeared, so the old parent table was neither converted nor rewritten with the
  // new layout.
  EXPECT_EQ(field(p, "TIME"), nullptr);
  EXPECT_EQ(count(p), 1);
  close(p);
  TableHandle g = open(context, (dir + "gtest.dbf").c_str());
  ASSERT_NE(g, nullptr);
  // The catalogue was created empty at construction, and the refused AddTest left it with no rows.
  EXPECT_EQ(count(g), 0);
  close(g);
  EXPECT_FALSE(Exists(dir + "tests/q1.dbf"));
}

// --- A whole test written, closed, reopened and read back ------------------

struct QuestionRow {
  int32_t type;
  std::string title, question;
  int32_t numAnswer;
  std::string answer, hint, ref, graphic;
  // Texts stored as answer choices 1..n; empty for the true/false row, whose answer texts come
  // from the object rather than the table.
  std::vector<std::string> choices;
  std::string file;  // the question's picture or simulation file
};

TEST_F(TestingTest, AuthoredTestReadsBackQuestionByQuestion) {
  // The s suffix keeps the embedded NUL bytes in the string, so the picture checks show that bytes
  // after a NUL come back intact.
  const std::string exhibit = "GIF89a\0\0\x01\xff\0;"s;
  const std::string simulation = "\0SIM\r\n\x1a\0"s;
  const std::string picture = "BM\0\0\x80\0"s;
  // One row per question type; the second row's question holds bytes above 0x7F, which must pass
  // through the memo unchanged.
  const std::vector<QuestionRow> rows = {
      {db::qtTrueFalse, "True or false", "The sky is blue.", 2, "1", "Look up.", "Ch. 1", "", {}, ""},
      {db::qtSingleChoice, "Pick one", "Which \xe9l\xe8ve?", 3, "2", "Think.", "Ch. 2", "ex2.gif",
       {"Alpha", "Beta \x80", "Gamma"}, exhibit},
      {db::qtSimulation, "Do it", "Open the menu.", 2, "", "", "Ch. 3", "sim3.sim", {"Click File", "Click Open"},
       simulation},
      {db::qtMultipleChoice, "Pick all", "Which are even?", 3, "5", "Two of them.", "", "", {"2", "3", "4"}, ""},
  };
  {
    auto t = Make();
    t->AddParent("P1", "Parent", "All tests", "45", 4);
    MakeFolder("tests");
    // The path is relative to the data folder and written with backslashes; the question table q1
    // and its answer-choice table are created inside it.
    t->AddTest("T1", "P1", "tests\\", "q1", "Networking");
    ASSERT_EQ(t->OpenTest("T1"), 0);
    int32_t num = 1;
    for (const auto &r : rows) {
      // AddTestQuestion returns the new question's id, taken from the test's NEXTID counter, or -1
      // when it refuses.
      const int32_t id =
          t->AddTestQuestion(num++, r.type, r.title, r.question, r.numAnswer, r.answer, r.hint, r.ref, r.graphic);
      ASSERT_GT(id, 0);
      // Choice indexes start at 1, which is the numbering GetAnswerText uses below.
      for (size_t i = 0; i < r.choices.size(); ++i)
        ASSERT_EQ(t->SetTestQuestionXtra(id, int32_t(i) + 1, r.choices[i]), 0);
    }
    t->SetDescription("About networks");
    t->SetDefaultGraphic("default.bmp");
    t->SetDefaultGraphicDT(picture);
    // Closing while the object still exists lets the picture blocks below be written into question
    // rows that no object holds open.
    t->CloseTest();
  }
  // The blocks are written straight into the rows whose ids are 2 and 3, in the form
  // MakeGraphicDataBlock builds, because the authoring calls store no question picture.
  WriteQuestionBlock(dir + "tests/q1", 2, db::MakeGraphicDataBlock(exhibit));
  WriteQuestionBlock(dir + "tests/q1", 3, db::MakeGraphicDataBlock(simulation));

  auto t = Make();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  // Character fields come back padded with spaces to their stored width, ten for PRODID and
  // PARENT, while memo fields such as Path and Title come back as written.
  EXPECT_EQ(t->OpenInfo.ProdId, "T1        ");
  EXPECT_EQ(t->OpenInfo.Path, "tests\\");
  EXPECT_EQ(t->OpenInfo.TableName, "q1");
  EXPECT_EQ(t->OpenInfo.Title, "Networking");
  // Four questions were added with ids 1 to 4, so the count is 4 and the next id to hand out is 5.
  EXPECT_EQ(t->OpenInfo.NumTestQ, 4);
  EXPECT_EQ(t->OpenInfo.NextId, 5);
  EXPECT_EQ(t->OpenInfo.Descrip, "About networks");
  EXPECT_EQ(t->OpenInfo.Graphic, "default.bmp");
  EXPECT_EQ(t->OpenInfo.Parent, "P1        ");
  EXPECT_EQ(t->GetDefaultGraphicDT(), picture);
  // The parent's count went up by one when T1 was added under it.
  EXPECT_EQ(t->GetParentNum("P1"), 1);

  int fired = 0;
  // The handler reads this shared variable to pick the row it expects, so it must hold the
  // question's number before each GoToTestQuestion.
  int32_t expectedNum = 0;
  t->OnQuestion = [&](int32_t Num, int32_t Id, int32_t QuestionType, const std::string &Title,
                      const std::string &Question, int32_t NumAnswer, const std::string &Answer,
                      const std::string &Hint, const std::string &Ref, const std::string &Graphic) {
    ++fired;
    const QuestionRow &r = rows[expectedNum - 1];
    SCOPED_TRACE("question " + std::to_string(expectedNum));
    EXPECT_EQ(Num, expectedNum);
    EXPECT_EQ(Id, expectedNum);  // ids 1.. from NEXTID
    EXPECT_EQ(QuestionType, r.type);
    EXPECT_EQ(Title, r.title);
    EXPECT_EQ(Question, r.question);
    EXPECT_EQ(NumAnswer, r.numAnswer);
    // ANSWER is a five-character field, so the event's Answer carries its padding: "1" arrives as
    // "1    " and an empty answer as five spaces.
    EXPECT_EQ(Answer, (r.answer + "     ").substr(0, 5));
    EXPECT_EQ(Hint, r.hint);
    EXPECT_EQ(Ref, r.ref);
    EXPECT_EQ(Graphic, r.graphic);
    // The handler sees the new question through the object as well.
    EXPECT_EQ(t->QuestionInfo.Id, Id);
    // GetCorrectAnswer, unlike the event argument, gives the answer without its padding.
    EXPECT_EQ(t->GetCorrectAnswer(), r.answer);
    // True/false texts are fixed: TRUE for index 1 and FALSE for any other index, so 7 also gives
    // FALSE.
    if (r.type == db::qtTrueFalse) {
      EXPECT_EQ(t->GetAnswerText(1), "TRUE");
      EXPECT_EQ(t->GetAnswerText(2), "FALSE");
      EXPECT_EQ(t->GetAnswerText(7), "FALSE");
    } else {
      for (size_t i = 0; i < r.choices.size(); ++i) EXPECT_EQ(t->GetAnswerText(int32_t(i) + 1), r.choices[i]);
      // One index past the last stored choice finds no choice row and gives an empty text.
      EXPECT_EQ(t->GetAnswerText(int32_t(r.choices.size()) + 1), "");
    }
    // Rows without a written block give an empty stream; rows 2 and 3 give the exact bytes stored
    // for them.
    EXPECT_EQ(t->GetQuestionGraphicStream(), r.file);
  };
  for (expectedNum = 1; expectedNum <= 4; ++expectedNum) ASSERT_EQ(t->GoToTestQuestion(expectedNum), 0);
  EXPECT_EQ(fired, 4);
}

// --- Opening and closing -----------------------------------------------------

TEST_F(TestingTest, OpenTestMatchesTheWholeTrimmedId) {
  auto t = Make();
  MakeFolder("tests");
  t->AddTest("T10", "P1", "tests\\", "q10", "Ten");
  t->AddTest("T1", "P1", "tests\\", "q1", "One");
  // Ids are compared whole after trimming, so T does not open T10 or T1.
  EXPECT_EQ(t->OpenTest("T"), -1);  // not a prefix of another id
  EXPECT_FALSE(t->IsOpen);
  // Trailing spaces in the argument are ignored in the lookup, while OpenProdId keeps the id
  // exactly as passed.
  ASSERT_EQ(t->OpenTest("T1  "), 0);
  EXPECT_EQ(t->OpenProdId, "T1  ");
  EXPECT_EQ(t->GetOpenTitle(), "One");
  t->CloseTest();
  EXPECT_FALSE(t->IsOpen);
  // Closing clears OpenProdId, and a second close of a closed test does nothing harmful.
  EXPECT_EQ(t->OpenProdId, "");
  t->CloseTest();
  // OpenInfo is not cleared by a close and still holds the last test's values.
  EXPECT_EQ(t->OpenInfo.Title, "One");
  // A test open while another is opened is closed first.
  ASSERT_EQ(t->OpenTest("T1"), 0);
  // Opening T10 while T1 is open closes T1 first and then loads T10's catalogue row.
  ASSERT_EQ(t->OpenTest("T10"), 0);
  EXPECT_EQ(t->GetOpenTitle(), "Ten");
  EXPECT_EQ(t->OpenInfo.TableName, "q10");
}

TEST_F(TestingTest, MissingTablesLeaveNoTestOpen) {
  auto t = Make();
  MakeFolder("tests");
  t->AddTest("T1", "P1", "tests\\", "q1", "One");
  std::filesystem::remove(dir + "tests/q1.dbf");
  EXPECT_EQ(t->OpenTest("T1"), -1);
  EXPECT_FALSE(t->IsOpen);
  // OpenPath is taken from the catalogue row before the question table is found missing, so it
  // stays set after the failure.
  EXPECT_EQ(t->OpenPath, "tests\\");
  EXPECT_FALSE(Exists(dir + "tests/q1.dbf"));  // never created on open

  t->AddTest("T2", "P1", "tests\\", "q2", "Two");
  // The answer-choice table is the question table's name with X appended; if it alone is missing,
  // the open still fails.
  std::filesystem::remove(dir + "tests/q2X.dbf");
  EXPECT_EQ(t->OpenTest("T2"), -1);
  EXPECT_FALSE(t->IsOpen);
  EXPECT_EQ(t->GoToTestQuestion(1), -1);
  EXPECT_EQ(t->OpenProdId, "");
}

TEST_F(TestingTest, TestFilesOutsideTheDataFolderAreRefused) {
  const std::string outside = dir + "outside/";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(dir + "data/tests");
  {
    // The object is rooted at the data subfolder directly instead of through Make, so that the
    // sibling folder really lies outside its data folder.
    auto t = std::make_unique<TTesting>(dll, context, dir + "data/");
    // Through the class: nothing is created or written.
    for (const char *path : {"..\\outside\\", "tests\\..\\..\\outside\\", "/tmp/", "C:\\"}) {
      t->AddTest("BAD", "P1", path, "q1", "Bad");
      EXPECT_EQ(t->OpenTest("BAD"), -1) << path;
    }
    EXPECT_FALSE(Exists(outside + "q1.dbf"));
    // A catalogue row from elsewhere naming a folder above the data folder.
    t->AddTest("T1", "P1", "tests\\", "q1", "Good");
    ASSERT_EQ(t->OpenTest("T1"), 0);
    // SetOpenPath writes a climbing path into T1's catalogue row, the way a row written by another
    // program could hold it.
    t->SetOpenPath("..\\outside\\");
    t->CloseTest();
  }
  // A real test lies there, so only the path check stands in the way.
  auto create = KESTREL_RAW(d4create);
  auto close = KESTREL_RAW(d4close);
  // Both tables are created outside with the real layouts, so a failed open can only come from the
  // path check and not from missing tables.
  close(create(context, (outside + "q1").c_str(), db::QuestionTableFields, db::QuestionTableTags));
  close(create(context, (outside + "q1X").c_str(), db::AnswerChoiceTableFields, db::AnswerChoiceTableTags));
  auto t = std::make_unique<TTesting>(dll, context, dir + "data/");
  EXPECT_EQ(t->OpenTest("T1"), -1);
  EXPECT_FALSE(t->IsOpen);
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> Snapshot(const std::string &root) {
  std::map<std::string, std::string> files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
    // Directories and other entries are skipped; only regular files carry bytes to compare.
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // Files are read in binary mode and keyed by full path, so any rewritten byte, truncation or
    // new file changes the map.
    files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST_F(TestingTest, AddTestNeverReplacesAnotherTableOfTheDataFolder) {
  // The data folder as the player keeps it: its own tables, a course folder
  // with its index and glossary, and one test.
  auto create = KESTREL_RAW(d4create);
  auto close = KESTREL_RAW(d4close);
  auto append = KESTREL_RAW(d4appendBlank);
  auto field = KESTREL_RAW(d4field);
  auto assign = KESTREL_RAW(f4assign);
  auto memo = KESTREL_RAW(f4memoAssign);
  auto unlock = KESTREL_RAW(d4unlock);
  const FieldInfo fields[] = {{"NAME", 'C', 10, 0, 0}, {"NOTE", 'M', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TagInfo tags[] = {{"NAME", "NAME", ".NOT. DELETED()", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  MakeFolder("crs1");
  // Two of the tables lie in a course folder, one named with its extension and one without.
  for (const char *name : {"Users", "Courses", "Assign", "TestSess", "crs1/index.dbf", "crs1/Glossary"}) {
    TableHandle h = create(context, (dir + name).c_str(), fields, tags);
    ASSERT_NE(h, nullptr) << name;
    append(h);
    assign(field(h, "NAME"), "kept");
    // A memo value is stored as well, so a rewrite of the table would also show in its memo data.
    memo(field(h, "NOTE"), "a memo");
    unlock(h);
    close(h);
  }
  MakeFolder("tests");
  // The object lives only for this statement; T1 and its tables exist before the snapshot is
  // taken.
  Make()->AddTest("T1", "P1", "tests\\", "q1", "One");
  const auto before = Snapshot(dir);

  std::vector<std::pair<std::string, std::string>> refused;  // Path, TableName
  for (std::string name : {"Users", "Courses", "Assign", "TestSess", "gtest", "ptest"}) {
    // Each protected name is tried as written, in upper and lower case, with differently cased
    // extensions and with a NUL followed by extra text.
    std::string upper = name, lower = name;
    for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string &table : {name, upper, lower, name + ".dbf", upper + ".DBF", lower + ".Dbf",
                                     name + "\0junk"s})
      for (const char *path : {"", ".\\", "./", ".\\.\\"}) refused.emplace_back(path, table);
  }
  // Course tables in any folder; "inde" + "X" is "index". Another test's
  // question and answer-choice tables.
  for (const char *table : {"index", "INDEX.DBF", "inde", "Glossary", "glossary.dbf"})
    refused.emplace_back("crs1\\", table);
  // T1's own question and answer-choice tables under other cases and extensions must also be
  // refused for a different test id.
  for (const char *table : {"Q1", "q1.dbf", "q1x", "Q1X.DBF"}) refused.emplace_back("tests\\", table);
  // A dot segment, a forward slash and an empty table name must not get around the checks either.
  refused.emplace_back("tests\\.\\", "q1");
  refused.emplace_back("tests/", "Q1");
  refused.emplace_back("tests\\", "");

  {
    auto t = Make();
    for (const auto &[path, table] : refused) {
      t->AddTest("BAD", "P1", path, table, "Bad");
      // Each refused AddTest is followed by an OpenTest of BAD, which must fail because no row or
      // table was made.
      EXPECT_EQ(t->OpenTest("BAD"), -1) << "'" << path << "' + '" << table << "'";
    }
    std::vector<std::string> listed;
    // Only T1 is listed, so none of the refused pairs left a catalogue row behind.
    t->OnGlobalListItem = [&](const std::string &, const std::string &id) { listed.push_back(db::TrimStored(id)); };
    t->ListGlobalTestTitles();
    EXPECT_EQ(listed, (std::vector<std::string>{"T1"}));
  }
  // Every file in the data folder is byte for byte as before, memo data included.
  EXPECT_EQ(Snapshot(dir), before);

  // Names that are no other table's: a table called Users below a test's
  // folder, and this test's own tables made again.
  auto t = Make();
  // A table called Users below a test's folder is no protected table, so this test is accepted and
  // opens.
  t->AddTest("T2", "P1", "tests\\", "Users", "Two");
  EXPECT_EQ(t->OpenTest("T2"), 0);
  // Naming T1's own table again, in another case and with its extension, is accepted for T1.
  t->AddTest("T1", "P1", "tests\\", "Q1.DBF", "One again");
  EXPECT_EQ(t->OpenTest("T1"), 0);
}

// --- The current question ----------------------------------------------------

TEST_F(TestingTest, GoToTestQuestionStaysWithinTheCount) {
  auto t = Make();
  // MakeTest leaves an open test whose questions are titled q1 to q5 and numbered in the order
  // they were added.
  MakeTest(*t, 5);
  int fired = 0;
  t->OnQuestion = [&](int32_t, int32_t, int32_t, const std::string &, const std::string &, int32_t,
                      const std::string &, const std::string &, const std::string &,
                      const std::string &) { ++fired; };
  ASSERT_EQ(t->GoToTestQuestion(3), 0);
  EXPECT_EQ(fired, 1);
  // In a fresh test each question's id equals its number, so question 3 has id 3.
  EXPECT_EQ(t->GetCurrentId(), 3);
  // Numbers above the count, 0 and negative numbers fail without firing the event and without
  // moving the current question.
  EXPECT_EQ(t->GoToTestQuestion(6), -1);
  EXPECT_EQ(t->GoToTestQuestion(0), -1);
  EXPECT_EQ(t->GoToTestQuestion(-1), -1);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(t->QuestionInfo.Num, 3);  // unchanged by the failures
  t->OnQuestion = nullptr;
  // Moving to a question works with no handler assigned; it only updates QuestionInfo.
  ASSERT_EQ(t->GoToTestQuestion(5), 0);
  EXPECT_EQ(t->QuestionInfo.Num, 5);
  EXPECT_EQ(t->GetTestQuestionTitle(), "q5");
}

TEST_F(TestingTest, ByIdSelectsTheIdOrderUntilTheNextNumberLookup) {
  auto t = Make();
  MakeTest(*t, 3);
  // Moving question 3 to number 1 shifts the others down one, so NUM order becomes ids 3, 1, 2.
  t->ChangeQuestionNumber(3, 1);  // NUM order: ids 3, 1, 2
  ASSERT_EQ(t->GoToTestQuestionId(2), 0);
  // Id 2 now sits at number 3 after the shift.
  EXPECT_EQ(t->QuestionInfo.Num, 3);
  std::vector<std::string> titles;
  t->OnQuestionListItem = [&](const std::string &title, int32_t) { titles.push_back(title); };
  // After a lookup by id the question table stays in id order, so the listing follows ids, not
  // numbers.
  t->ListTestTitles();
  EXPECT_EQ(titles, (std::vector<std::string>{"q1", "q2", "q3"}));  // id order
  EXPECT_EQ(t->GoToTestQuestionId(99), -1);
  titles.clear();
  // A lookup by number selects NUM order again, and the next listing follows it.
  ASSERT_EQ(t->GoToTestQuestion(1), 0);
  t->ListTestTitles();
  EXPECT_EQ(titles, (std::vector<std::string>{"q3", "q1", "q2"}));  // NUM order again
}

TEST_F(TestingTest, AnswerTextsFindChoicesInAnyStoredOrder) {
  auto t = Make();
  MakeTest(*t, 0);
  const int32_t id = t->AddTestQuestion(1, db::qtSingleChoice, "q", "?", 3, "3", "", "", "");
  // The choices are stored in reverse order, so the lookups below must find them by INDEX and not
  // by row position.
  t->SetTestQuestionXtra(id, 3, "third");
  t->SetTestQuestionXtra(id, 2, "second");
  t->SetTestQuestionXtra(id, 1, "first");
  ASSERT_EQ(t->GoToTestQuestion(1), 0);
  EXPECT_EQ(t->GetAnswerText(1), "first");
  EXPECT_EQ(t->GetAnswerText(3), "third");
  EXPECT_EQ(t->GetAnswerText(4), "");
  EXPECT_EQ(t->GetCorrectAnswer(), "3");
  // QuestionInfo.Answer keeps the five-character padding that GetCorrectAnswer trims.
  EXPECT_EQ(t->QuestionInfo.Answer, "3    ");
}

TEST_F(TestingTest, DamagedOrEmptyPictureBlocksGiveEmptyStreams) {
  {
    auto t = Make();
    MakeTest(*t, 4);
    // The test is closed so the damaged blocks below can be written into rows that no object holds
    // open.
    t->CloseTest();
  }
  const std::string q = dir + "tests/q1";
  WriteQuestionBlock(q, 1, "\x10\0\0\0only six"s);     // count beyond the memo
  WriteQuestionBlock(q, 2, "\0\0\0\0"s);                // count 0
  // Two bytes cannot even hold the four-byte count that starts every block, as the fourth block's
  // layout shows.
  WriteQuestionBlock(q, 3, "\x01\0"s);                  // shorter than the count
  WriteQuestionBlock(q, 4, "\x02\0\0\0\0\0trailing"s);  // two NUL bytes, then extra
  auto t = Make();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  // Nothing where the block cannot be read, as against an empty file stored.
  const std::optional<std::string> expected[] = {std::nullopt, ""s, std::nullopt, "\0\0"s};
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(t->GoToTestQuestion(n), 0);
    // GetQuestionGraphicStream turns both cases into an empty string; only
    // ReadQuestionGraphicStream tells them apart.
    EXPECT_EQ(t->GetQuestionGraphicStream(), expected[n - 1].value_or("")) << "question " << n;
    EXPECT_EQ(t->ReadQuestionGraphicStream(), expected[n - 1]) << "question " << n;
  }
  // No default picture was set, so the test gives an empty default stream.
  EXPECT_EQ(t->GetDefaultGraphicDT(), "");  // a test without a default picture
}

// --- Parent tests and test creation -----------------------------------------

TEST_F(TestingTest, ParentsAreAddedLookedUpAndRenamed) {
  auto t = Make();
  t->AddParent("P1", "Parent one", "First", "45", 12);
  ASSERT_TRUE(t->ParentExists("P1"));
  EXPECT_FALSE(t->ParentExists("P"));
  db::ParentInfoStruct info;
  info.Id = "P1";
  // GetParentInfo looks the parent up by the Id already in the record and fills in the rest from
  // the matching row.
  t->GetParentInfo(info);
  EXPECT_EQ(info.Id, "P1");
  EXPECT_EQ(info.Title, "Parent one");
  EXPECT_EQ(info.Descrip, "First");
  // The parent starts with a stored test count of 0; NUM grows when tests are added under it.
  EXPECT_EQ(info.Num, 0);
  // TIME is a five-character field, so "45" comes back with three spaces.
  EXPECT_EQ(info.Time, "45   ");
  EXPECT_EQ(info.NumQ, 12);

  db::ParentInfoStruct unknown;
  unknown.Id = "P9";
  unknown.Title = "kept";
  t->GetParentInfo(unknown);
  // For an unknown id only Id is set, to "bad"; the other fields keep what the caller put there.
  EXPECT_EQ(unknown.Id, "bad");
  EXPECT_EQ(unknown.Title, "kept");
  EXPECT_EQ(t->GetParentTitle("P9"), "");
  EXPECT_EQ(t->GetParentDescription("P9"), "");
  EXPECT_EQ(t->GetParentNum("P9"), 0);
  // SetParentTitle on an unknown id neither changes nor creates a row.
  t->SetParentTitle("P9", "nothing");
  EXPECT_FALSE(t->ParentExists("P9"));

  MakeFolder("tests");
  t->AddTest("T1", "P1", "tests\\", "q1", "One");
  t->AddTest("T2", "P1", "tests\\", "q2", "Two");
  // A test may name a parent that has no row; adding it does not create that parent.
  t->AddTest("T3", "NOPARENT", "tests\\", "q3", "Three");
  EXPECT_EQ(t->GetParentNum("P1"), 2);
  EXPECT_FALSE(t->ParentExists("NOPARENT"));

  t->SetParentTitle("P1", "Renamed title");
  EXPECT_EQ(t->GetParentTitle("P1"), "Renamed title");
  info.Id = "P2";
  info.Title = "Parent two";
  info.Time = "90";
  info.NumQ = 20;
  info.Num = 77;  // never written from the record
  // The row found by the old id P1 is rewritten from the record, id included, so P1 becomes P2.
  t->SetParentInfo(info, "P1");
  EXPECT_FALSE(t->ParentExists("P1"));
  EXPECT_EQ(t->GetParentTitle("P2"), "Parent two");
  // The count lives in the parent row and moved with it to P2, although both tests still name P1.
  EXPECT_EQ(t->GetParentNum("P2"), 2);
  db::ParentInfoStruct missing = info;
  t->SetParentInfo(missing, "P1");
  // When the old id has no row, the record's Id is set to "bad" and no row is rewritten.
  EXPECT_EQ(missing.Id, "bad");

  // The tests keep the old parent id.
  std::vector<std::string> parents;
  t->OnTestWParentListItem = [&](const std::string &, const std::string &, const std::string &parent) {
    parents.push_back(parent);
  };
  t->ListTestTitlesWParent();
  // Parents are listed in their padded ten-character form, and renaming the parent did not touch
  // the tests' PARENT fields.
  EXPECT_EQ(parents, (std::vector<std::string>{"P1        ", "P1        ", "NOPARENT  "}));
}

TEST_F(TestingTest, AddTestCreatesEmptyTablesAndSetsTheCounters) {
  auto t = Make();
  MakeTest(*t, 2, "T1", "q1");
  ASSERT_TRUE(t->IsOpen);
  // The parent id loses its trailing spaces but keeps its leading ones, as OpenInfo.Parent shows.
  t->AddTest("T2", "  P7  ", "tests\\", "q2", "Second");
  EXPECT_TRUE(Exists(dir + "tests/q2.dbf"));
  EXPECT_TRUE(Exists(dir + "tests/q2X.dbf"));
  // AddTest writes only the new row's counters and parent into OpenInfo; its title and the rest
  // stay those of the open test.
  EXPECT_EQ(t->OpenInfo.NumTestQ, 0);
  EXPECT_EQ(t->OpenInfo.NextId, 1);
  EXPECT_EQ(t->OpenInfo.Parent, "  P7");
  EXPECT_EQ(t->OpenInfo.Title, "Test T1");  // the rest stays the open test's
  // The catalogue now stands on the new row: question authoring is refused
  // until the open test is opened again.
  EXPECT_EQ(t->AddTestQuestion(3, 1, "x", "", 1, "", "", "", ""), -1);
  t->CloseTest();
  ASSERT_EQ(t->OpenTest("T2"), 0);
  EXPECT_EQ(t->OpenInfo.Title, "Second");
  EXPECT_EQ(t->OpenInfo.NumTestQ, 0);
  EXPECT_EQ(t->GoToTestQuestion(1), -1);
  // Copying counters from elsewhere, as the installer does.
  t->ChangeGlobalCrap(7, 31);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 7);
  EXPECT_EQ(t->OpenInfo.NextId, 31);
  t->CloseTest();
  // A new object reads the counters back from the file, so they were stored, and T1's own counters
  // stay untouched.
  t.reset();
  t = Make();
  ASSERT_EQ(t->OpenTest("T2"), 0);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 7);
  EXPECT_EQ(t->OpenInfo.NextId, 31);
  ASSERT_EQ(t->OpenTest("T1"), 0);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 2);
}

// --- Listings ------------------------------------------------------------------

TEST_F(TestingTest, ListingsReportEveryRowBetweenStartAndEnd) {
  auto t = Make();
  // PB is added before PA, and the parent listing below follows that file order, not id order.
  t->AddParent("PB", "Beta", "", "", 0);
  t->AddParent("PA", "Alpha", "", "", 0);
  MakeFolder("tests");
  // Right after AddTest the catalogue stands on the new row, which the
  // editors then write.
  t->AddTest("T2", "PA", "tests\\", "q2", "Two");
  t->SetDescription("d2");
  t->AddTest("T1", "PB", "tests\\", "q1", "One");
  t->SetDescription("d1");
  t->AddTest("T3", "PA", "tests\\", "q3", "Three");
  t->SetDescription("d3");

  std::vector<std::string> log;
  t->OnParentListStart = [&] { log.push_back("start"); };
  t->OnParentListItem = [&](const std::string &title, const std::string &id) { log.push_back(title + "|" + id); };
  t->OnParentListEnd = [&] { log.push_back("end"); };
  t->ListParentTestTitles();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "Beta|PB        ", "Alpha|PA        ", "end"}));

  log.clear();
  t->OnTestWParentListStart = [&] { log.push_back("start"); };
  t->OnTestWParentListItem = [&](const std::string &title, const std::string &prod, const std::string &parent) {
    log.push_back(title + "|" + db::TrimStored(prod) + "|" + db::TrimStored(parent));
  };
  t->OnTestWParentListEnd = [&] { log.push_back("end"); };
  t->ListTestTitlesWParent();
  // Tests are listed in the order they were added, with their parent ids.
  EXPECT_EQ(log, (std::vector<std::string>{"start", "Two|T2|PA", "One|T1|PB", "Three|T3|PA", "end"}));

  // The catalogue order is the one last selected: PRODID after an open. The
  // item handler may look at the listed row; the pass goes on from it.
  ASSERT_EQ(t->OpenTest("T3"), 0);
  log.clear();
  t->OnGlobalListItem = [&](const std::string &title, const std::string &prod) {
    // The handler moves the catalogue with a lookup of its own; the listing still visits each row
    // once, and the padded id still finds its test.
    log.push_back(title + "|" + prod + "|" + t->GetTestDescription(prod));
  };
  t->ListGlobalTestTitles();
  // After the open the listing runs in PRODID order, T1 before T2 before T3, not in the order the
  // rows were added.
  EXPECT_EQ(log, (std::vector<std::string>{"One|T1        |d1", "Two|T2        |d2", "Three|T3        |d3"}));
  // An unknown id gives an empty description.
  EXPECT_EQ(t->GetTestDescription("T9"), "");

  // With no event assigned the passes still run and report nothing.
  t->OnParentListStart = t->OnParentListEnd = nullptr;
  t->OnParentListItem = nullptr;
  t->ListParentTestTitles();
  t->OnGlobalListItem = nullptr;
  t->ListGlobalTestTitles();
}

// --- The stored format, as an independent reader sees it ------------------

// Runs Debian's python3-dbfread over the tables and gives, per table, its
// field list and one line per row.
std::string ReadWithDbfread(const std::string &dir, const std::vector<std::string> &tables) {
  // The script is written into the data folder and run from there.
  const std::string script = dir + "dump.py";
  // The script prints each table's fields as name, type and length, then one line per row; the
  // picture memo is printed as hex and other strings without trailing spaces.
  std::ofstream(script) << R"(import sys, dbfread
for path in sys.argv[1:]:
    t = dbfread.DBF(path, encoding="cp1252")
    print(",".join("%s:%s%d" % (f.name.upper(), f.type, f.length) for f in t.fields))
    for r in t:
        out = []
        for k, v in r.items():
            k = k.upper()
            if k == "GRAPHICDT":
                v = (v.encode("cp1252") if isinstance(v, str) else bytes(v or b"")).hex()
            elif isinstance(v, str):
                v = v.rstrip(" ")
            out.append("%s=%s" % (k, "" if v is None else v))
        print("|".join(out))
)";
  // Script and table paths are passed in single quotes, so spaces in the folder name stay inside
  // one argument.
  std::string command = "/usr/bin/python3 '" + script + "'";
  for (const auto &t : tables) command += " '" + dir + t + "'";
  std::string output;
  // If the process cannot be started the output stays empty, so the comparison below fails.
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    pclose(p);
  }
  return output;
}

TEST_F(TestingTest, StoredTablesReadBackWithAnIndependentReader) {
  if (!Exists("/usr/bin/python3")) GTEST_SKIP() << "python3-dbfread is not installed";
  {
    auto t = Make();
    t->AddParent("P1", "Parent", "", "45", 3);
    MakeTest(*t, 2);
    // The two bytes are stored as a four-byte count of 2 followed by the bytes themselves, which
    // the dump shows as 020000000001.
    t->SetDefaultGraphicDT("\0\x01"s);
    // After the move the rows keep their file order and ids 1, 2, while their NUM values become 2,
    // 1.
    t->ChangeQuestionNumber(2, 1);
    t->CloseTest();
  }
  // The parent's NUM is 1 for its one test, NEXTID is 3 after two questions, and each question has
  // the two choices a and b written by MakeTest.
  EXPECT_EQ(ReadWithDbfread(dir, {"gtest.dbf", "ptest.dbf", "tests/q1.dbf", "tests/q1X.dbf"}),
            "PRODID:C10,PATH:M10,TABLENAME:C10,TITLE:M10,NUMTESTQ:N4,NEXTID:N4,GRAPHIC:M10,GRAPHICDT:M10,"
            "DESCRIP:M10,PARENT:C10\n"
            "PRODID=T1|PATH=tests\\|TABLENAME=q1|TITLE=Test T1|NUMTESTQ=2|NEXTID=3|GRAPHIC=|GRAPHICDT=020000000001|"
            "DESCRIP=|PARENT=P1\n"
            "ID:C10,TITLE:M10,DESCRIP:M10,NUM:N4,TIME:C5,NUMQ:N4\n"
            "ID=P1|TITLE=Parent|DESCRIP=|NUM=1|TIME=45|NUMQ=3\n"
            "NUM:N4,ID:N4,TYPE:N2,TITLE:M10,QUESTION:M10,NUMANSWER:N2,ANSWER:C5,HINT:M10,REF:M10,GRAPHIC:M10,"
            "GRAPHICDT:M10\n"
            "NUM=2|ID=1|TYPE=1|TITLE=q1|QUESTION=Question?|NUMANSWER=2|ANSWER=1|HINT=|REF=|GRAPHIC=|GRAPHICDT=\n"
            "NUM=1|ID=2|TYPE=1|TITLE=q2|QUESTION=Question?|NUMANSWER=2|ANSWER=1|HINT=|REF=|GRAPHIC=|GRAPHICDT=\n"
            "ID:N4,INDEX:N4,ANSWER:M10\n"
            "ID=1|INDEX=1|ANSWER=a1\n"
            "ID=1|INDEX=2|ANSWER=b1\n"
            "ID=2|INDEX=1|ANSWER=a2\n"
            "ID=2|INDEX=2|ANSWER=b2\n");
}

}  // namespace
}  // namespace kestrel::test
