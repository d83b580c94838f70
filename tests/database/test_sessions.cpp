// The answers block (byte layout, writer and the reader's refusals) and the
// sessions table that stores it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "AnswersBlock.h"
#include "EngineFixture.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "uTTestSession.h"

using kestrel::db::AnswerRecord;
using kestrel::db::AnswersBlock;
using kestrel::db::AnswersBlockLength;
using kestrel::db::ReadAnswersBlock;
using kestrel::db::TTestSession;
using kestrel::db::WriteAnswersBlock;
using kestrel::test::RawTable;
using kestrel::test::TodayMDY;

namespace {

// Turns each value into one char of the string, so values 128 to 255 keep their bit pattern, as
// with the 255 flag bytes the block uses.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Encodes a 32-bit value as four bytes, lowest first, going through uint32_t so negatives keep
// their two's-complement bits: -7 gives 0xF9, 0xFF, 0xFF, 0xFF.
std::string Long(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return Bytes({int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

// The 20-byte block header as five 4-byte fields: header size, record size, question count, a
// finished flag in the first byte followed by three zero bytes, and the current question index.
std::string Header(int32_t headerSize, int32_t recordSize, int32_t count, int finished, int32_t current) {
  return Long(headerSize) + Long(recordSize) + Long(count) + Bytes({finished, 0, 0, 0}) + Long(current);
}

// Three records sharing one ten-character product id with trailing blanks. The last one has a
// negative first field and all-zero flags, so sign handling and the zero case are both written and
// read back.
AnswersBlock ThreeQuestions() {
  AnswersBlock b;
  b.Records = {
      {101, "T100      ", 255, 255, 255, 0, 1},
      {102, "T100      ", 0, 255, 255, 255, 3},
      {-7, "T100      ", 0, 0, 0, 0, 0},
  };
  return b;
}

// The block is 20 + 3 × 28 = 104 bytes. A finished test is written with flag 255 and current index
// -1 whatever CurrentIndex held, and reads back as -1. The third record starts at 20 + 2 × 28 =
// 76.
TEST(AnswersBlockFormat, AFinishedTestIsTheHeaderAndOneRecordPerQuestion) {
  AnswersBlock b = ThreeQuestions();
  b.Finished = true;
  b.CurrentIndex = 2;  // ignored for a finished test
  const std::string block = WriteAnswersBlock(b);
  ASSERT_EQ(block.size(), 104u);
  EXPECT_EQ(block.substr(0, 20), Header(20, 28, 3, 255, -1));
  const std::string expectedFirst = Long(101) + Bytes({10}) + "T100      " + Bytes({0, 0}) +
                                    Bytes({255, 255, 255, 0}) + Bytes({0, 0, 0}) + Long(1);
  // A record is a 4-byte id, a length byte, the id in a 12-byte zero-padded area, four flag bytes,
  // three pad bytes and a 4-byte value: 4 + 1 + 12 + 4 + 3 + 4 = 28.
  EXPECT_EQ(block.substr(20, 28), expectedFirst);
  EXPECT_EQ(block.substr(76, 4), Long(-7));

  AnswersBlock read;
  ASSERT_TRUE(ReadAnswersBlock(block, read));
  EXPECT_TRUE(read.Finished);
  EXPECT_EQ(read.CurrentIndex, -1);
  EXPECT_EQ(read.Records, ThreeQuestions().Records);
}

// A kept test stores flag 0 and its real current index. Byte 40 is the first record's Marked flag,
// at offset 20 inside that record after the 17 bytes of id and product area.
TEST(AnswersBlockFormat, AKeptTestReadsBackAtItsCurrentQuestion) {
  AnswersBlock b = ThreeQuestions();
  b.Records[0].Marked = 1;  // any non-zero flag is stored as 255
  b.CurrentIndex = 1;
  const std::string block = WriteAnswersBlock(b);
  EXPECT_EQ(block.substr(0, 20), Header(20, 28, 3, 0, 1));
  EXPECT_EQ(static_cast<unsigned char>(block[20 + 20]), 255);

  AnswersBlock read;
  ASSERT_TRUE(ReadAnswersBlock(block, read));
  EXPECT_FALSE(read.Finished);
  EXPECT_EQ(read.CurrentIndex, 1);
  // Set to 255 because the reader returns the stored byte, not the 1 that was given.
  b.Records[0].Marked = 255;
  EXPECT_EQ(read.Records, b.Records);
}

// A 16-character id is cut to its first 12. The length byte of record 0 sits at offset 24, just
// after its 4-byte id, and an empty id stores length 0 at 48 + 4.
TEST(AnswersBlockFormat, ProductIdsAreCutToTwelveCharacters) {
  AnswersBlock b;
  b.Finished = true;
  b.Records = {{1, "ABCDEFGHIJKLMNOP", 0, 0, 0, 0, 0}, {2, "", 0, 0, 0, 0, 0}};
  const std::string block = WriteAnswersBlock(b);
  EXPECT_EQ(block.substr(24, 13), Bytes({12}) + "ABCDEFGHIJKL");
  EXPECT_EQ(block[48 + 4], 0);
  AnswersBlock read;
  ASSERT_TRUE(ReadAnswersBlock(block, read));
  EXPECT_EQ(read.Records[0].ProdId, "ABCDEFGHIJKL");
  EXPECT_EQ(read.Records[1].ProdId, "");
}

TEST(AnswersBlockFormat, ReadersFollowTheHeaderAndRefuseWhatDoesNotFit) {
  // A hand-built record equal to AnswerRecord{5, "T1", 255, 0, 255, 0, -2}: "T1" plus ten zero
  // bytes fills the 12-byte area.
  const std::string record = Long(5) + Bytes({2}) + "T1" + std::string(10, '\0') + Bytes({255, 0, 255, 0, 0, 0, 0}) +
                             Long(-2);
  ASSERT_EQ(record.size(), 28u);
  struct Case {
    const char *what;
    std::string bytes;
    // AnswersBlockLength returns header size + count × record size when that fits, and bytes after
    // it are ignored: 24 + 1 × 32 = 56 for the wider case. The reader also refuses a current index
    // outside 0..count-1 for a kept test and a product length over 12, cases the length still
    // accepts as 48.
    size_t length;  // of the block AnswersBlockLength accepts; 0 refused
    bool reads;
  } cases[] = {
      {"empty", "", 0, false},
      {"short of a header", Header(20, 28, 0, 255, -1).substr(0, 19), 0, false},
      {"no questions", Header(20, 28, 0, 255, -1), 20, true},
      {"one record", Header(20, 28, 1, 255, -1) + record, 48, true},
      {"bytes after the block", Header(20, 28, 1, 255, -1) + record + "tail", 48, true},
      {"count beyond the memo", Header(20, 28, 2, 255, -1) + record, 0, false},
      {"header size below 20", Header(19, 28, 0, 255, -1), 0, false},
      {"record size below 28", Header(20, 27, 1, 255, -1) + record, 0, false},
      {"negative count", Header(20, 28, -1, 255, -1), 0, false},
      {"huge count", Header(20, 28, 0x7FFFFFFF, 255, -1) + record, 0, false},
      {"huge header", Header(0x7FFFFFFF, 28, 0, 255, -1), 0, false},
      {"wider header and records", Header(24, 32, 1, 255, -1) + "xxxx" + record + "yyyy", 56, true},
      {"kept, current question outside", Header(20, 28, 1, 0, 1) + record, 48, false},
      {"kept, negative current question", Header(20, 28, 1, 0, -1) + record, 48, false},
      {"kept at its question", Header(20, 28, 1, 0, 0) + record, 48, true},
      {"product id over 12", Header(20, 28, 1, 255, -1) + Long(5) + Bytes({13}) + std::string(23, 'x'), 48, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AnswersBlockLength(c.bytes), c.length) << c.what;
    AnswersBlock read;
    // Seeded with 99 so a refused read can be seen to leave the output untouched.
    read.CurrentIndex = 99;
    EXPECT_EQ(ReadAnswersBlock(c.bytes, read), c.reads) << c.what;
    if (!c.reads) {
      EXPECT_EQ(read.CurrentIndex, 99) << c.what;
      continue;
    }
    // The no-questions case reads successfully but has no record to compare.
    if (read.Records.empty()) continue;
    EXPECT_EQ(read.Records[0], (AnswerRecord{5, "T1", 255, 0, 255, 0, -2})) << c.what;
  }
}

// Each test works on TestSess in the fixture's folder through the fixture's engine context.
// TearDown checks the table's indexes before the base fixture tears the engine down.
class Sessions : public kestrel::test::EngineTest {
 protected:
  void TearDown() override {
    kestrel::test::ExpectSoundIndexes(dll, context, dir, "TestSess");
    EngineTest::TearDown();
  }
  // Every session made here reports its list callbacks into events, which ListSessions checks as
  // start, ids, end.
  std::unique_ptr<TTestSession> Open() {
    auto s = std::make_unique<TTestSession>(dll, context, dir);
    s->OnSessionListStart = [this] { events.push_back("start"); };
    s->OnSessionListItem = [this](int32_t id) { events.push_back(std::to_string(id)); };
    s->OnSessionListEnd = [this] { events.push_back("end"); };
    return s;
  }
  // Looks up the stored memo with the engine directly, bypassing TTestSession. If no row has the
  // id the test fails and an empty string is returned.
  std::string RawMemo(int32_t id, const char *field) {
    RawTable raw(dll, context, dir + "TestSess");
    for (bool on = raw.Top(); on; on = raw.Next())
      if (raw.Long("ID") == id) return raw.Memo(field);
    ADD_FAILURE() << "no session " << id;
    return {};
  }
  std::vector<std::string> events;
};

// Ids start at 1 and go on across assignments. Listing is filtered by assignment id, so assignment
// 4 lists 1 and 3, and a fresh object sees the rows the first one added. Only ids 1 to 3 exist, so
// opening 4 fails.
TEST_F(Sessions, SessionsNumberFromOneAndListPerAssignment) {
  auto s = Open();
  EXPECT_EQ(s->GetNextId(), 1);
  s->ListSessions(4);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(s->AddTestSession(4), 1);
  EXPECT_EQ(s->AddTestSession(9), 2);
  EXPECT_EQ(s->AddTestSession(4), 3);
  EXPECT_EQ(s->GetId(), 3);  // the new row is current
  EXPECT_EQ(s->GetAssignId(), 4);

  s = Open();
  events.clear();
  s->ListSessions(4);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "1", "3", "end"}));
  events.clear();
  s->ListSessions(5);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
  ASSERT_TRUE(s->OpenTestSession(2));
  EXPECT_EQ(s->GetAssignId(), 9);
  EXPECT_FALSE(s->OpenTestSession(4));
  EXPECT_TRUE(messages.empty());
}

TEST_F(Sessions, StartAndEndTimesAreStoredAsTheRoundedFractionOfADay) {
  auto s = Open();
  double now = 9.0 / 24;
  s->TimeOfDay = [&now] { return now; };
  s->AddTestSession(1);
  s->StartTest(2, 25);
  now = 15.0 / 24;
  s->EndTest(20, "", "");
  s->AddTestSession(1);
  s->StartTest(20, 0);
  now = 23.99 / 24;
  s->EndTest(0, "", "");

  ASSERT_TRUE(s->OpenTestSession(1));
  EXPECT_EQ(s->GetTestType(), 2);
  EXPECT_EQ(s->GetTaken(), 25);
  EXPECT_EQ(s->GetRight(), 20);
  EXPECT_EQ(s->GetDate(), TodayMDY());
  // The session object is freed before the raw table reads the same file.
  s.reset();

  RawTable raw(dll, context, dir + "TestSess");
  ASSERT_TRUE(raw.Top());
  EXPECT_EQ(raw.Str("TIMESTART"), "       0");
  EXPECT_EQ(raw.Str("TIMEEND"), "       1");
  ASSERT_TRUE(raw.Next());
  EXPECT_EQ(raw.Str("TIMESTART"), "       1");
  EXPECT_EQ(raw.Str("TIMEEND"), "       1");
}

TEST_F(Sessions, AnswersAndHistoryAreStoredByteForByte) {
  AnswersBlock b = ThreeQuestions();
  b.CurrentIndex = 1;
  const std::string block = WriteAnswersBlock(b);
  // History with zero bytes in it, to show the memo keeps them.
  const std::string history = Bytes({0, 1, 0, 'h', 0});
  {
    auto s = Open();
    s->AddTestSession(3);
    s->StartTest(2, 3);
    s->EndTest(1, block, history);
    // The second session is started but never ended, so both of its memos stay empty.
    s->AddTestSession(3);  // training: never ended
    s->StartTest(20, 0);
  }
  auto s = Open();
  ASSERT_TRUE(s->OpenTestSession(1));
  EXPECT_EQ(s->GetAnswers(), block);
  EXPECT_EQ(s->GetHistory(), history);
  AnswersBlock read;
  ASSERT_TRUE(ReadAnswersBlock(s->GetAnswers(), read));
  EXPECT_EQ(read, b);

  ASSERT_TRUE(s->OpenTestSession(2));
  EXPECT_EQ(s->GetAnswers(), "");
  EXPECT_EQ(s->GetHistory(), "");

  // Keeping the test again with nothing empties both memos.
  ASSERT_TRUE(s->OpenTestSession(1));
  // Ending again with empty answers empties ANSWERS, and the SetHistory that follows sets HISTORY.
  s->EndTest(0, "", "");
  s->SetHistory("again");
  s.reset();
  EXPECT_EQ(RawMemo(1, "ANSWERS"), "");
  EXPECT_EQ(RawMemo(1, "HISTORY"), "again");
}

TEST_F(Sessions, AnswersThatCannotBeWrittenAreToldAndTheStoredOnesStay) {
  const std::string block = WriteAnswersBlock(ThreeQuestions());
  auto s = Open();
  ASSERT_EQ(s->AddTestSession(3), 1);
  s->StartTest(2, 3);
  s->EndTest(1, block, "");
  ASSERT_TRUE(s->LastWrite.Stored());
  {
    // Writes fail with EROFS only inside this scope. Both the ending and the new session report
    // r4write, with the system's error text in Reason.
    kestrel::test::WriteFault fault(EROFS);
    ASSERT_TRUE(s->OpenTestSession(1));
    s->EndTest(3, "later answers", "");
    EXPECT_EQ(s->LastWrite.Code, r4write);
    EXPECT_NE(s->LastWrite.Reason.find(std::strerror(EROFS)), std::string::npos) << s->LastWrite.Reason;
    EXPECT_EQ(s->AddTestSession(3), 0);  // no session
    EXPECT_EQ(s->LastWrite.Code, r4write);
  }
  // A fresh object shows the answers and right count from the first ending, and that no second row
  // was added.
  s = Open();
  ASSERT_TRUE(s->OpenTestSession(1));
  EXPECT_EQ(s->GetAnswers(), block);
  EXPECT_EQ(s->GetRight(), 1);
  EXPECT_FALSE(s->OpenTestSession(2));
}

// ID holds nine digits: a session past them would read back as id 0.
TEST_F(Sessions, AnIdPastTheIdFieldIsRefusedAndNoRowAdded) {
  {
    auto s = Open();
    ASSERT_EQ(s->AddTestSession(5), 1);
  }
  {
    RawTable raw(dll, context, dir + "TestSess");
    ASSERT_TRUE(raw.Top());
    // The only row's id is set to the largest nine-digit value, so the next id, 1000000000, would
    // need ten digits. Unlock lets the session open the table.
    raw.SetLong("ID", 999999999);
    raw.Unlock();
  }
  auto s = Open();
  EXPECT_EQ(s->AddTestSession(6), 0);
  EXPECT_EQ(s->LastWrite.Code, r4field);
  RawTable raw(dll, context, dir + "TestSess");
  EXPECT_EQ(raw.Count(), 1);
}

// A session id that is not in the table leaves no session current: the
// caller that goes on reads no answers and ends nobody else's session.
TEST_F(Sessions, AnUnknownSessionLeavesNoRowToReadOrEnd) {
  const std::string block = WriteAnswersBlock(ThreeQuestions());
  {
    auto s = Open();
    for (int32_t assign : {5, 6}) {
      s->AddTestSession(assign);
      s->StartTest(2, 3);
      s->EndTest(1, block, "");
    }
    // None of these ids exist (0, negative, and past the two rows). After each failed open,
    // StartTest and EndTest find no current row and change neither stored session.
    for (int32_t id : {0, -3, 3, 99}) {
      ASSERT_FALSE(s->OpenTestSession(id)) << id;
      EXPECT_EQ(s->GetAnswers(), "") << id;
      EXPECT_EQ(s->GetId(), 0) << id;
      s->StartTest(20, 0);
      s->EndTest(0, "", "history");
    }
  }
  RawTable raw(dll, context, dir + "TestSess");
  int rows = 0;
  for (bool on = raw.Top(); on; on = raw.Next(), ++rows) {
    EXPECT_EQ(raw.Long("TYPEFLAG"), 2) << raw.Long("ID");
    EXPECT_EQ(raw.Long("QRIGHT"), 1) << raw.Long("ID");
    EXPECT_TRUE(raw.Memo("ANSWERS") == block) << raw.Long("ID");
    EXPECT_EQ(raw.Memo("HISTORY"), "") << raw.Long("ID");
  }
  EXPECT_EQ(rows, 2);
}

TEST_F(Sessions, ADamagedOrForeignMemoGivesNoAnswers) {
  const std::string good = WriteAnswersBlock(ThreeQuestions());
  // Five memos written raw, one per row. Only "longer" holds a whole block: its trailing bytes are
  // dropped, so GetAnswers returns exactly the good block. The 12- and 103-byte cuts and a header
  // size of 16 give no answers.
  const std::vector<std::pair<std::string, std::string>> memos = {
      {"short", good.substr(0, 12)},
      {"cut", good.substr(0, 103)},
      {"bad header", Header(16, 28, 0, 255, -1)},
      {"text", "Answers: 1, 2, 3 and some more text"},
      {"longer", good + "extra"},
  };
  {
    auto s = Open();
    for (size_t i = 0; i < memos.size(); ++i) s->AddTestSession(1);
  }
  {
    RawTable raw(dll, context, dir + "TestSess");
    bool on = raw.Top();
    for (const auto &m : memos) {
      ASSERT_TRUE(on);
      raw.SetMemo("ANSWERS", m.second);
      on = raw.Next();
    }
    raw.Unlock();
  }
  auto s = Open();
  for (size_t i = 0; i < memos.size(); ++i) {
    ASSERT_TRUE(s->OpenTestSession(static_cast<int32_t>(i + 1)));
    EXPECT_EQ(s->GetAnswers(), memos[i].first == "longer" ? good : "") << memos[i].first;
  }
}

TEST_F(Sessions, ADamagedTableIsReportedKeptAndGivesNoSession) {
  const std::string file = dir + "TestSess.dbf";
  const std::string bytes = kestrel::test::WriteDamagedFile(file);
  // With the player's settings, under which a create may replace a file.
  entry<decltype(&::code4safety)>("code4safety")(context, 0);
  {
    auto s = Open();
    EXPECT_EQ(messages, std::vector<std::string>{"bad"});
    EXPECT_EQ(s->AddTestSession(1), 0);
    EXPECT_FALSE(s->OpenTestSession(1));
    EXPECT_EQ(s->GetAnswers(), "");
  }
  EXPECT_EQ(kestrel::test::ReadFile(file), bytes);
  std::filesystem::remove(file);
}

}  // namespace
