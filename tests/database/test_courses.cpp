// The installed-courses table: adding, looking up, listing, removing and
// packing courses, and which course is current after each step.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "uTCourses.h"

using kestrel::db::TCourses;
using kestrel::test::RawTable;

namespace {

// TearDown checks the Courses table's indexes before the base fixture's teardown.
class Courses : public kestrel::test::EngineTest {
 protected:
  void TearDown() override {
    kestrel::test::ExpectSoundIndexes(dll, context, dir, "Courses");
    EngineTest::TearDown();
  }
  // The list callbacks record each item as "title|id|parent" in events.
  std::unique_ptr<TCourses> Open() {
    auto c = std::make_unique<TCourses>(dll, context, dir);
    c->OnCourseListStart = [this] { events.push_back("start"); };
    c->OnCourseListItem = [this](const std::string &title, const std::string &id, const std::string &parent) {
      events.push_back(title + "|" + id + "|" + parent);
    };
    c->OnCourseListEnd = [this] { events.push_back("end"); };
    return c;
  }
  // Add supplies fixed fields: test id "T"+id, parent "P" and path "course\"+id+"\". It requires
  // AddCourse to return the id, as it does on success. The ASSERT ends only this helper, not the
  // test.
  void Add(TCourses &c, const std::string &id, const std::string &title = "Title") {
    ASSERT_EQ(c.AddCourse(id, title, "T" + id, "P", "course\\" + id + "\\", "intro", 2, 1, 0), id);
  }
  std::vector<std::string> events;
};

// An empty table lists only start and end, and the next id is "1". A failed lookup sets no
// HasError and posts no message.
TEST_F(Courses, AnEmptyTableListsNothingAndNumbersFromOne) {
  auto c = Open();
  c->ListCourseTitles();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(c->GetNextId(), "1");
  EXPECT_EQ(c->GetNumCourses(), 0);
  EXPECT_FALSE(c->GoToCourseId("C100"));
  EXPECT_FALSE(c->HasError);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Courses, AnAddedCourseIsCurrentAndReadsBackTrimmed) {
  auto c = Open();
  // The three numbers land in NUMCERT, MOVIETYPE and LOGONREQ, as the raw read shows. Title, test
  // id and path read back without trailing blanks.
  EXPECT_EQ(c->AddCourse("C100", "Spreadsheets 101  ", "T100 ", "ROOT", "c100\\  ", "intro01", 3, 257, 1), "C100");
  EXPECT_EQ(c->GetId(), "C100");  // current right after the add
  EXPECT_EQ(c->GetTitle(), "Spreadsheets 101");
  EXPECT_EQ(c->GetTestId(), "T100");
  EXPECT_EQ(c->GetPath(), "c100\\");
  EXPECT_EQ(c->GetGenFile(), "intro01");
  EXPECT_EQ(c->GetIntName(), "");
  c.reset();

  {
    RawTable raw(dll, context, dir + "Courses");
    ASSERT_TRUE(raw.Top());
    // The stored ID is blank-padded to ten characters.
    EXPECT_EQ(raw.Str("ID"), "C100      ");
    EXPECT_EQ(raw.Long("NUMCERT"), 3);
    EXPECT_EQ(raw.Long("MOVIETYPE"), 257);
    EXPECT_EQ(raw.Long("LOGONREQ"), 1);
    EXPECT_EQ(raw.Memo("DESCRIPT"), "");
    EXPECT_EQ(kestrel::db::TrimStored(raw.Str("NUMPAGES")), "");
    // The INT memos are written raw with trailing whitespace. Their getters return them untrimmed.
    raw.SetMemo("INTNAME", "Calculator  ");
    raw.SetMemo("INTCLSNAME", "SciCalc\t");
    raw.SetMemo("INTDEFPATH", "C:\\Program Files\\Calc\\calc.exe ");
    raw.Unlock();
  }
  c = Open();
  ASSERT_TRUE(c->GoToCourseId("C100"));
  EXPECT_EQ(c->GetIntName(), "Calculator  ");  // as stored
  EXPECT_EQ(c->GetIntClsName(), "SciCalc\t");
  EXPECT_EQ(c->GetIntDefPath(), "C:\\Program Files\\Calc\\calc.exe ");
  EXPECT_TRUE(c->Exists("C100  "));  // the key is blank-padded
  EXPECT_FALSE(c->Exists("c100"));
  EXPECT_FALSE(c->Exists("C10"));
}

// The engine matches a key longer than the ID tag by its first ten
// characters: a lookup finds only the course whose id it was given, and an
// id the field would cut is refused rather than stored cut.
TEST_F(Courses, AnIdFindsOnlyItsOwnCourseAndALongerOneIsRefused) {
  // A ten-character id fits exactly. Longer keys sharing its first ten characters neither find it
  // nor leave it current. An id, test id or parent id over ten characters is refused with "0",
  // sets HasError and gives an exact ErrorText.
  auto c = Open();
  ASSERT_EQ(c->AddCourse("CS101ABCDE", "Ten", "T", "P", "x\\", "", 0, 0, 0), "CS101ABCDE");
  for (const char *other : {"CS101ABCDEX", "CS101ABCDE-ADVANCED"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(c->GoToCourseId(other));
    EXPECT_EQ(c->GetId(), "");  // nor is the other course left current
    EXPECT_FALSE(c->Exists(other));
  }
  EXPECT_TRUE(c->GoToCourseId("CS101ABCDE"));
  EXPECT_FALSE(c->HasError);

  const struct {
    std::string id, test, parent, error;
  } refused[] = {
      {"LONGCOURSE12", "T", "P", "The course id \"LONGCOURSE12\" is longer than the 10 characters it may have"},
      {"C2", "TESTID-LONG", "P", "The test id \"TESTID-LONG\" is longer than the 10 characters it may have"},
      {"C3", "T", "PARENT-LONG", "The parent id \"PARENT-LONG\" is longer than the 10 characters it may have"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.id);
    // HasError stays set once raised, so it is cleared here to show that each refusal sets it
    // again.
    c->HasError = false;
    EXPECT_EQ(c->AddCourse(r.id, "t", r.test, r.parent, "x\\", "", 0, 0, 0), "0");
    EXPECT_TRUE(c->HasError);
    EXPECT_EQ(c->ErrorText, r.error + "; the course was not added.");
    EXPECT_FALSE(c->LastWrite.Stored());
  }
  EXPECT_EQ(c->GetNumCourses(), 1);
  ASSERT_TRUE(c->GoToCourseId("CS101ABCDE"));
  EXPECT_EQ(c->GetTitle(), "Ten");
}

// With every write failing, no course write claims to be stored, and
// nothing of them is in the table afterwards.
TEST_F(Courses, AWriteThatFailsIsToldAndLeavesTheTableAsItWas) {
  // One course and its INT name are stored first. Under the fault, the add, each setter and the
  // removal report r4write. Afterwards C2 is absent, and C1 keeps "Sim" and an empty class name.
  auto c = Open();
  Add(*c, "C1", "One");
  c->SetIntName("Sim");
  EXPECT_TRUE(c->LastWrite.Stored());
  {
    kestrel::test::WriteFault fault;
    EXPECT_EQ(c->AddCourse("C2", "Two", "T", "P", "c2\\", "", 0, 0, 0), "0");
    EXPECT_EQ(c->LastWrite.Code, r4write);
    EXPECT_FALSE(c->LastWrite.Reason.empty());
    ASSERT_TRUE(c->GoToCourseId("C1"));
    // Each setter is called through a member pointer, and C1 is found again before the next one.
    for (auto set : {&TCourses::SetIntName, &TCourses::SetIntClsName, &TCourses::SetIntDefPath}) {
      (c.get()->*set)("changed");
      EXPECT_EQ(c->LastWrite.Code, r4write);
      c->GoToCourseId("C1");
    }
    c->RemoveCourse("C1");
    EXPECT_EQ(c->LastWrite.Code, r4write);
  }
  c = Open();
  EXPECT_FALSE(c->Exists("C2"));
  ASSERT_TRUE(c->GoToCourseId("C1"));
  EXPECT_EQ(c->GetIntName(), "Sim");
  EXPECT_EQ(c->GetIntClsName(), "");
  // The cause gone, writes work again.
  Add(*c, "C2", "Two");
  EXPECT_TRUE(c->LastWrite.Stored());
}

// A duplicate id returns "0" with the exact ErrorText, and the stored course keeps its first
// title. A later successful add leaves HasError set.
TEST_F(Courses, ADuplicateIdIsRefusedWithAnErrorText) {
  auto c = Open();
  Add(*c, "C100", "First");
  EXPECT_EQ(c->AddCourse("C100", "Second", "T2", "P", "x\\", "g", 0, 0, 0), "0");
  EXPECT_TRUE(c->HasError);
  EXPECT_EQ(c->ErrorText, "Course With Id C100, Already Exists.");
  EXPECT_EQ(c->GetNumCourses(), 1);
  ASSERT_TRUE(c->GoToCourseId("C100"));
  EXPECT_EQ(c->GetTitle(), "First");

  Add(*c, "C200");
  EXPECT_TRUE(c->HasError);  // a later success does not clear it
  EXPECT_TRUE(messages.empty());
}

// Courses are listed in id order, not adding order, with titles trimmed ("Third  " becomes
// "Third").
TEST_F(Courses, ListingIsInIdOrderWithTheListedCourseCurrent) {
  auto c = Open();
  Add(*c, "C300", "Third  ");
  Add(*c, "C100", "First");
  Add(*c, "C200", "Second");
  std::vector<std::string> tests;
  // This callback also reads GetTestId, which shows that the listed course is current while its
  // item is reported.
  c->OnCourseListItem = [&](const std::string &title, const std::string &id, const std::string &parent) {
    events.push_back(title + "|" + id + "|" + parent);
    tests.push_back(c->GetTestId());
  };
  c->ListCourseTitles();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "First|C100|P", "Second|C200|P", "Third|C300|P", "end"}));
  EXPECT_EQ(tests, (std::vector<std::string>{"TC100", "TC200", "TC300"}));
}

// After reopening, the largest id ("C") is current, not the last one added ("A").
TEST_F(Courses, OpeningAnExistingTableMakesTheLastIdCurrent) {
  {
    auto c = Open();
    Add(*c, "B", "Bee");
    Add(*c, "C", "Sea");
    Add(*c, "A", "Ay");
  }
  auto c = Open();
  EXPECT_EQ(c->GetId(), "C");
  EXPECT_EQ(c->GetTitle(), "Sea");
  EXPECT_TRUE(messages.empty());
}

// Removing an unknown id changes nothing. After a removal, C100 is current, and C200 can no longer
// be found or listed but still counts. Index order still walks C200, and only PackDatabases drops
// it, leaving 2 courses. The path survives, and the id can be added again.
TEST_F(Courses, ARemovedCourseIsGoneButCountsUntilThePack) {
  auto c = Open();
  Add(*c, "C100", "First");
  Add(*c, "C200", "Second");
  Add(*c, "C300", "Third");
  c->RemoveCourse("C999");
  EXPECT_EQ(c->GetNumCourses(), 3);
  c->RemoveCourse("C200");
  EXPECT_EQ(c->GetId(), "C100");  // the first course is current after a removal
  EXPECT_FALSE(c->GoToCourseId("C200"));
  EXPECT_FALSE(c->Exists("C200"));
  c->ListCourseTitles();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "First|C100|P", "Third|C300|P", "end"}));
  EXPECT_EQ(c->GetNumCourses(), 3);

  // Record order still holds the removed row: index and count pair up.
  std::vector<std::string> byIndex;
  for (int32_t i = 0; i < c->GetNumCourses(); ++i) {
    c->GoToCourseByIndex(i);
    byIndex.push_back(c->GetId());
  }
  EXPECT_EQ(byIndex, (std::vector<std::string>{"C100", "C200", "C300"}));

  c->PackDatabases();
  EXPECT_EQ(c->GetNumCourses(), 2);
  c = Open();
  EXPECT_EQ(c->GetNumCourses(), 2);
  ASSERT_TRUE(c->GoToCourseId("C300"));
  EXPECT_EQ(c->GetTitle(), "Third");
  EXPECT_EQ(c->GetPath(), "course\\C300\\");
  Add(*c, "C200", "Again");  // the id is free again
}

// Damage is reported once as "bad", the add returns "0" and the file's bytes stay unchanged. Once
// messages are cleared, a fresh table reports nothing.
TEST_F(Courses, ADamagedTableIsReportedKeptAndNeverClaimsAWrite) {
  const std::string file = dir + "Courses.dbf";
  const std::string bytes = kestrel::test::WriteDamagedFile(file);
  // With the player's settings, under which a create may replace a file.
  entry<decltype(&::code4safety)>("code4safety")(context, 0);
  {
    auto c = Open();
    EXPECT_EQ(messages, std::vector<std::string>{"bad"});
    EXPECT_EQ(c->AddCourse("C100", "t", "", "", "", "", 0, 0, 0), "0");
    EXPECT_FALSE(c->GoToCourseId("C100"));
  }
  EXPECT_EQ(kestrel::test::ReadFile(file), bytes);
  std::filesystem::remove(file);
  // The engine's error does not stay behind for the next table.
  messages.clear();
  auto c = Open();
  EXPECT_TRUE(messages.empty());
}

// The next id is one more than the largest numeric id. For example, {"1","2","9","10"} gives "11"
// although "9" sorts last. Non-numeric ids are ignored, so {"C100"} gives "1". Each case gets its
// own folder, so tables do not mix.
TEST_F(Courses, TheNextIdIsNeverOneThatIsTaken) {
  struct Case {
    std::vector<std::string> ids;
    std::string next;
  } cases[] = {
      {{"1", "2"}, "3"},
      {{"1", "2", "9", "10"}, "11"},  // "9" is last in character order
      {{"C100"}, "1"},
      {{"1", "C100"}, "2"},
  };
  int n = 0;
  for (const Case &k : cases) {
    const std::string folder = dir + "case" + std::to_string(++n) + "/";
    std::filesystem::create_directories(folder);
    TCourses c(dll, context, folder);
    for (const std::string &id : k.ids) c.AddCourse(id, "t", "", "", "", "", 0, 0, 0);
    // Clearing messages leaves only what GetNextId posts, which must be exactly the id it returns.
    messages.clear();
    EXPECT_EQ(c.GetNextId(), k.next);
    EXPECT_EQ(messages, std::vector<std::string>{k.next});
  }
}

}  // namespace
