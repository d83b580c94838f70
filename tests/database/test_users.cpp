// The users table: adding and finding users, login against hashed and
// older clear-text passwords, dates whatever the locale, and listings.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "uTUser.h"

using kestrel::db::DateFromMDY;
using kestrel::db::TUser;
using kestrel::db::UserInfoStruct;
using kestrel::test::RawTable;

namespace {

// Some fields carry trailing spaces (first name, email, first address line) so the tests can tell
// which fields GetUser trims and which it hands back as stored.
UserInfoStruct Person(const std::string &name, const std::string &password) {
  UserInfoStruct u;
  u.UserName = name;
  u.Password = password;
  u.FirstName = "Ada  ";
  u.LastName = "Lovelace";
  u.SSN = "123-45-6789";
  u.Email = "ada@example.org  ";
  u.Phone = "555 0100";
  u.Fax = "";
  u.AdLine1 = "12 Engine Row ";
  u.AdLine2 = "Flat 2";
  u.City = "London";
  u.State = "LDN";
  u.PostalCd = "W1 1AA";
  u.Country = "UK";
  u.Rights = "admin\r\nreports";
  u.EmpId = 4711;
  u.Company = "Analytical Engines Ltd";
  return u;
}

// The local date is formatted in the month/day/year form DateFromMDY accepts and converted to the
// serial the table stores; a failed conversion fails the calling test and gives 0.
double Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  double d = 0;
  EXPECT_TRUE(DateFromMDY(text, d));
  return d;
}

class Users : public kestrel::test::EngineTest {
 protected:
  // ExpectSoundIndexes runs on the Users table after every test, before the base class tears the
  // engine fixture down.
  void TearDown() override {
    kestrel::test::ExpectSoundIndexes(dll, context, dir, "Users");
    EngineTest::TearDown();
  }
  std::unique_ptr<TUser> Open() { return std::make_unique<TUser>(dll, context, dir); }
  // Collects the IDs that ListUsers reports through OnUserListItem, in the order they arrive for
  // the given order selector.
  std::vector<int32_t> List(TUser &u, uint8_t order) {
    std::vector<int32_t> ids;
    u.OnUserListItem = [&ids](int32_t id) { ids.push_back(id); };
    u.ListUsers(order);
    return ids;
  }
  // Reads the PASSWORD memo straight from the file, past TUser, for the first row whose USERNAME,
  // trimmed of padding, equals the name exactly; no such row fails the test and gives an empty
  // string.
  std::string StoredPassword(const std::string &name) {
    RawTable raw(dll, context, dir + "Users");
    for (bool on = raw.Top(); on; on = raw.Next())
      if (kestrel::db::TrimStored(raw.Str("USERNAME")) == name) return raw.Memo("PASSWORD");
    ADD_FAILURE() << "no row for " << name;
    return {};
  }
};

// AddUser returns ID 1 and writes it back into the record; the Status of 3 set here is not stored,
// since the row reads back 0, and DATE is set to today.
TEST_F(Users, FirstUserOnAnEmptyTableGetsIdOneStatusZeroAndToday) {
  auto users = Open();
  EXPECT_TRUE(users->Empty());
  EXPECT_EQ(users->GetNextId(), 1);
  EXPECT_EQ(List(*users, 0), std::vector<int32_t>{});

  UserInfoStruct ada = Person("ada", "Difference Engine");
  ada.Status = 3;
  EXPECT_EQ(users->AddUser(ada), 1);
  EXPECT_EQ(ada.ID, 1);
  EXPECT_FALSE(users->Empty());
  EXPECT_EQ(users->GetNextId(), 2);

  // Reopening reads from the file and not from the first object; the preset Password checks that
  // GetUser clears it instead of leaving the caller's value.
  users = Open();  // from the file
  UserInfoStruct got;
  got.ID = 1;
  got.Password = "left from before";
  users->GetUser(got);
  EXPECT_EQ(got.ID, 1);
  EXPECT_EQ(got.UserName, "ada");
  EXPECT_EQ(got.FirstName, "Ada");  // trimmed
  EXPECT_EQ(got.LastName, "Lovelace");
  EXPECT_EQ(got.Password, "");      // never handed back
  EXPECT_EQ(got.SSN, "123-45-6789");
  EXPECT_EQ(got.Email, "ada@example.org  ");  // as stored
  EXPECT_EQ(got.AdLine1, "12 Engine Row ");
  EXPECT_EQ(got.Rights, "admin\r\nreports");
  EXPECT_EQ(got.Country, "UK");
  EXPECT_EQ(got.EmpId, 4711);
  EXPECT_EQ(got.Company, "Analytical Engines Ltd");
  EXPECT_EQ(got.Status, 0);
  EXPECT_EQ(got.Date, Today());
  EXPECT_TRUE(messages.empty());

  // CURSESID and LASTIP are left blank by AddUser, as the raw row shows.
  RawTable raw(dll, context, dir + "Users");
  ASSERT_TRUE(raw.Top());
  EXPECT_EQ(kestrel::db::TrimStored(raw.Str("CURSESID")), "");
  EXPECT_EQ(kestrel::db::TrimStored(raw.Str("LASTIP")), "");
}

// A duplicate name returns -1 and leaves the record's ID, the next ID, the stored password and the
// city untouched; names match case-sensitively, so "Anna" is a second user, while "ANNA" and the
// prefix "ann" find nobody.
TEST_F(Users, ATakenNameIsRefusedAndChangesNothingButOtherCaseIsAnotherUser) {
  auto users = Open();
  UserInfoStruct first = Person("anna", "one");
  ASSERT_EQ(users->AddUser(first), 1);

  UserInfoStruct again = Person("anna", "two");
  again.City = "Paris";
  again.ID = 77;
  EXPECT_EQ(users->AddUser(again), -1);
  EXPECT_EQ(again.ID, 77);
  EXPECT_EQ(users->GetNextId(), 2);
  EXPECT_EQ(users->Authenticate("anna", "one"), 1);
  EXPECT_EQ(users->Authenticate("anna", "two"), -1);
  UserInfoStruct got;
  got.ID = 1;
  users->GetUser(got);
  EXPECT_EQ(got.City, "London");

  UserInfoStruct other = Person("Anna", "two");
  EXPECT_EQ(users->AddUser(other), 2);
  EXPECT_EQ(users->Authenticate("Anna", "two"), 2);
  EXPECT_EQ(users->UserbyName("anna"), 1);
  EXPECT_EQ(users->UserbyName("Anna"), 2);
  EXPECT_EQ(users->UserbyName("ANNA"), -1);
  EXPECT_FALSE(users->UserExists("ann"));
}

TEST_F(Users, LoginNeedsTheExactPasswordOfAKnownName) {
  {
    auto users = Open();
    UserInfoStruct u = Person("grace", "Cobol-59");
    ASSERT_EQ(users->AddUser(u), 1);
    struct Case {
      const char *name, *password;
      int32_t id;
    } cases[] = {
        {"grace", "Cobol-59", 1},  {"grace", "cobol-59", -1}, {"grace", "COBOL-59", -1},
        {"grace", "Cobol-59 ", -1}, {"grace", "", -1},        {"Grace", "Cobol-59", -1},
        {"nobody", "Cobol-59", -1},
    };
    // Only the exact name and password pass: a change of case, a trailing space, an empty
    // password, a capitalised name or an unknown name each give -1.
    for (const Case &c : cases) EXPECT_EQ(users->Authenticate(c.name, c.password), c.id) << c.name << "/" << c.password;
  }
  // With the object gone, the raw memo starts with the Argon2id prefix and nowhere holds the clear
  // password.
  const std::string stored = StoredPassword("grace");
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("Cobol-59"), std::string::npos);
}

TEST_F(Users, EachUserGetsASaltOfItsOwn) {
  {
    auto users = Open();
    UserInfoStruct a = Person("a", "same"), b = Person("b", "same");
    users->AddUser(a);
    users->AddUser(b);
  }
  // The same password gives different stored strings, so each hash carries a salt of its own.
  EXPECT_NE(StoredPassword("a"), StoredPassword("b"));
}

TEST_F(Users, AClearTextPasswordFromAnOlderRowLogsInAndIsThenStoredHashed) {
  {
    auto users = Open();  // creates the table
  }
  {
    // This row is written past TUser, with its password in the clear as older rows held it.
    RawTable raw(dll, context, dir + "Users");
    raw.Append();
    raw.SetLong("ID", 1);
    raw.Set("USERNAME", "legacy");
    raw.SetMemo("PASSWORD", "Open Sesame");
    raw.Unlock();
  }
  {
    auto users = Open();
    EXPECT_EQ(users->Authenticate("legacy", "open sesame"), -1);
    EXPECT_EQ(users->Authenticate("legacy", "Open"), -1);
  }
  EXPECT_EQ(StoredPassword("legacy"), "Open Sesame");  // a failed login rewrites nothing
  {
    auto users = Open();
    // A correct login against clear text rewrites the memo as an Argon2id hash, after which the
    // same password still logs in and a change of case still fails; a blank DATE reads back as
    // serial 0.
    EXPECT_EQ(users->Authenticate("legacy", "Open Sesame"), 1);
    UserInfoStruct got;
    got.ID = 1;
    got.Date = 123;
    users->GetUser(got);
    EXPECT_EQ(got.Date, 0);  // DATE left blank
  }
  const std::string stored = StoredPassword("legacy");
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  auto users = Open();
  EXPECT_EQ(users->Authenticate("legacy", "Open Sesame"), 1);
  EXPECT_EQ(users->Authenticate("legacy", "open sesame"), -1);
}

// A PASSWORD memo the engine cannot read comes back empty: that must not
// pass for an empty password in the clear, nor be replaced by a login.
TEST_F(Users, APasswordMemoThatCannotBeReadNeverLogsIn) {
  { auto users = Open(); }
  {
    RawTable raw(dll, context, dir + "Users");
    raw.Append();
    raw.SetLong("ID", 1);
    raw.Set("USERNAME", "legacy");
    raw.SetMemo("PASSWORD", "Open Sesame");
    raw.Unlock();
  }
  // Give the memo a length that runs past the end of the memo file.
  const std::string memoFile = dir + "Users.fpt";
  std::string memo = kestrel::test::ReadFile(memoFile);
  const std::string whole = memo;
  // The clear text is found by search and needs at least four bytes before it for the replace;
  // whole keeps the undamaged bytes for restoring at the end.
  const size_t at = memo.find("Open Sesame");
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, 4u);
  memo.replace(at - 4, 4, std::string("\x7F\xFF\xFF\xF0", 4));
  {
    std::FILE *f = std::fopen(memoFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(memo.data(), 1, memo.size(), f);
    std::fclose(f);
  }
  {
    auto users = Open();
    // Neither an empty password nor the true one logs in against the unreadable memo, yet the user
    // still exists, and the byte comparison below shows no login rewrote the memo file.
    for (const char *password : {"", "Open Sesame"}) EXPECT_EQ(users->Authenticate("legacy", password), -1) << password;
    EXPECT_TRUE(users->UserExists("legacy"));
  }
  EXPECT_TRUE(kestrel::test::ReadFile(memoFile) == memo) << "the memo file was rewritten";
  // Whole again for the fixture's check of the table, which reports the damage.
  std::FILE *f = std::fopen(memoFile.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(whole.data(), 1, whole.size(), f);
  std::fclose(f);
}

TEST_F(Users, UpdatingWithTheRecordFromGetUserKeepsThePassword) {
  auto users = Open();
  UserInfoStruct u = Person("linus", "penguin");
  ASSERT_EQ(users->AddUser(u), 1);
  users->SetStatus(1, 2, 42);

  UserInfoStruct got;
  got.ID = 1;
  users->GetUser(got);
  // GetUser blanks Password, so passing its record back to UpdateUser keeps the stored password
  // while renaming the user and changing the city; the Status from SetStatus and DATE stay as they
  // were.
  got.City = "Helsinki";
  got.UserName = "torvalds";
  users->UpdateUser(got);

  users = Open();
  EXPECT_EQ(users->Authenticate("torvalds", "penguin"), 1);
  EXPECT_EQ(users->Authenticate("linus", "penguin"), -1);
  UserInfoStruct after;
  after.ID = 1;
  users->GetUser(after);
  EXPECT_EQ(after.City, "Helsinki");
  EXPECT_EQ(after.Status, 2);  // not touched by the update
  EXPECT_EQ(after.Date, got.Date);

  // A non-empty Password replaces the old one.
  after.Password = "tux";
  users->UpdateUser(after);
  EXPECT_EQ(users->Authenticate("torvalds", "penguin"), -1);
  EXPECT_EQ(users->Authenticate("torvalds", "tux"), 1);

  // UpdateUser on an ID with no row adds nothing.
  UserInfoStruct ghost = Person("ghost", "boo");
  ghost.ID = 9;
  users->UpdateUser(ghost);
  EXPECT_FALSE(users->UserExistsByID(9));
  EXPECT_FALSE(users->UserExists("ghost"));
}

TEST_F(Users, ALongNameIsStoredAsItsFirstTwentyCharacters) {
  auto users = Open();
  const std::string longName = "Maximilian-Alexander-von-Humboldt";
  UserInfoStruct u = Person(longName, "pw");
  // USERNAME keeps 20 characters: the 33-character name is stored, returned and matched as its
  // first 20.
  ASSERT_EQ(users->AddUser(u), 1);
  UserInfoStruct got;
  got.ID = 1;
  users->GetUser(got);
  EXPECT_EQ(got.UserName, longName.substr(0, 20));
  EXPECT_TRUE(users->UserExists(longName.substr(0, 20)));
  EXPECT_EQ(users->Authenticate(longName.substr(0, 20), "pw"), 1);
  // A longer name is looked up as the first twenty characters it is stored as.
  UserInfoStruct twin = Person(longName.substr(0, 20) + "-Junior", "pw");
  EXPECT_EQ(users->AddUser(twin), -1);
}

TEST_F(Users, AWriteThatFailsIsToldApartFromATakenNameAndLeavesNoRow) {
  auto users = Open();
  UserInfoStruct anna = Person("anna", "one");
  ASSERT_EQ(users->AddUser(anna), 1);
  EXPECT_TRUE(users->LastWrite.Stored());

  // Each errno is injected by a WriteFault that lasts only for the inner scope; meanwhile AddUser
  // returns NotStored without handing out an ID, and LastWrite records r4write with the system's
  // text for that errno.
  for (const int err : {ENOSPC, EROFS}) {
    SCOPED_TRACE(err);
    {
      kestrel::test::WriteFault fault(err);
      UserInfoStruct dora = Person("dora", "pw");
      dora.ID = 77;
      EXPECT_EQ(users->AddUser(dora), TUser::NotStored);
      EXPECT_EQ(dora.ID, 77);  // no id handed out
      EXPECT_EQ(users->LastWrite.Code, r4write);
      EXPECT_NE(users->LastWrite.Reason.find(std::strerror(err)), std::string::npos) << users->LastWrite.Reason;

      // A taken name is still told as taken, with nothing failed.
      UserInfoStruct again = Person("anna", "two");
      EXPECT_EQ(users->AddUser(again), -1);
      EXPECT_TRUE(users->LastWrite.Stored());

      UserInfoStruct renamed = anna;
      renamed.City = "Paris";
      renamed.Password.clear();
      // With Password cleared the update leaves the stored password alone; it and SetStatus both
      // report the injected failure in LastWrite.Code.
      users->UpdateUser(renamed);
      EXPECT_EQ(users->LastWrite.Code, r4write);
      users->SetStatus(1, 2, 5);
      EXPECT_EQ(users->LastWrite.Code, r4write);
    }
    // Nothing of it reached the table, and the cause gone, writes work again.
    users = Open();
    EXPECT_FALSE(users->UserExists("dora"));
    EXPECT_EQ(users->GetNextId(), 2);
    UserInfoStruct got;
    got.ID = 1;
    users->GetUser(got);
    EXPECT_EQ(got.City, "London");
    EXPECT_EQ(got.Status, 0);
  }
  // Once the fault is gone the next add gets ID 2, so the failed attempts used up no ID.
  UserInfoStruct dora = Person("dora", "pw");
  EXPECT_EQ(users->AddUser(dora), 2);
  EXPECT_TRUE(users->LastWrite.Stored());
  EXPECT_TRUE(messages.empty());
}

// ID holds nine digits: the id after 999999999 would be stored as
// asterisks and read back 0.
TEST_F(Users, AnIdPastTheIdFieldIsRefusedAndNoRowAdded) {
  {
    auto users = Open();
    UserInfoStruct anna = Person("anna", "one");
    ASSERT_EQ(users->AddUser(anna), 1);
  }
  {
    kestrel::test::RawTable raw(dll, context, dir + "Users");
    ASSERT_TRUE(raw.Top());
    raw.SetLong("ID", 999999999);
    raw.Unlock();
  }
  auto users = Open();
  UserInfoStruct dora = Person("dora", "pw");
  // AddUser refuses with NotStored and r4field, names the ID it would have used in
  // LastWrite.Reason, and the existing row keeps its ID.
  EXPECT_EQ(users->AddUser(dora), TUser::NotStored);
  EXPECT_EQ(users->LastWrite.Code, r4field);
  EXPECT_NE(users->LastWrite.Reason.find("1000000000"), std::string::npos) << users->LastWrite.Reason;
  EXPECT_FALSE(users->UserExists("dora"));
  EXPECT_EQ(users->UserbyName("anna"), 999999999);
}

TEST_F(Users, ListingOrdersByNameUnlessOrderThreeAsksForIds) {
  auto users = Open();
  for (const char *name : {"carol", "alice", "bob"}) {
    UserInfoStruct u = Person(name, "x");
    users->AddUser(u);
  }
  // Every order other than 3, 0 and 255 included, lists by name: alice (2), bob (3), carol (1);
  // order 3 lists by ID.
  for (uint8_t order : {0, 1, 2, 255}) EXPECT_EQ(List(*users, order), (std::vector<int32_t>{2, 3, 1})) << int(order);
  EXPECT_EQ(List(*users, 3), (std::vector<int32_t>{1, 2, 3}));
  users->OnUserListItem = nullptr;
  users->ListUsers(0);  // no handler: the pass still runs, nothing happens
}

TEST_F(Users, StatusAndAddressAreStoredForKnownIdsOnly) {
  auto users = Open();
  UserInfoStruct u = Person("dora", "x");
  users->AddUser(u);
  users->SetStatus(1, 3, 1234);
  // ID 5 has no row: SetStatus and SetLastIp for it write nothing, and GetLastIp leaves the
  // caller's string unchanged.
  users->SetStatus(5, 1, 99);
  users->SetLastIp(1, "192.168.100.200:8080");
  users->SetLastIp(5, "10.0.0.1");

  std::string ip = "unchanged";
  users->GetLastIp(5, ip);
  EXPECT_EQ(ip, "unchanged");
  users->GetLastIp(1, ip);
  EXPECT_EQ(ip, "192.168.100.200");  // 15 characters kept, as stored

  // The object is released before the raw read; the single row holds status 3 and 1234 in
  // CURSESID, and no row was added for ID 5.
  users.reset();
  RawTable raw(dll, context, dir + "Users");
  ASSERT_TRUE(raw.Top());
  EXPECT_EQ(raw.Long("STATUS"), 3);
  EXPECT_EQ(raw.Long("CURSESID"), 1234);
  EXPECT_FALSE(raw.Next());
}

TEST_F(Users, ADeletedUserIsGoneAndTheLargestIdIsGivenAgain) {
  auto users = Open();
  for (const char *name : {"one", "two", "three"}) {
    UserInfoStruct u = Person(name, "x");
    users->AddUser(u);
  }
  // Deleting ID 8, which never existed, does nothing; after deleting 3 the largest remaining ID is
  // 2, so the next ID is 3 again and the new user gets it.
  users->DeleteUser(3);
  users->DeleteUser(8);
  EXPECT_FALSE(users->UserExistsByID(3));
  EXPECT_FALSE(users->UserExists("three"));
  EXPECT_EQ(users->Authenticate("three", "x"), -1);
  EXPECT_EQ(List(*users, 3), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(users->GetNextId(), 3);
  UserInfoStruct again = Person("three", "y");
  EXPECT_EQ(users->AddUser(again), 3);
  EXPECT_EQ(users->Authenticate("three", "y"), 3);

  // With every user deleted the table holds no user, also for a new object
  // that has not selected an order yet.
  for (int32_t id : {1, 2, 3}) users->DeleteUser(id);
  EXPECT_TRUE(users->Empty());
  users = Open();
  EXPECT_TRUE(users->Empty());
  EXPECT_EQ(users->GetNextId(), 1);
}

// The table is created with the user layout plus a 12-character NICKNAME column before TUser opens
// it; TUser uses that file as it is, and its own fields still read and write.
TEST_F(Users, ATableWithAColumnBeyondTheLayoutOpensAndWorks) {
  auto fields = kestrel::test::WithExtraField(kestrel::db::UserFields, {"NICKNAME", 'C', 12, 0, 0});
  { RawTable created(dll, context, dir + "Users", fields.data(), kestrel::db::UserTags); }
  auto users = Open();
  EXPECT_TRUE(users->Empty());
  UserInfoStruct u = Person("nick", "name");
  EXPECT_EQ(users->AddUser(u), 1);
  EXPECT_EQ(users->Authenticate("nick", "name"), 1);
  UserInfoStruct got;
  got.ID = 1;
  users->GetUser(got);
  EXPECT_EQ(got.LastName, "Lovelace");
  EXPECT_TRUE(messages.empty());
}

TEST_F(Users, ADamagedTableIsReportedKeptAndNeverClaimsAWrite) {
  const std::string file = dir + "Users.dbf";
  // A damaged Users.dbf is written first, and code4safety with 0 lets a create replace a file, so
  // the test shows that opening reports "bad" and does not create a new table over the damage.
  const std::string bytes = kestrel::test::WriteDamagedFile(file);
  // With the player's settings, under which a create may replace a file.
  entry<decltype(&::code4safety)>("code4safety")(context, 0);
  {
    auto users = Open();
    EXPECT_EQ(messages, std::vector<std::string>{"bad"});
    UserInfoStruct u = Person("ada", "x");
    EXPECT_EQ(users->AddUser(u), TUser::NotStored);
    EXPECT_FALSE(users->LastWrite.Stored());
    EXPECT_EQ(users->Authenticate("ada", "x"), -1);
  }
  // AddUser and Authenticate left the file's bytes as written; it is then removed before teardown.
  EXPECT_EQ(kestrel::test::ReadFile(file), bytes);
  std::filesystem::remove(file);
}

TEST(UserDates, MonthDayYearTextsConvertAndOthersAreRefused) {
  struct Case {
    const char *text;
    bool ok;
    double days;
  } cases[] = {
      {"12/30/1899", true, 0},      {"01/01/1900", true, 2},     {"03/07/1999", true, 36226},
      {"01/01/2000", true, 36526},  {"02/29/2000", true, 36585}, {"02/29/1900", false, 0},
      {"02/30/1999", false, 0},     {"13/01/1999", false, 0},    {"00/10/1999", false, 0},
      {"          ", false, 0},     {"1999-03-07", false, 0},    {"3/7/1999", false, 0},
      {"07.03.1999", false, 0},     {"", false, 0},
  };
  // Serials count days from 12/30/1899, which is 0, so 01/01/1900 is 2; only two-digit month and
  // day with a four-digit year and slashes are accepted, and 02/29/1900 is refused since 1900 is
  // not a leap year.
  for (const Case &c : cases) {
    // d starts at -1 and is checked only for accepted texts, so what a refusal leaves in it goes
    // untested.
    double d = -1;
    EXPECT_EQ(DateFromMDY(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.days) << c.text;
    }
  }
}

// The stored date reads back as the same day with day-first and year-first
// system settings. The locales are built into a private folder, since a
// minimal system carries only "C".
TEST_F(Users, TheDateIsTheSameDayWhateverTheLocale) {
  {
    auto users = Open();
    UserInfoStruct u = Person("zoe", "x");
    users->AddUser(u);
  }
  {
    RawTable raw(dll, context, dir + "Users");
    ASSERT_TRUE(raw.Top());
    raw.Set("DATE", "19990307");
    raw.Unlock();
  }
  // localedef builds de_DE and sv_SE into the private folder; the test is skipped unless both
  // build, and LOCPATH points the C library's locale lookup at that folder.
  const std::string locales = dir + "locales";
  std::filesystem::create_directories(locales);
  std::vector<std::string> names = {"C"};
  for (const char *l : {"de_DE", "sv_SE"}) {
    const std::string cmd = "localedef -i " + std::string(l) + " -f UTF-8 " + locales + "/" + l + ".UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) names.push_back(std::string(l) + ".UTF-8");
  }
  if (names.size() < 3) GTEST_SKIP() << "localedef could not build the test locales";
  setenv("LOCPATH", locales.c_str(), 1);
  // Under each locale a new TUser reads the row whose DATE was set raw to 19990307, which must
  // give serial 36226 each time.
  for (const std::string &name : names) {
    ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
    auto users = Open();
    UserInfoStruct got;
    got.ID = 1;
    users->GetUser(got);
    EXPECT_EQ(got.Date, 36226) << name;
  }
  // The C locale is set back and LOCPATH removed so later tests run under the default settings.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

}  // namespace
