// Writing tests: adding, changing, moving and deleting questions and answer
// choices, the catalogue editors, moving tests between parents, raw rows and
// packing. Every case checks the numbering invariants (NUM and INDEX run
// 1..n without gaps, none is left at 0) and that question ids are never
// given twice, also after the tables are closed and opened again.
#include <string>
#include <vector>

#include "GraphicDataBlock.h"
#include "test_testing_fixture.h"

namespace kestrel::test {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

// The choices of a question, in INDEX order 1..n; no choice sits at 0 or
// beyond n.
Strings Choices(db::TTesting &t, int32_t id, int32_t n) {
  EXPECT_EQ(t.GetTestQuestionXtra(id, 0), "") << "a choice was left parked at 0";
  EXPECT_EQ(t.GetTestQuestionXtra(id, n + 1), "") << "a choice beyond " << n;
  Strings texts;
  for (int32_t i = 1; i <= n; ++i) texts.push_back(t.GetTestQuestionXtra(id, i));
  return texts;
}

TEST_F(TestingTest, QuestionMovesKeepTheNumberingWithoutGaps) {
  struct Case {
    int32_t from, to;
    Strings order;  // titles in NUM order afterwards
  } cases[] = {
      {5, 2, {"q1", "q5", "q2", "q3", "q4", "q6"}},
      {2, 5, {"q1", "q3", "q4", "q5", "q2", "q6"}},
      {1, 6, {"q2", "q3", "q4", "q5", "q6", "q1"}},
      {6, 1, {"q6", "q1", "q2", "q3", "q4", "q5"}},
      {3, 4, {"q1", "q2", "q4", "q3", "q5", "q6"}},
      {4, 3, {"q1", "q2", "q4", "q3", "q5", "q6"}},
      // Refused: a target above the count, the same place, a target below 1,
      // a question that does not exist.
      {3, 7, {"q1", "q2", "q3", "q4", "q5", "q6"}},
      {3, 3, {"q1", "q2", "q3", "q4", "q5", "q6"}},
      {4, 0, {"q1", "q2", "q3", "q4", "q5", "q6"}},
      {9, 2, {"q1", "q2", "q3", "q4", "q5", "q6"}},
  };
  const int n = int(std::size(cases));
  {
    auto t = Make();
    for (int i = 0; i < n; ++i) {
      const Case &c = cases[i];
      SCOPED_TRACE("move " + std::to_string(c.from) + " to " + std::to_string(c.to));
      const std::string id = "M" + std::to_string(i);
      MakeTest(*t, 6, id, "m" + std::to_string(i), false);
      ASSERT_EQ(t->GoToTestQuestion(4), 0);
      int fired = 0;
      t->OnQuestion = [&](int32_t, int32_t, int32_t, const std::string &, const std::string &, int32_t,
                          const std::string &, const std::string &, const std::string &,
                          const std::string &) { ++fired; };
      t->ChangeQuestionNumber(c.from, c.to);
      t->OnQuestion = nullptr;
      const bool moved = c.order != Strings{"q1", "q2", "q3", "q4", "q5", "q6"};
      if (moved) {
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(t->QuestionInfo.Num, c.to);  // the moved question is current
        EXPECT_EQ(t->QuestionInfo.Title, c.order[c.to - 1]);
      } else {
        EXPECT_EQ(fired, 0);
      }
      EXPECT_EQ(TitlesInOrder(*t), c.order);
      EXPECT_EQ(t->GoToTestQuestion(0), -1) << "a question was left parked at 0";
      t->CloseTest();
    }
  }
  // The moves were written without unlocking: they reach the files all the same.
  auto t = Make();
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(t->OpenTest("M" + std::to_string(i)), 0);
    EXPECT_EQ(TitlesInOrder(*t), cases[i].order) << "after reopening, case " << i;
    t->CloseTest();
  }
}

TEST_F(TestingTest, DeletesCloseTheGapAndIdsAreNeverGivenTwice) {
  {
    auto t = Make();
    MakeTest(*t, 4);
    t->DeleteTestQuestion(2);
    EXPECT_EQ(TitlesInOrder(*t), (Strings{"q1", "q3", "q4"}));
    EXPECT_EQ(t->OpenInfo.NumTestQ, 3);
    t->DeleteTestQuestion(2);  // current question afterwards: the one now at 2
    EXPECT_EQ(t->QuestionInfo.Title, "q4");
    EXPECT_EQ(t->QuestionInfo.Num, 2);
    t->DeleteTestQuestion(2);  // the last one: its predecessor becomes current
    EXPECT_EQ(t->QuestionInfo.Title, "q1");
    EXPECT_EQ(t->OpenInfo.NumTestQ, 1);
    t->DeleteTestQuestion(1);  // the only question stays
    t->DeleteTestQuestion(5);
    EXPECT_EQ(TitlesInOrder(*t), (Strings{"q1"}));
    EXPECT_EQ(t->GoToTestQuestion(2), -1);
  }
  auto t = Make();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 1);
  EXPECT_EQ(t->OpenInfo.NextId, 5);
  EXPECT_EQ(t->AddTestQuestion(2, 1, "q5", "", 1, "1", "", "", ""), 5);
  EXPECT_EQ(t->AddTestQuestion(3, 1, "q6", "", 1, "1", "", "", ""), 6);
  EXPECT_EQ(TitlesInOrder(*t), (Strings{"q1", "q5", "q6"}));
  // The deleted ids stay gone; their choice rows are left behind unread.
  EXPECT_EQ(t->GoToTestQuestionId(2), -1);
  EXPECT_EQ(t->GoToTestQuestionId(5), 0);
  EXPECT_EQ(t->GetAnswerText(1), "");  // question 5 has no choices of its own

  // Raw rows: deleted ones too, counted in file order; a pack removes them.
  std::vector<std::string> raw;
  t->OnRawRecord = [&](const std::string &title, int32_t num, const std::string &id, const std::string &,
                       int32_t recNo) {
    raw.push_back(std::to_string(recNo) + ":" + title + ":" + std::to_string(num) + ":" + id);
  };
  t->RawRecordDump();
  ASSERT_EQ(raw.size(), 6u);
  EXPECT_EQ(raw[0], "1:q1:1:   1");
  EXPECT_EQ(raw[5], "6:q6:3:   6");
  t->PackDatabases();
  raw.clear();
  t->RawRecordDump();
  EXPECT_EQ(raw, (Strings{"1:q1:1:   1", "2:q5:2:   5", "3:q6:3:   6"}));
  EXPECT_EQ(TitlesInOrder(*t), (Strings{"q1", "q5", "q6"}));
  EXPECT_EQ(t->AddTestQuestion(4, 1, "q7", "", 1, "1", "", "", ""), 7);

  // Records removed by number; the counters are left alone.
  t->DeleteRecords(1, 2);
  raw.clear();
  t->RawRecordDump();
  EXPECT_EQ(raw, (Strings{"1:q6:3:   6", "2:q7:4:   7"}));
  EXPECT_EQ(t->OpenInfo.NumTestQ, 4);
}

TEST_F(TestingTest, ChoiceMovesAndDeletesKeepTheIndexWithoutGaps) {
  {
    auto t = Make();
    MakeTest(*t, 0);
    const int32_t id = t->AddTestQuestion(1, db::qtMultipleChoice, "q", "?", 4, "5", "", "", "");
    for (int32_t i = 1; i <= 4; ++i) t->SetTestQuestionXtra(id, i, std::string(1, char('a' + i - 1)));
    ASSERT_EQ(t->GoToTestQuestion(1), 0);

    struct Move {
      int32_t from, to;
      Strings order;
    } moves[] = {
        {1, 3, {"b", "c", "a", "d"}}, {3, 1, {"a", "b", "c", "d"}}, {4, 1, {"d", "a", "b", "c"}},
        {1, 4, {"a", "b", "c", "d"}}, {2, 5, {"a", "b", "c", "d"}}, {2, 0, {"a", "b", "c", "d"}},
        {9, 1, {"a", "b", "c", "d"}},
    };
    for (const auto &m : moves) {
      t->ChangeStepNumber(m.from, m.to);
      EXPECT_EQ(Choices(*t, id, 4), m.order) << "step " << m.from << " to " << m.to;
    }

    t->DeleteTestQuestionXtra(2);
    EXPECT_EQ(t->QuestionInfo.NumAnswer, 3);
    EXPECT_EQ(Choices(*t, id, 3), (Strings{"a", "c", "d"}));
    t->DeleteTestQuestionXtra(3);  // the last one
    EXPECT_EQ(Choices(*t, id, 2), (Strings{"a", "c"}));
    t->DeleteTestQuestionXtra(7);
    EXPECT_EQ(t->QuestionInfo.NumAnswer, 2);
    t->DeleteTestQuestionXtra(1);
    t->DeleteTestQuestionXtra(1);  // a question keeps one choice
    EXPECT_EQ(t->QuestionInfo.NumAnswer, 1);
    EXPECT_EQ(Choices(*t, id, 1), (Strings{"c"}));

    // Choices set directly: an existing one changes, a missing one is added.
    EXPECT_EQ(t->SetTestQuestionXtra(id, 1, "c2"), 0);
    EXPECT_EQ(t->SetTestQuestionXtra(id, 2, "new"), 0);
    EXPECT_EQ(t->QuestionInfo.NumAnswer, 1);  // not counted by these
    t->SetTestQuestionXtraIndex(id, 2, 3);
    EXPECT_EQ(t->GetTestQuestionXtra(id, 3), "new");
    EXPECT_EQ(t->GetTestQuestionXtra(id, 2), "");
  }
  auto t = Make();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  ASSERT_EQ(t->GoToTestQuestion(1), 0);
  EXPECT_EQ(t->QuestionInfo.NumAnswer, 1);
  EXPECT_EQ(t->GetAnswerText(1), "c2");
  EXPECT_EQ(t->GetAnswerText(3), "new");
}

TEST_F(TestingTest, NewQuestionsTakeTheirIdsFromTheOpenTestsCounter) {
  auto t = Make();
  MakeTest(*t, 4, "T1", "q1");
  t->ChangeGlobalCrap(4, 9);
  int fired = 0;
  t->OnQuestion = [&](int32_t, int32_t Id, int32_t, const std::string &, const std::string &, int32_t,
                      const std::string &, const std::string &, const std::string &, const std::string &) {
    ++fired;
    EXPECT_EQ(Id, 9);
    EXPECT_EQ(t->OpenInfo.NextId, 10);
  };
  EXPECT_EQ(t->AddTestQuestion(5, 1, "q9", "", 1, "1", "", "", ""), 9);
  t->OnQuestion = nullptr;
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 5);
  EXPECT_EQ(t->OpenInfo.NextId, 10);
  EXPECT_EQ(t->QuestionInfo.Id, 9);

  t->NewTestQuestion();
  EXPECT_EQ(t->QuestionInfo.Num, 6);
  EXPECT_EQ(t->QuestionInfo.Id, 10);
  EXPECT_EQ(t->QuestionInfo.QuestionType, db::qtSingleChoice);
  EXPECT_EQ(t->QuestionInfo.NumAnswer, 1);
  EXPECT_EQ(t->QuestionInfo.Title, "");
  EXPECT_EQ(t->OpenInfo.NumTestQ, 6);
  EXPECT_EQ(t->OpenInfo.NextId, 11);

  // Once the catalogue stands on another test's row, nothing that would
  // take or change the open test's counters goes ahead.
  t->AddTest("T2", "P1", "tests\\", "q2", "Other");
  t->CloseTest();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  t->GetTestDescription("T2");
  EXPECT_EQ(t->AddTestQuestion(7, 1, "x", "", 1, "", "", "", ""), -1);
  EXPECT_EQ(t->SetTestQuestionXtra(1, 5, "x"), -1);
  EXPECT_EQ(t->GetTestQuestionXtra(1, 1), "");
  t->NewTestQuestion();
  t->DeleteTestQuestion(1);
  t->ChangeQuestionNumber(1, 2);
  ASSERT_EQ(t->OpenTest("T1"), 0);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 6);
  EXPECT_EQ(t->OpenInfo.NextId, 11);
  EXPECT_EQ(TitlesInOrder(*t), (Strings{"q1", "q2", "q3", "q4", "q9", ""}));
  t->CloseTest();
  ASSERT_EQ(t->OpenTest("T2"), 0);
  EXPECT_EQ(t->OpenInfo.NumTestQ, 0);
  EXPECT_EQ(t->OpenInfo.NextId, 1);

  // A new product id: authoring waits until the test is opened under it.
  t->CloseTest();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  t->SetOpenId("T7");
  EXPECT_EQ(t->OpenInfo.ProdId, "T7");
  EXPECT_EQ(t->AddTestQuestion(7, 1, "x", "", 1, "", "", "", ""), -1);
  EXPECT_EQ(t->OpenTest("T1"), -1);
  ASSERT_EQ(t->OpenTest("T7"), 0);
  EXPECT_EQ(t->AddTestQuestion(7, 1, "q11", "", 1, "", "", "", ""), 11);
}

// NEXTID and NUMTESTQ hold four digits: a number past them is stored as
// asterisks and reads back 0, from where the ids would be handed out
// again. The question that would need one is refused and nothing is added.
TEST_F(TestingTest, AQuestionIdPastTheCountersFieldIsRefused) {
  const struct {
    const char *what;
    int32_t numTestQ, nextId;
    int32_t lastId;  // the last id handed out; 0: none
    std::string error;
  } cases[] = {
      {"ids used up", 2, 9998, 9998, "it has handed out every question id its fields can hold (the last was 9998)."},
      {"counter already cut", 2, 10000, 0, "its next question id reads ****, which is no id."},
      {"count full", 9998, 50, 50, "its question count cannot grow past 9999."},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string test = "T" + std::to_string(++n);
    auto t = Make();
    MakeTest(*t, 2, test, "q" + std::to_string(n));
    t->ChangeGlobalCrap(c.numTestQ, c.nextId);
    if (c.lastId != 0) {
      EXPECT_EQ(t->AddTestQuestion(3, 1, "last", "", 1, "1", "", "", ""), c.lastId);
    }
    const int32_t count = t->OpenInfo.NumTestQ, next = t->OpenInfo.NextId;
    EXPECT_FALSE(t->HasError);
    EXPECT_EQ(t->AddTestQuestion(4, 1, "refused", "", 1, "1", "", "", ""), -1);
    EXPECT_TRUE(t->HasError);
    EXPECT_EQ(t->ErrorText, "No question was added to test " + test + ": " + c.error);
    t->HasError = false;
    t->NewTestQuestion();
    EXPECT_TRUE(t->HasError);
    EXPECT_EQ(t->OpenInfo.NumTestQ, count);
    EXPECT_EQ(t->OpenInfo.NextId, next);
    t->CloseTest();
    t.reset();
    // Nothing of them reached the tables.
    t = Make();
    ASSERT_EQ(t->OpenTest(test), 0);
    EXPECT_EQ(t->OpenInfo.NextId, next);
    Strings titles = {"q1", "q2"};
    if (c.lastId != 0) titles.push_back("last");
    EXPECT_EQ(TitlesInOrder(*t), titles);
  }
}

// A choice number or question id past the answer-choice fields would read
// back as another choice.
TEST_F(TestingTest, AChoiceNumberPastItsFieldIsRefused) {
  auto t = Make();
  MakeTest(*t, 1, "T1", "q1");
  EXPECT_EQ(t->SetTestQuestionXtra(1, 10000, "far"), -1);
  EXPECT_TRUE(t->HasError);
  EXPECT_EQ(t->GetTestQuestionXtra(1, 0), "");
  EXPECT_EQ(t->SetTestQuestionXtra(1, 9999, "last"), 0);
  EXPECT_EQ(t->GetTestQuestionXtra(1, 9999), "last");
}

TEST_F(TestingTest, CurrentQuestionIsRewrittenInPlace) {
  {
    auto t = Make();
    MakeTest(*t, 2);
    ASSERT_EQ(t->GoToTestQuestion(2), 0);
    int fired = 0;
    t->OnQuestion = [&](int32_t, int32_t, int32_t, const std::string &, const std::string &, int32_t,
                        const std::string &, const std::string &, const std::string &,
                        const std::string &) { ++fired; };
    t->ChangeCurrentTestQuestionInfo(2, db::qtTrueFalse, "Changed", "Text", 2, "2", "Hint", "Ref", "pic.gif");
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(t->QuestionInfo.Id, 2);
    EXPECT_EQ(t->QuestionInfo.Title, "Changed");
    EXPECT_EQ(t->QuestionInfo.Answer, "2");  // as passed
  }
  auto t = Make();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  ASSERT_EQ(t->GoToTestQuestionId(2), 0);
  EXPECT_EQ(t->QuestionInfo.Num, 2);
  EXPECT_EQ(t->QuestionInfo.QuestionType, db::qtTrueFalse);
  EXPECT_EQ(t->QuestionInfo.Title, "Changed");
  EXPECT_EQ(t->QuestionInfo.Question, "Text");
  EXPECT_EQ(t->QuestionInfo.Answer, "2    ");
  EXPECT_EQ(t->QuestionInfo.Hint, "Hint");
  EXPECT_EQ(t->QuestionInfo.Ref, "Ref");
  EXPECT_EQ(t->QuestionInfo.Graphic, "pic.gif");
}

TEST_F(TestingTest, EditsOfTheCurrentQuestionNeverLandOnAnotherRow) {
  auto t = Make();
  MakeTest(*t, 0);
  const int32_t first = t->AddTestQuestion(1, db::qtSingleChoice, "first", "?", 2, "1", "", "", "");
  t->SetTestQuestionXtra(first, 1, "a");
  t->SetTestQuestionXtra(first, 2, "b");
  const int32_t gone = t->AddTestQuestion(2, db::qtSingleChoice, "gone", "?", 1, "1", "", "", "");
  const int32_t other = t->AddTestQuestion(3, db::qtMultipleChoice, "other", "?", 4, "5", "", "", "");
  for (int32_t i = 1; i <= 4; ++i) t->SetTestQuestionXtra(other, i, std::string(1, char('w' + i - 1)));
  t->DeleteTestQuestion(2);
  t->CloseTest();
  WriteQuestionBlock(dir + "tests/q1", other, db::MakeGraphicDataBlock("other's file"));
  ASSERT_EQ(t->OpenTest("T1"), 0);

  // A failed lookup of the deleted id leaves the question table on the next
  // row in id order while "first" stays the current question.
  auto displace = [&] {
    ASSERT_EQ(t->GoToTestQuestion(1), 0);
    ASSERT_EQ(t->GoToTestQuestionId(gone), -1);
    ASSERT_EQ(t->QuestionInfo.Id, first);
  };
  displace();
  EXPECT_EQ(t->GetQuestionGraphicStream(), "");  // not the other question's file
  t->ChangeCurrentTestQuestionInfo(1, db::qtTrueFalse, "changed", "", 2, "1", "", "", "");
  displace();
  t->DeleteTestQuestionXtra(1);
  displace();
  t->ChangeStepNumber(1, 4);  // within "other"'s four choices, beyond "first"'s two
  EXPECT_EQ(t->QuestionInfo.NumAnswer, 2);
  EXPECT_EQ(t->QuestionInfo.Title, "first");

  t->CloseTest();
  ASSERT_EQ(t->OpenTest("T1"), 0);
  EXPECT_EQ(TitlesInOrder(*t), (Strings{"first", "other"}));
  ASSERT_EQ(t->GoToTestQuestionId(other), 0);
  EXPECT_EQ(t->QuestionInfo.NumAnswer, 4);
  EXPECT_EQ(t->QuestionInfo.QuestionType, db::qtMultipleChoice);
  EXPECT_EQ(Choices(*t, other, 4), (Strings{"w", "x", "y", "z"}));
  ASSERT_EQ(t->GoToTestQuestionId(first), 0);
  EXPECT_EQ(t->QuestionInfo.NumAnswer, 2);
  EXPECT_EQ(Choices(*t, first, 2), (Strings{"a", "b"}));
}

TEST_F(TestingTest, CatalogueEditorsAndParentMoves) {
  {
    auto t = Make();
    MakeFolder("tests");
    t->AddTest("T1", "A", "tests\\", "q1", "One");
    t->AddTest("T2", "A", "tests\\", "q2", "Two");
    t->AddTest("T3", "C", "tests\\", "q3", "Three");
    ASSERT_EQ(t->OpenTest("T1"), 0);
    t->SetOpenTitle("Renamed");
    t->SetDescription("About");
    t->SetDefaultGraphic("pic.gif");
    t->SetDefaultGraphicDT("\0\xff\0"s);
    EXPECT_EQ(t->GetOpenTitle(), "Renamed");
    EXPECT_EQ(t->GetDescription(), "About");
    EXPECT_EQ(t->GetDefaultGraphic(), "pic.gif");
    EXPECT_EQ(t->GetDefaultGraphicDT(), "\0\xff\0"s);

    t->ChangeParentIds("A", "B");
    EXPECT_EQ(t->OpenInfo.Parent, "B");
    // Back on the open test's row: authoring goes on.
    EXPECT_EQ(t->AddTestQuestion(1, 1, "q", "", 1, "1", "", "", ""), 1);
    t->CloseTest();
    ASSERT_EQ(t->OpenTest("T3"), 0);
    t->ChangeParentIds("B", "D");
    EXPECT_EQ(t->OpenInfo.Parent, "C         ");
    t->ChangeParentIds("C", "C  ");  // the same id: nothing
    EXPECT_EQ(t->OpenInfo.Parent, "C         ");
    // A new id that the 10-character field cuts back to the old one ends
    // the pass instead of finding the same row for ever.
    t->AddTest("T4", "ABCDEFGHIJ", "tests\\", "q4", "Four");
    t->ChangeParentIds("ABCDEFGHIJ", "ABCDEFGHIJK");
  }
  auto t = Make();
  Strings parents;
  t->OnTestWParentListItem = [&](const std::string &title, const std::string &, const std::string &parent) {
    parents.push_back(title + "|" + db::TrimStored(parent));
  };
  t->ListTestTitlesWParent();
  EXPECT_EQ(parents, (Strings{"Renamed|D", "Two|D", "Three|C", "Four|ABCDEFGHIJ"}));
  ASSERT_EQ(t->OpenTest("T1"), 0);
  EXPECT_EQ(t->OpenInfo.Descrip, "About");
  EXPECT_EQ(t->OpenInfo.Graphic, "pic.gif");
  t->CloseTest();
  t.reset();

  // The default picture is stored as a block: its count, then its bytes.
  auto open = KESTREL_RAW(d4open);
  auto field = KESTREL_RAW(d4field);
  auto top = KESTREL_RAW(d4top);
  auto memo = KESTREL_RAW(f4memoStr);
  auto len = KESTREL_RAW(f4memoLen);
  auto close = KESTREL_RAW(d4close);
  TableHandle g = open(context, (dir + "gtest.dbf").c_str());
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(top(g), 0);
  FieldHandle block = field(g, "GRAPHICDT");
  EXPECT_EQ(std::string(memo(block), len(block)), "\x03\0\0\0\0\xff\0"s);
  close(g);
}

}  // namespace
}  // namespace kestrel::test
