// The assignments table: adding and finding a user's assignment, listings,
// results, viewed-marks framing and the session link.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <filesystem>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "MemoryFunctions.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "uTAssignment.h"

using kestrel::db::TAssignment;
using kestrel::test::RawTable;
using kestrel::test::TodayMDY;

namespace {

class Assignments : public kestrel::test::EngineTest {
 protected:
  void TearDown() override {
    kestrel::test::ExpectSoundIndexes(dll, context, dir, "Assign");
    EngineTest::TearDown();
  }
  std::unique_ptr<TAssignment> Open() {
    auto a = std::make_unique<TAssignment>(dll, context, dir);
    a->OnTypeListStart = [this] { events.push_back("start"); };
    a->OnTypeListItem = [this](const std::string &id, const std::string &prod) {
      events.push_back("[" + id + "]" + prod);
    };
    a->OnTypeListEnd = [this] { events.push_back("end"); };
    a->OnProductListStart = [this] { events.push_back("pstart"); };
    a->OnProductListItem = [this](int32_t id) { events.push_back(std::to_string(id)); };
    a->OnProductListEnd = [this] { events.push_back("pend"); };
    return a;
  }
  std::vector<std::string> events;
};

// An empty table numbers from 1. The added row is then read back through a fresh handle, so each
// value comes from the file. The product comes back padded to ten characters, both scores start at
// -1, the date is today's, and the next id moves to 2. A raw read then shows that neither memo was
// written.
TEST_F(Assignments, ANewRowHasNoResultsAndNoMarks) {
  auto a = Open();
  EXPECT_EQ(a->GetNextId(), 1);
  EXPECT_FALSE(a->Exists(5));
  a->AddAssignment(5, 258, 17, "C100");
  EXPECT_EQ(a->GetAssignmentId(), 1);  // the new row is current
  // Reopening drops the writing handle's view, so the checks below read what was stored.
  a = Open();
  ASSERT_TRUE(a->GoToRecord(1));
  EXPECT_TRUE(a->Exists(5));
  EXPECT_EQ(a->GetUserId(), 5);
  // PRODID holds ten characters: "C100" plus six blanks.
  EXPECT_EQ(a->GetProdId(), "C100      ");
  EXPECT_EQ(a->GetProdType(), 258);
  EXPECT_EQ(a->GetLastActive(), 17);
  // -1 is the score of a row that has never been scored; the best score starts the same way.
  EXPECT_EQ(a->GetLastPost(), -1);
  EXPECT_EQ(a->GetBestPost(), -1);
  EXPECT_EQ(a->GetBookmarks(), "");
  EXPECT_EQ(a->GetDate(), TodayMDY());
  EXPECT_EQ(a->GetNextId(), 2);
  // The handle is closed before the raw table opens the same file.
  a.reset();
  RawTable raw(dll, context, dir + "Assign");
  ASSERT_TRUE(raw.Top());
  EXPECT_EQ(raw.Memo("RIGHTS"), "");
  EXPECT_EQ(raw.Memo("EXCEPTIONS"), "");
  EXPECT_TRUE(messages.empty());
}

// Three rows are stored: (1, "C100") as id 1, (2, "C100") as id 2 and (2, "T200 ") as id 3. A
// lookup succeeds when the user matches exactly and the product matches apart from trailing
// whitespace. A leading blank, a different case, a prefix or another user's product all fail.
TEST_F(Assignments, FindingIgnoresTrailingBlanksOnlyAndStaysWithinTheUser) {
  auto a = Open();
  a->AddAssignment(1, 258, 0, "C100");
  a->AddAssignment(2, 258, 0, "C100");
  a->AddAssignment(2, 257, 0, "T200 ");
  struct Case {
    int32_t user;
    const char *prod;
    // The expected assignment id, or 0 where the search must fail.
    int32_t id;  // 0: not found
  } cases[] = {
      {1, "C100", 1},    {1, "C100    ", 1}, {1, "C100\t", 1}, {2, "C100", 2}, {2, "T200", 3},
      {1, " C100", 0},   {1, "c100", 0},     {1, "C10", 0},    {1, "T200", 0}, {3, "C100", 0},
  };
  // For example, {2, "T200", 3} finds the stored "T200 " of user 2 despite its trailing blank, and
  // id 3 becomes current.
  for (const Case &c : cases) {
    const bool found = a->GoToAssignment(c.user, c.prod);
    EXPECT_EQ(found, c.id != 0) << c.user << "/" << c.prod;
    if (found) {
      EXPECT_EQ(a->GetAssignmentId(), c.id) << c.user << "/" << c.prod;
    }
  }
}

// The player goes on after a failed search (a course whose test assignment
// is missing still saves its score): no other row may take the writes.
TEST_F(Assignments, AFailedSearchLeavesNoRowForTheSettersToChange) {
  // User 1 has no T100 (that row is user 2's), user 2 has no C100, and users 0 and 9 have no rows
  // at all. After each miss, the id reads 0 and the product reads ten blanks. All four setters are
  // then called, and the raw pass below shows that none of them reached a stored row.
  auto a = Open();
  a->AddAssignment(1, 258, 0, "C100");
  a->AddAssignment(2, 257, 0, "T100");
  a->AddAssignment(3, 258, 0, "C100");
  struct Case {
    int32_t user;
    const char *prod;
  } cases[] = {{1, "T100"}, {0, "C100"}, {2, "C100"}, {9, "C100"}};
  for (const Case &c : cases) {
    ASSERT_FALSE(a->GoToAssignment(c.user, c.prod)) << c.user << "/" << c.prod;
    EXPECT_EQ(a->GetAssignmentId(), 0) << c.user << "/" << c.prod;
    EXPECT_EQ(a->GetProdId(), std::string(10, ' ')) << c.user << "/" << c.prod;
    a->SetLastPost(50);
    a->SetBestPost(60);
    a->SetLastActive(77);
    a->SetBookmarks("\1");
  }
  a.reset();
  RawTable raw(dll, context, dir + "Assign");
  int rows = 0;
  // The row count is taken in the loop's step expression, so it counts each successful Top and
  // Next.
  for (bool on = raw.Top(); on; on = raw.Next(), ++rows) {
    EXPECT_EQ(raw.Long("LASTPOST"), -1) << raw.Long("ID");
    EXPECT_EQ(raw.Long("BESTPOST"), -1) << raw.Long("ID");
    EXPECT_EQ(raw.Long("LASTACTIVE"), 0) << raw.Long("ID");
    EXPECT_EQ(raw.Memo("EXCEPTIONS"), "") << raw.Long("ID");
  }
  // Still three rows: the setters appended none after the misses.
  EXPECT_EQ(rows, 3);
}

// Two rows differ only in product type. The search returns the first one added, id 1 of type 258.
TEST_F(Assignments, TheProductTypeDoesNotCountWhenFinding) {
  auto a = Open();
  a->AddAssignment(1, 258, 0, "SAME");
  a->AddAssignment(1, 257, 0, "SAME");
  ASSERT_TRUE(a->GoToAssignment(1, "SAME"));
  EXPECT_EQ(a->GetAssignmentId(), 1);
  EXPECT_EQ(a->GetProdType(), 258);
}

// Counts the flushes of the log that commits make durable.
int g_syncs = 0;
// The hook receives each I/O event's name. It counts only "log sync" and returns 0 for every
// event.
int CountSyncs(const char *what) {
  if (std::string(what) == "log sync") ++g_syncs;
  return 0;
}

// OTHER is added before the hook is set, so its flush is not counted. Inside
// BeginAdding/EndAdding, fifty rows for user 1 cause no flush; EndAdding flushes once and returns
// 0. Products carry a trailing blank, and types alternate between 258 for odd i and 257 for even
// i.
TEST_F(Assignments, RowsAddedTogetherAreFlushedOnceAndEachUserHasItsProducts) {
  auto a = Open();
  a->AddAssignment(2, 258, 0, "OTHER");
  // The engine's I/O hook is taken from the library by name. Passing nullptr later removes it, so
  // nothing after that changes the counter.
  auto hook = entry<void (*)(int (*)(const char *))>("code4testIoHook");
  g_syncs = 0;
  hook(CountSyncs);
  a->BeginAdding();
  for (int i = 1; i <= 50; ++i) a->AddAssignment(1, i % 2 ? 258 : 257, 0, "P" + std::to_string(i) + " ");
  // This snapshot separates flushes made while adding from the one EndAdding makes.
  const int beforeEnd = g_syncs;
  EXPECT_EQ(a->EndAdding(), 0);
  hook(nullptr);
  EXPECT_EQ(beforeEnd, 0);
  EXPECT_EQ(g_syncs, 1);

  // Another handle finds every row, with ids in the order of adding.
  TAssignment other(dll, context, dir);
  // OTHER took id 1, so Pi has id i + 1; for example, P50 is id 51. Each lookup omits the stored
  // trailing blank.
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(other.GoToAssignment(1, "P" + std::to_string(i))) << i;
    EXPECT_EQ(other.GetAssignmentId(), i + 1);
  }
  // Products come back trimmed. User 2 gets only its own row, and an unknown user gets an empty
  // vector.
  const std::vector<std::string> products = other.GetUserProducts(1);
  ASSERT_EQ(products.size(), 50u);
  EXPECT_EQ(products.front(), "P1");
  EXPECT_EQ(other.GetUserProducts(2), std::vector<std::string>{"OTHER"});
  EXPECT_TRUE(other.GetUserProducts(3).empty());
  // No row is left current for the setters to change.
  other.SetLastPost(99);
  // OTHER still has no last score, so the SetLastPost(99) above changed no row.
  ASSERT_TRUE(other.GoToAssignment(2, "OTHER"));
  EXPECT_EQ(other.GetLastPost(), -1);
}

// Six filler rows for user 9 place user 1's rows at ids 7 and 10. Each listed id is right-aligned
// in nine characters: "7" becomes eight blanks then "7". Only rows of the given user and type are
// listed, with trimmed products. A type or user with no rows still gives start and end.
TEST_F(Assignments, TypeListingGivesNineCharacterIdsAndTrimmedProducts) {
  auto a = Open();
  for (int i = 1; i <= 6; ++i) a->AddAssignment(9, 258, 0, "X" + std::to_string(i));
  a->AddAssignment(1, 258, 0, "C100");    // id 7
  a->AddAssignment(1, 257, 0, "T100");    // id 8
  a->AddAssignment(2, 258, 0, "C100");    // id 9
  a->AddAssignment(1, 258, 0, "C200 ");   // id 10
  a->ListAssignmentsByTypes(1, 258);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "[        7]C100", "[       10]C200", "end"}));
  events.clear();
  a->ListAssignmentsByTypes(1, 1);
  a->ListAssignmentsByTypes(3, 258);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end", "start", "end"}));

  // With no callbacks assigned, the listing must simply return.
  TAssignment quiet(dll, context, dir);
  quiet.ListAssignmentsByTypes(1, 258);  // no events assigned: nothing visible
}

// Matching here is against the stored ten characters. "C100      " gives ids 1 and 3 but not C1000
// (id 2), while the unpadded "C100" gives none. Every call still frames its output with pstart and
// pend.
TEST_F(Assignments, ProductListingMatchesTheStoredTenCharacters) {
  auto a = Open();
  a->AddAssignment(1, 258, 0, "C100");
  a->AddAssignment(2, 258, 0, "C1000");
  a->AddAssignment(3, 258, 0, "C100");
  a->ListAssignmentsByProduct("C100      ");
  a->ListAssignmentsByProduct("C100");
  a->ListAssignmentsByProduct("NONE      ");
  EXPECT_EQ(events, (std::vector<std::string>{"pstart", "1", "3", "pend", "pstart", "pend", "pstart", "pend"}));
}

// The first handle goes out of scope before the second reads. The nine-digit session id 123456789
// survives the reopen, and the untouched C100 row keeps its defaults.
TEST_F(Assignments, ResultsAndSessionLinksAreKept) {
  {
    auto a = Open();
    a->AddAssignment(1, 257, 0, "T100");
    a->AddAssignment(1, 258, 0, "C100");
    ASSERT_TRUE(a->GoToAssignment(1, "T100"));
    a->SetLastPost(80);
    a->SetBestPost(95);
    a->SetLastActive(123456789);  // any session id fits a table of this layout
  }
  auto a = Open();
  ASSERT_TRUE(a->GoToAssignment(1, "T100"));
  EXPECT_EQ(a->GetLastPost(), 80);
  EXPECT_EQ(a->GetBestPost(), 95);
  EXPECT_EQ(a->GetLastActive(), 123456789);
  ASSERT_TRUE(a->GoToAssignment(1, "C100"));
  EXPECT_EQ(a->GetLastPost(), -1);
  EXPECT_EQ(a->GetLastActive(), 0);
}

// A table written with the older layout, whose LASTACTIVE has four digits:
// it opens and reads, ids up to 9999 are stored, and a larger one is
// refused, with the reason, rather than stored as a wrong id or as "no
// session": the row keeps the session it had.
TEST_F(Assignments, AnOlderTableWithAFourDigitSessionLinkKeepsItSound) {
  // LASTACTIVE is rebuilt four digits wide, and one row is written raw with session 4321. Widths
  // up to 9999 are stored. A larger value is refused, with a reason naming the field and the
  // number, and the row's value stays. Later writes that fit still work.
  const std::vector<FieldInfo> fields = kestrel::test::WithFieldWidth(kestrel::db::AssignmentFields, "LASTACTIVE", 4);
  {
    RawTable raw(dll, context, dir + "Assign", fields.data(), kestrel::db::AssignmentTags);
    raw.Append();
    raw.SetLong("ID", 1);
    raw.SetLong("USERID", 4);
    raw.Set("PRODID", "T100");
    raw.SetLong("PRODTYPE", 257);
    raw.SetLong("LASTACTIVE", 4321);
    raw.Unlock();
  }
  auto a = Open();
  ASSERT_TRUE(a->GoToAssignment(4, "T100"));
  EXPECT_EQ(a->GetLastActive(), 4321);
  a->SetLastActive(9999);
  EXPECT_TRUE(a->LastWrite.Stored());
  EXPECT_EQ(a->GetLastActive(), 9999);
  // A refusal means LastWrite reports nothing stored, and the reason holds both "LASTACTIVE" and
  // the decimal value.
  const auto expectRefused = [&](int32_t id) {
    EXPECT_FALSE(a->LastWrite.Stored()) << id;
    EXPECT_NE(a->LastWrite.Reason.find("LASTACTIVE"), std::string::npos) << a->LastWrite.Reason;
    EXPECT_NE(a->LastWrite.Reason.find(std::to_string(id)), std::string::npos) << a->LastWrite.Reason;
  };
  a->SetLastActive(10000);
  expectRefused(10000);
  EXPECT_EQ(a->GetLastActive(), 9999);
  a->SetLastActive(123);
  EXPECT_TRUE(a->LastWrite.Stored());
  // A new row is added without the link it cannot hold, in a run of rows
  // or alone.
  a->BeginAdding();
  a->AddAssignment(4, 258, 54321, "C100");
  // The row is added at once, with 0 in place of the 54321 it cannot hold.
  EXPECT_EQ(a->GetLastActive(), 0);
  // EndAdding returns nonzero for the run, and LastWrite still names the refused 54321.
  EXPECT_NE(a->EndAdding(), 0);
  expectRefused(54321);
  a->AddAssignment(4, 258, 99999, "C200");
  expectRefused(99999);
  // After reopening, T100 keeps 123, the last value that fit. The two added courses exist with no
  // link and no score.
  a = Open();
  ASSERT_TRUE(a->GoToAssignment(4, "T100"));
  EXPECT_EQ(a->GetLastActive(), 123);
  for (const char *course : {"C100", "C200"}) {
    ASSERT_TRUE(a->GoToAssignment(4, course)) << course;
    EXPECT_EQ(a->GetLastActive(), 0) << course;
    EXPECT_EQ(a->GetLastPost(), -1) << course;
  }
  EXPECT_TRUE(messages.empty());
}

// EXCEPTIONS holds one length byte and then the marks. The byte is capped at 255, and every mark
// follows it. For example, 600 marks are stored as 0xFF plus 600 bytes and read back whole. No
// marks are stored as a single 0 byte.
TEST_F(Assignments, ViewedMarksAreFramedBehindTheirLength) {
  std::string full;
  // Here 255 marks hold a 0 at each index divisible by 3 (85 NUL bytes) and a 1 elsewhere, so NULs
  // must survive the framing.
  for (int i = 0; i < 255; ++i) full.push_back(static_cast<char>(i % 3 == 0 ? 0 : 1));
  std::string longer = full + std::string(345, '\1');
  struct Case {
    const char *what;
    std::string marks, stored, back;
  } cases[] = {
      {"empty", "", std::string(1, '\0'), ""},
      {"short", std::string("\1\0\1", 3), std::string("\3\1\0\1", 4), std::string("\1\0\1", 3)},
      {"255 with NUL bytes", full, std::string(1, '\xFF') + full, full},
      {"254", full.substr(0, 254), std::string(1, '\xFE') + full.substr(0, 254), full.substr(0, 254)},
      {"600: all of them behind 255", longer, std::string(1, '\xFF') + longer, longer},
  };
  auto a = Open();
  // Each case has its own user (1 to 5) with product C100. Rows are therefore added in case order,
  // which the raw pass relies on.
  for (size_t i = 0; i < std::size(cases); ++i) a->AddAssignment(static_cast<int32_t>(i + 1), 258, 0, "C100");
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(a->GoToAssignment(static_cast<int32_t>(i + 1), "C100"));
    a->SetBookmarks(cases[i].marks);
  }
  a = Open();
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(a->GoToAssignment(static_cast<int32_t>(i + 1), "C100"));
    EXPECT_EQ(a->GetBookmarks(), cases[i].back) << cases[i].what;
  }
  a.reset();
  RawTable raw(dll, context, dir + "Assign");
  size_t i = 0;
  // The raw pass runs in record order, which is the adding order, so row i pairs with case i.
  for (bool on = raw.Top(); on; on = raw.Next(), ++i) EXPECT_EQ(raw.Memo("EXCEPTIONS"), cases[i].stored) << cases[i].what;
  EXPECT_EQ(i, std::size(cases));
}

// Every write says whether it was stored; one that was not leaves the row
// as it was.
TEST_F(Assignments, AWriteThatFailsIsToldAndLeavesTheRowAsItWas) {
  // Before the fault, an add and a marks write both report stored.
  auto a = Open();
  a->AddAssignment(1, 258, 0, "C100");
  ASSERT_TRUE(a->LastWrite.Stored());
  a->SetBookmarks(std::string("\1\0", 2));
  ASSERT_TRUE(a->LastWrite.Stored());
  {
    // Every write made while this object is in scope fails.
    kestrel::test::WriteFault fault;
    const std::pair<const char *, std::function<void()>> writes[] = {
        {"marks", [&] { a->SetBookmarks(std::string("\1\1", 2)); }},
        {"last score", [&] { a->SetLastPost(80); }},
        {"best score", [&] { a->SetBestPost(80); }},
        {"session link", [&] { a->SetLastActive(12); }},
        {"new row", [&] { a->AddAssignment(1, 257, 0, "T100"); }},
    };
    // The C100 row is found before each write, so every write aims at it. Each write is expected
    // to report r4write.
    for (const auto &[what, write] : writes) {
      ASSERT_TRUE(a->GoToAssignment(1, "C100")) << what;
      write();
      EXPECT_EQ(a->LastWrite.Code, r4write) << what;
      // This comparison matches pointers, so it holds only for the first entry.
      if (what == writes[0].first) {  // the first names the cause
        EXPECT_NE(a->LastWrite.Reason.find(std::strerror(ENOSPC)), std::string::npos) << a->LastWrite.Reason;
      }
    }
  }
  // Reopened once the fault is gone: the marks, scores and link are as before, and T100 was never
  // added.
  a = Open();
  ASSERT_TRUE(a->GoToAssignment(1, "C100"));
  EXPECT_EQ(a->GetBookmarks(), std::string("\1\0", 2));
  EXPECT_EQ(a->GetLastPost(), -1);
  EXPECT_EQ(a->GetBestPost(), -1);
  EXPECT_EQ(a->GetLastActive(), 0);
  EXPECT_FALSE(a->GoToAssignment(1, "T100"));
  // The cause is gone, so a setter stores again.
  a->SetLastPost(80);
  EXPECT_TRUE(a->LastWrite.Stored());
}

// ID holds nine digits: the row after id 999999999 would read back as id 0.
TEST_F(Assignments, AnIdPastTheIdFieldIsRefusedAndNoRowAdded) {
  {
    // The next block raises the only row's id to 999999999, the largest nine digits hold. The next
    // id would then need ten digits.
    auto a = Open();
    a->AddAssignment(1, 258, 0, "C1");
  }
  {
    kestrel::test::RawTable raw(dll, context, dir + "Assign");
    ASSERT_TRUE(raw.Top());
    raw.SetLong("ID", 999999999);
    raw.Unlock();
  }
  auto a = Open();
  a->AddAssignment(2, 258, 0, "C2");
  // A single add is refused with r4field, and a run reports the same code from EndAdding. Neither
  // row can be found afterwards.
  EXPECT_EQ(a->LastWrite.Code, r4field);
  a->BeginAdding();
  a->AddAssignment(3, 258, 0, "C3");
  EXPECT_EQ(a->EndAdding(), r4field);
  EXPECT_FALSE(a->GoToAssignment(2, "C2"));
  EXPECT_FALSE(a->GoToAssignment(3, "C3"));
  // The existing row is still found under its raised id.
  EXPECT_TRUE(a->GoToAssignment(1, "C1"));
}

TEST_F(Assignments, AMemoCutShortGivesOnlyTheMarksItHolds) {
  { auto a = Open(); a->AddAssignment(1, 258, 0, "C100"); }
  {
    RawTable raw(dll, context, dir + "Assign");
    ASSERT_TRUE(raw.Top());
    // The length byte claims nine marks, but only two bytes follow it. The getter returns those
    // two.
    raw.SetMemo("EXCEPTIONS", std::string("\x09\1\0", 3));
    // DATE is stored as year, month and day, and GetDate gives it back as "03/07/1999".
    raw.Set("DATE", "19990307");
    raw.Unlock();
  }
  auto a = Open();
  ASSERT_TRUE(a->GoToAssignment(1, "C100"));
  EXPECT_EQ(a->GetBookmarks(), std::string("\1\0", 2));
  EXPECT_EQ(a->GetDate(), "03/07/1999");
}

TEST_F(Assignments, ADeletedAssignmentIsNoLongerFound) {
  auto a = Open();
  a->AddAssignment(1, 258, 0, "C100");
  a->AddAssignment(1, 257, 0, "T100");
  // No such product, so nothing is deleted.
  a->DeleteAssignment(1, "NONE");
  // The trailing blank is ignored here, just as in finding.
  a->DeleteAssignment(1, "T100 ");
  EXPECT_FALSE(a->GoToAssignment(1, "T100"));
  EXPECT_TRUE(a->GoToAssignment(1, "C100"));
  EXPECT_EQ(a->GetNextId(), 2);  // the largest id is given again
  a->ListAssignmentsByTypes(1, 257);
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
}

// The file's damage is reported once, as "bad". Adds, finds and listings then work on nothing, and
// the file's bytes are unchanged after the handle closes.
TEST_F(Assignments, ADamagedTableIsReportedAndKept) {
  const std::string file = dir + "Assign.dbf";
  const std::string bytes = kestrel::test::WriteDamagedFile(file);
  // With the player's settings, under which a create may replace a file.
  entry<decltype(&::code4safety)>("code4safety")(context, 0);
  {
    auto a = Open();
    EXPECT_EQ(messages, std::vector<std::string>{"bad"});
    a->AddAssignment(1, 258, 0, "C100");
    EXPECT_FALSE(a->GoToAssignment(1, "C100"));
    a->ListAssignmentsByTypes(1, 258);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
  }
  // The damaged file is byte-for-byte what was written, so nothing replaced it.
  EXPECT_EQ(kestrel::test::ReadFile(file), bytes);
  std::filesystem::remove(file);
}

// MoveBytes returns 0. A length of 5 copies five bytes and leaves the sixth target byte at 9.
// Lengths of 0 and -1 also return 0.
TEST(MoveBytes, CopiesExactlyLenBytesFrontToBack) {
  uint8_t src[] = {1, 0, 2, 0, 3};
  uint8_t dst[] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(kestrel::db::MoveBytes(dst, src, 5), 0);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{1, 0, 2, 0, 3, 9}));
  EXPECT_EQ(kestrel::db::MoveBytes(dst, src, 0), 0);
  EXPECT_EQ(kestrel::db::MoveBytes(dst, src, -1), 0);
  EXPECT_EQ(dst[0], 1);
}

}  // namespace
