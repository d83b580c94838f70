// What the engine does with damaged files and interrupted commits: a damaged
// table gives nil and an error code and is never written (not even by a
// create that would replace it); a broken memo reads as an error for that
// memo only; a commit whose log record is whole counts, one cut short does
// not; tags survive pack, memo compression and zap.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "EngineTestSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

const FieldInfo *const kFields = kNoteTableFields;
const TagInfo *const kTags = kNoteTableTags;

class Durability : public EngineCase {
 protected:
  std::string base() { return dir + "t"; }
  void build(int rows, const std::string &where = "") {
    std::string b = where.empty() ? base() : where;
    TableHandle t = d4create(ctx, b.c_str(), kFields, kTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    for (int i = 1; i <= rows; ++i) add(t, i);
    ASSERT_EQ(d4close(t), 0);
  }
  void add(TableHandle t, int i) {
    d4appendBlank(t);
    f4assignLong(d4field(t, "ID"), i);
    f4assign(d4field(t, "NAME"), ("name" + std::to_string((i * 7) % 100)).c_str());
    f4assignLong(d4field(t, "SUM"), i % 3);
    f4memoAssign(d4field(t, "NOTE"), std::string(size_t(i % 90), 'm').c_str());
  }
  std::map<std::string, std::string> snapshot(const std::string &folder) {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(folder)) files[e.path().filename()] = readFile(e.path());
    return files;
  }
  std::vector<std::vector<std::string>> allOrders(TableHandle t) {
    std::vector<std::vector<std::string>> out;
    for (const char *tag : {"ID", "NAME", "ID_SUM"}) {
      std::vector<std::string> o;
      d4tagSelect(t, d4tag(t, tag));
      for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
        o.push_back(trimmed(f4str(d4field(t, "ID"))) + ":" + std::to_string(d4recNo(t)));
      out.push_back(o);
    }
    return out;
  }
};

// Equal file sets, with a short message naming the files that differ.
::testing::AssertionResult sameFiles(const std::map<std::string, std::string> &now,
                                     const std::map<std::string, std::string> &before) {
  std::string diff;
  for (const auto &[name, bytes] : before) {
    auto it = now.find(name);
    if (it == now.end()) diff += " " + name + " (gone)";
    else if (it->second != bytes) diff += " " + name + " (changed)";
  }
  for (const auto &[name, bytes] : now)
    if (!before.count(name)) diff += " " + name + " (new)";
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "files differ:" << diff;
}

void patch(std::string &bytes, size_t at, const std::string &with) {
  if (bytes.size() < at + with.size()) bytes.resize(at + with.size(), '\0');
  bytes.replace(at, with.size(), with);
}

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

TEST_F(Durability, DamagedFilesGiveNilAnErrorAndStayUntouched) {
  struct Case {
    const char *name;
    const char *file;  // which file to damage
    std::function<void(std::string &)> damage;
  } cases[] = {
      {"data file cut inside the records", "t.dbf", [](std::string &b) { b.resize(b.size() - 100); }},
      {"data file cut inside the header", "t.dbf", [](std::string &b) { b.resize(40); }},
      {"record count past the end", "t.dbf", [](std::string &b) { patch(b, 4, le32(0x7FFFFFF0)); }},
      {"header length beyond the file", "t.dbf", [](std::string &b) { patch(b, 8, le16(0xFFF0)); }},
      {"fields past the record length", "t.dbf", [](std::string &b) { patch(b, 10, le16(5)); }},
      {"no end of the field descriptors", "t.dbf",
       [](std::string &b) { patch(b, 32 + 4 * 32, "X"); }},
      {"field of width 0", "t.dbf", [](std::string &b) { patch(b, 32 + 16, std::string(1, '\0')); }},
      {"garbage header", "t.dbf",
       [](std::string &b) {
         for (size_t i = 0; i < 32; ++i) b[i] = char(0xA5 ^ (i * 37));
       }},
      {"memo file cut inside its header", "t.fpt", [](std::string &b) { b.resize(100); }},
      {"memo block size 0", "t.fpt", [](std::string &b) { patch(b, 6, std::string(2, '\0')); }},
      {"index cut short", "t.cdx", [](std::string &b) { b.resize(700); }},
      {"index root page past the end", "t.cdx", [](std::string &b) { patch(b, 0, le32(0x7FFFFE00)); }},
      {"index tag header past the end", "t.cdx",
       [](std::string &b) {
         // The directory's root leaf (its offset at the start of the file)
         // holds the tag header offsets as record numbers: garble them.
         size_t root = size_t(uint8_t(b[0])) | size_t(uint8_t(b[1])) << 8 | size_t(uint8_t(b[2])) << 16;
         for (size_t i = root + 24; i < root + 60 && i < b.size(); ++i) b[i] = char(0xFF);
       }},
      {"index filled with garbage", "t.cdx",
       [](std::string &b) {
         for (size_t i = 0; i < b.size(); ++i) b[i] = char(i * 131 + 7);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    build(200);
    std::string bytes = readFile(dir + c.file);
    c.damage(bytes);
    writeFile(dir + c.file, bytes);
    auto before = snapshot(dir);

    code4errorCode(ctx, 0);
    EXPECT_EQ(d4open(ctx, base().c_str()), nullptr);
    EXPECT_NE(code4errorCode(ctx, 0), 0);
    // The table classes create a table that does not open: with safety off
    // that must still not replace a damaged one.
    code4safety(ctx, 0);
    EXPECT_EQ(d4create(ctx, base().c_str(), kFields, kTags), nullptr);
    EXPECT_NE(code4errorCode(ctx, 0), 0);
    code4safety(ctx, 1);
    EXPECT_TRUE(sameFiles(snapshot(dir), before));
  }
  // An empty data file does not open either.
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeFile(dir + "t.dbf", "");
  EXPECT_EQ(d4open(ctx, base().c_str()), nullptr);
  EXPECT_NE(code4errorCode(ctx, 0), 0);
  // A missing memo file and a missing structural index are errors too.
  for (const char *file : {"t.fpt", "t.cdx"}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    build(10);
    fs::remove(dir + file);
    EXPECT_EQ(d4open(ctx, base().c_str()), nullptr) << file;
    EXPECT_NE(code4errorCode(ctx, 0), 0) << file;
  }
}

// A create over a large table writes the new files beside the old ones and
// puts them in place once they are whole: a create that fails on the way
// leaves the old table as it was, and one that succeeds leaves no file of
// its own behind and keeps the old files' permissions.
int gSyncs = 0;
int failSecondSync(const char *what) { return std::strcmp(what, "file sync") == 0 && ++gSyncs == 2 ? ENOSPC : 0; }

TEST_F(Durability, ACreateOverALargeTableReplacesItWholeOrNotAtAll) {
  build(25000);
  ASSERT_GT(fs::file_size(base() + ".dbf"), size_t(1) << 20);
  fs::permissions(base() + ".dbf", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto before = snapshot(dir);
  code4safety(ctx, 0);
  gSyncs = 0;
  code4testIoHook(failSecondSync);
  EXPECT_EQ(d4create(ctx, base().c_str(), kFields, kTags), nullptr);
  code4testIoHook(nullptr);
  EXPECT_TRUE(snapshot(dir) == before) << "a failed create changed the table it was to replace";

  TableHandle t = d4create(ctx, base().c_str(), kFields, kTags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  add(t, 1);
  ASSERT_EQ(d4close(t), 0);
  t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(d4recCountDo(t), 1);
  const char *report = d4check(t);
  EXPECT_EQ(report, nullptr) << report;
  d4close(t);
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"t.dbf", "t.fpt", "t.cdx"}));
  EXPECT_EQ(fs::status(base() + ".dbf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A name planted where the engine makes a file of its own (the log beside
// the table, the new files a create writes beside the old ones) in a folder
// others can write: nothing is ever written through it to the file it names.
TEST_F(Durability, FilesPlantedWhereTheEngineMakesItsOwnAreNeverWrittenThrough) {
  build(30);
  fs::create_directories(dir + "home");
  const std::string victim = dir + "home/thesis.txt", gone = dir + "home/not-there";
  // The table's files and what else lies beside them.
  auto tableFiles = [&] {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(dir))
      files[e.path().filename()] = e.is_regular_file() && !e.is_symlink() ? readFile(e.path()) : "";
    return files;
  };
  auto plantedLog = [&](const std::function<void(const std::string &)> &plant) {
    std::error_code ec;
    fs::remove(base() + ".j", ec);
    plant(base() + ".j");
  };
  struct Case {
    const char *what;
    std::function<void(const std::string &)> plant;
  };
  const Case cases[] = {
      {"a link to another file", [&](const std::string &at) { fs::create_symlink(victim, at); }},
      {"a link to no file", [&](const std::string &at) { fs::create_symlink(gone, at); }},
      {"a second name of another file", [&](const std::string &at) { fs::create_hard_link(victim, at); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(victim, "three years of work");
    plantedLog(c.plant);
    auto before = tableFiles();
    EXPECT_EQ(d4open(ctx, base().c_str()), nullptr);
    EXPECT_NE(std::string(code4errorText(ctx)).find("not this table's log"), std::string::npos) << code4errorText(ctx);
    EXPECT_EQ(code4errorCode(ctx, 0), r4noOpen);
    EXPECT_EQ(readFile(victim), "three years of work");
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(tableFiles() == before);
  }
  // Gone, the table opens with every row.
  fs::remove(base() + ".j");
  TableHandle t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(d4recCountDo(t), 30);
  ASSERT_EQ(d4close(t), 0);

  // Nor is a table created over one whose log is such a name; without it,
  // a create removes the names its new files are written under, and makes
  // its own.
  code4safety(ctx, 0);
  plantedLog([&](const std::string &at) { fs::create_symlink(victim, at); });
  auto before = tableFiles();
  EXPECT_EQ(d4create(ctx, base().c_str(), kFields, kTags), nullptr);
  EXPECT_NE(std::string(code4errorText(ctx)).find("not this table's log"), std::string::npos) << code4errorText(ctx);
  EXPECT_EQ(code4errorCode(ctx, 0), r4noCreate);
  EXPECT_TRUE(tableFiles() == before);
  fs::remove(base() + ".j");
  for (const char *ext : {".dbf.new~", ".fpt.new~", ".cdx.new~"}) fs::create_hard_link(victim, base() + ext);
  t = d4create(ctx, base().c_str(), kFields, kTags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  add(t, 1);
  ASSERT_EQ(d4close(t), 0);
  EXPECT_EQ(readFile(victim), "three years of work");
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(d4recCountDo(t), 1);
  d4close(t);

  // The table's own names: a create makes its files in the place of links
  // there, new table (links to anything) or old (its files reached through
  // links), and never writes where they lead.
  const std::string moved = dir + "home/t.cdx";
  for (const char *table : {"fresh", "t"}) {
    SCOPED_TRACE(table);
    const std::string b = dir + table;
    if (std::string(table) == "fresh") {
      fs::create_symlink(gone, b + ".dbf");
      for (const char *ext : {".fpt", ".cdx"}) fs::create_symlink(victim, b + ext);
    } else {
      fs::rename(b + ".cdx", moved);
      fs::create_symlink(moved, b + ".cdx");
    }
    const std::string movedBytes = readFile(moved);
    t = d4create(ctx, b.c_str(), kFields, kTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    add(t, 2);
    ASSERT_EQ(d4close(t), 0);
    EXPECT_EQ(readFile(victim), "three years of work");
    EXPECT_EQ(readFile(moved), movedBytes);
    EXPECT_FALSE(fs::exists(gone));
    for (const char *ext : {".dbf", ".fpt", ".cdx"}) EXPECT_FALSE(fs::is_symlink(b + ext)) << ext;
    t = d4open(ctx, b.c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_EQ(d4recCountDo(t), 1);
    expectSound(t);
    d4close(t);
  }
}

TEST_F(Durability, CreateRefusesExpressionsAndFiltersItCannotEvaluate) {
  const TagInfo badFilter[] = {{"ID", "ID", "ID > 3", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  const TagInfo badKey[] = {{"ID", "SOUNDEX(NAME)", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  const TagInfo mixed[] = {{"ID", "ID + NAME", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  const FieldInfo badField[] = {{"NAME", 'C', 0, 0, 0}, {nullptr, 0, 0, 0, 0}};
  for (const TagInfo *tags : {badFilter, badKey, mixed}) {
    EXPECT_EQ(d4create(ctx, base().c_str(), kFields, tags), nullptr) << tags[0].Expression;
    EXPECT_NE(code4errorCode(ctx, 0), 0);
  }
  EXPECT_EQ(d4create(ctx, base().c_str(), badField, nullptr), nullptr);
  EXPECT_NE(code4errorCode(ctx, 0), 0);
  // Spellings of "not deleted" other engines use are the same filter.
  const TagInfo spellings[] = {{"A", "ID", "! Deleted()", 0, 0},
                               {"B", "ID", "NOT DELETED()", 0, 0},
                               {"C", "ID", " .not.deleted( ) ", 0, 0},
                               {nullptr, nullptr, nullptr, 0, 0}};
  TableHandle t = d4create(ctx, base().c_str(), kFields, spellings);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  d4close(t);
}

TEST_F(Durability, TwoHandlesAppendingToOneTableKeepEachOthersRows) {
  build(10);
  TableHandle a = d4open(ctx, base().c_str()), b = d4open(ctx, base().c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int round = 0; round < 3; ++round) {
    add(a, 100 + round);
    ASSERT_EQ(d4unlock(a), 0);
    add(b, 200 + round);  // sees a's row on disk before it appends
    ASSERT_EQ(d4unlock(b), 0);
    // A change of keys only, without an append, is seen too.
    d4tagSelect(a, d4tag(a, "ID"));
    ASSERT_EQ(d4seekDouble(a, 1 + round), 0);
    f4assignLong(d4field(a, "ID"), 300 + round);
    f4assign(d4field(a, "NAME"), "renamed");
    ASSERT_EQ(d4unlock(a), 0);
  }
  // Both holding an appended row: the second goes after the first one's.
  add(a, 400);
  add(b, 500);
  ASSERT_EQ(d4unlock(a), 0);
  ASSERT_EQ(d4unlock(b), 0);
  // Both changing the same row: the second would undo the first, so it is
  // refused as changed meanwhile (the code code4errorCode gives too), and
  // the handle goes on working.
  d4tagSelect(a, d4tag(a, "ID"));
  d4tagSelect(b, d4tag(b, "ID"));
  ASSERT_EQ(d4seekDouble(a, 4), 0);
  ASSERT_EQ(d4seekDouble(b, 4), 0);
  f4assign(d4field(a, "NAME"), "by a");
  f4assign(d4field(b, "NAME"), "by b");
  ASSERT_EQ(d4unlock(a), 0);
  EXPECT_EQ(d4unlock(b), r4changed);
  EXPECT_EQ(code4errorCode(ctx, 0), r4changed);
  add(b, 600);
  EXPECT_EQ(d4unlock(b), 0);
  d4close(a);
  d4close(b);
  TableHandle t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(d4recCountDo(t), 19);
  expectSound(t);
  d4tagSelect(t, d4tag(t, "ID"));
  ASSERT_EQ(d4seekDouble(t, 4), 0);
  EXPECT_EQ(trimmed(f4str(d4field(t, "NAME"))), "by a");
  for (int id : {100, 101, 102, 200, 201, 202, 300, 301, 302, 400, 500, 600}) EXPECT_EQ(d4seekDouble(t, id), 0) << id;
  for (int id : {1, 2, 3}) EXPECT_NE(d4seekDouble(t, id), 0) << id;
  d4close(t);
}

TEST_F(Durability, BrokenMemoBlockIsAnErrorForThatMemoOnly) {
  build(20);
  // Row 5's memo: make its length run past the end of the memo file.
  TableHandle t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr);
  d4go(t, 5);
  uint32_t block = uint32_t(std::stoul(trimmed(f4str(d4field(t, "NOTE")))));
  d4close(t);
  std::string fpt = readFile(dir + "t.fpt");
  patch(fpt, block * 64 + 4, std::string("\x7f\xff\xff\xf0", 4));
  writeFile(dir + "t.fpt", fpt);
  // A block number past the end of the file in row 6.
  std::string dbf = readFile(dir + "t.dbf");
  t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  d4go(t, 5);
  FieldHandle note = d4field(t, "NOTE");
  EXPECT_STREQ(f4memoStr(note), "");
  EXPECT_EQ(f4memoLen(note), 0u);
  EXPECT_NE(code4errorCode(ctx, 0), 0);
  d4go(t, 4);
  EXPECT_EQ(std::string(f4memoStr(note)), std::string(4, 'm'));
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  // Compressing would lose that memo: refused, nothing changed.
  auto before = snapshot(dir);
  EXPECT_NE(d4memoCompress(t), 0);
  EXPECT_TRUE(sameFiles(snapshot(dir), before));
  code4errorCode(ctx, 0);
  d4close(t);
}

TEST_F(Durability, TagsSurvivePackCompressAndZapAsIfBuiltFromScratch) {
  build(0);
  TableHandle t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr);
  for (int i = 1; i <= 2000; ++i) add(t, (i * 7919) % 2003);
  d4unlock(t);
  d4tagSelect(t, nullptr);
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
    if (d4recNo(t) % 3 == 0) d4delete(t);
  d4unlock(t);
  expectSound(t);
  // A deleted row: gone from the filtered tags, still in the unfiltered one.
  d4go(t, 3);
  int id3 = f4long(d4field(t, "ID"));
  d4tagSelect(t, d4tag(t, "ID"));
  EXPECT_NE(d4seekDouble(t, id3), 0);
  d4tagSelect(t, d4tag(t, "ID_SUM"));
  EXPECT_EQ(allOrders(t)[2].size(), 2000u);
  EXPECT_EQ(allOrders(t)[0].size(), 2000u - 666u);

  EXPECT_EQ(d4pack(t), 0);
  EXPECT_EQ(d4memoCompress(t), 0);
  EXPECT_EQ(d4recCountDo(t), 2000 - 666);
  for (int i = 0; i < 100; ++i) add(t, 5000 + i);
  EXPECT_EQ(d4zap(t, 10, 400), 0);
  EXPECT_EQ(d4recCountDo(t), 2000 - 666 + 100 - 391);
  d4close(t);

  t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr);
  expectSound(t);
  auto reopened = allOrders(t);
  d4go(t, 1);
  EXPECT_EQ(std::string(f4memoStr(d4field(t, "NOTE"))).size(), size_t(f4long(d4field(t, "ID")) % 90));
  d4close(t);
  // The same rows with their tags built from scratch.
  std::string fresh = dir + "fresh/";
  fs::create_directories(fresh);
  for (const char *f : {"t.dbf", "t.fpt", "t.cdx"}) fs::copy_file(dir + f, fresh + f);
  t = d4open(ctx, (fresh + "t").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4reindex(t), 0);
  EXPECT_EQ(allOrders(t), reopened);
  d4close(t);
  // The index a pack or zap leaves is as compact as a fresh build of its rows.
  std::string built = dir + "built/";
  fs::create_directories(built);
  t = d4create(ctx, (built + "t").c_str(), kFields, kTags);
  ASSERT_NE(t, nullptr);
  TableHandle from = d4open(ctx, base().c_str());
  ASSERT_NE(from, nullptr);
  d4tagSelect(from, nullptr);
  for (int rc = d4top(from); rc == 0; rc = d4skip(from, 1)) add(t, f4long(d4field(from, "ID")));
  d4close(from);
  ASSERT_EQ(d4reindex(t), 0);
  d4close(t);
  EXPECT_EQ(fs::file_size(dir + "t.cdx"), fs::file_size(built + "t.cdx"));
}

}  // namespace

// A log that another program's commit is still writing (it holds the
// data file's lock) is not taken for a torn one: an open waits for the lock.
TEST_F(Durability, OpenWaitsForACommitInProgressBeforeJudgingItsLog) {
  build(3);
  std::string log = dir + "t.j";
  writeFile(log, "KESJRNL1 half written");
  int fd = ::open((base() + ".dbf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> opened{false};
  std::thread other([&] {
    EngineContext c = code4initP();
    code4errOpen(c, 0);
    TableHandle t = d4open(c, base().c_str());
    opened = t != nullptr;
    if (t) d4close(t);
    code4initUndoP(c);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(fs::exists(log));
  EXPECT_FALSE(opened);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  other.join();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(fs::exists(log));
}

// A damaged index is reported as damage however often it is asked, never
// as an empty tag (a damaged users table would otherwise look empty).
TEST_F(Durability, DamageIsReportedAgainEveryTimeItIsAskedFor) {
  const FieldInfo fields[] = {{"NAME", 'C', 20, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TagInfo tags[] = {{"NAME", "NAME", ".NOT. DELETED()", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  TableHandle t = d4create(ctx, base().c_str(), fields, tags);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 300; ++i) {
    d4appendBlank(t);
    f4assign(d4field(t, "NAME"), ("n" + std::to_string(i * 7919 % 1000)).c_str());
  }
  ASSERT_EQ(d4close(t), 0);
  // Every leaf below the root gets attributes no page can have.
  std::string cdx = readFile(dir + "t.cdx");
  int spoiled = 0;
  for (size_t at = 1024; at + 512 <= cdx.size(); at += 512)
    if (cdx[at] == 2 && cdx[at + 1] == 0) cdx[at] = 9, ++spoiled;
  ASSERT_GT(spoiled, 1);
  writeFile(dir + "t.cdx", cdx);
  t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  d4tagSelect(t, d4tag(t, "NAME"));
  struct Ask {
    const char *what;
    std::function<int()> call;
  } asks[] = {{"top", [&] { return d4top(t); }},
              {"top again", [&] { return d4top(t); }},
              {"bottom", [&] { return d4bottom(t); }},
              {"seek", [&] { return d4seek(t, "n5"); }},
              {"top once more", [&] { return d4top(t); }}};
  for (const auto &a : asks) {
    SCOPED_TRACE(a.what);
    code4errorCode(ctx, 0);
    EXPECT_EQ(a.call(), r4badIndex);
    EXPECT_EQ(code4errorCode(ctx, 0), r4badIndex);
  }
  d4close(t);
}

// The key functions tags of the family use: keys made by them agree with
// the rows (the check rebuilds each key from its row) and sort as their
// values do.
TEST_F(Durability, KeyFunctionsOfTheFamilyAreEvaluated) {
  const FieldInfo fields[] = {{"ID", 'N', 6, 0, 0}, {"NAME", 'C', 12, 0, 0}, {"SCORE", 'N', 8, 2, 0},
                              {"DAY", 'D', 8, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TagInfo tags[] = {{"UP", "UPPER(NAME)", ".NOT. DELETED()", 0, 0},
                          {"MIXED", "STR(SCORE,8,2)+NAME", "", 0, 0},
                          {"DAYNAME", "DTOS(DAY) + LEFT(NAME, 3)", "", 0, 0},
                          {"MIDDLE", "SUBSTR(NAME,2,3)", "", 0, 0},
                          {"ALIASED", "FIELD->ID", "", 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};
  TableHandle t = d4create(ctx, base().c_str(), fields, tags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  struct Row {
    int id;
    const char *name;
    double score;
    const char *day;
  } rows[] = {{3, "bravo", 12.5, "20240102"}, {1, "Alpha", 7.25, "20231231"}, {2, "charlie", 12.5, "20240102"},
              {5, "ALPHA", 100, "19991231"}, {4, "delta", 0.5, "20240101"}};
  for (const Row &r : rows) {
    d4appendBlank(t);
    f4assignLong(d4field(t, "ID"), r.id);
    f4assign(d4field(t, "NAME"), r.name);
    f4assignDouble(d4field(t, "SCORE"), r.score);
    f4assign(d4field(t, "DAY"), r.day);
  }
  ASSERT_EQ(d4unlock(t), 0);
  expectSound(t);
  auto ids = [&](const char *tag) {
    std::vector<int> out;
    d4tagSelect(t, d4tag(t, tag));
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) out.push_back(f4long(d4field(t, "ID")));
    return out;
  };
  EXPECT_EQ(ids("UP"), (std::vector<int>{1, 5, 3, 2, 4}));       // ALPHA, ALPHA, BRAVO, ...
  EXPECT_EQ(ids("MIXED"), (std::vector<int>{4, 1, 3, 2, 5}));    // "    0.50delta", ...
  EXPECT_EQ(ids("DAYNAME"), (std::vector<int>{5, 1, 4, 3, 2}));  // "19991231ALP", ...
  EXPECT_EQ(ids("MIDDLE"), (std::vector<int>{5, 4, 2, 1, 3}));   // "LPH", "elt", "har", "lph", "rav"
  EXPECT_EQ(ids("ALIASED"), (std::vector<int>{1, 2, 3, 4, 5}));
  d4tagSelect(t, d4tag(t, "UP"));
  EXPECT_EQ(d4seek(t, "CHARLIE"), 0);
  EXPECT_EQ(f4long(d4field(t, "ID")), 2);
  // A changed key moves in every tag.
  f4assign(d4field(t, "NAME"), "aaron");
  ASSERT_EQ(d4unlock(t), 0);
  EXPECT_EQ(ids("UP").front(), 2);
  expectSound(t);
  d4close(t);
}

// A tag written by another engine with an expression or filter this engine
// does not evaluate: the table opens, the tag reads in its stored order, and
// every write that would have to change it is refused naming the tag, so the
// index never falls silently behind the rows.
TEST_F(Durability, TagsItCannotEvaluateAreReadAndNeverLeftStale) {
  for (const char *kind : {"key", "filter"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(dir);
    fs::create_directories(dir);
    build(30);
    std::string cdx = readFile(dir + "t.cdx");
    if (std::string(kind) == "key")
      patch(cdx, cdx.find("ID+SUM"), "ID*SUM");
    else
      patch(cdx, cdx.find(".NOT. DELETED()"), ".NOT. DELETEX()");
    writeFile(dir + "t.cdx", cdx);
    auto before = snapshot(dir);
    TableHandle t = d4open(ctx, base().c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_EQ(code4errorCode(ctx, 0), 0);
    auto orders = allOrders(t);
    EXPECT_EQ(orders[0].size(), 30u);
    EXPECT_EQ(orders[2].size(), 30u);
    d4tagSelect(t, d4tag(t, "ID"));
    EXPECT_EQ(d4seekDouble(t, 7), 0);
    f4assign(d4field(t, "NAME"), "changed");
    EXPECT_EQ(d4unlock(t), r4badIndex);
    EXPECT_NE(std::string(code4errorText(ctx)).find(std::string(kind) == "key" ? "ID_SUM" : "tag ID"), std::string::npos)
        << code4errorText(ctx);
    code4errorCode(ctx, 0);
    EXPECT_EQ(d4appendBlank(t), 0) << code4errorText(ctx);
    EXPECT_EQ(d4unlock(t), r4badIndex);
    EXPECT_EQ(d4reindex(t), r4badIndex);
    code4errorCode(ctx, 0);
    EXPECT_EQ(d4recCountDo(t), 30);
    d4close(t);
    EXPECT_TRUE(sameFiles(snapshot(dir), before));
  }
}

namespace {

// The index pages of a file: offset and attribute word of each 512-byte
// page that reads as a tree page (attributes 0 to 3) after the first two.
struct IndexPage {
  size_t at;
  uint16_t attr, count;
  uint32_t left, right;
};
std::vector<IndexPage> indexPages(const std::string &cdx) {
  std::vector<IndexPage> out;
  auto u16 = [&](size_t i) { return uint16_t(uint8_t(cdx[i]) | uint8_t(cdx[i + 1]) << 8); };
  auto u32 = [&](size_t i) { return uint32_t(u16(i)) | uint32_t(u16(i + 2)) << 16; };
  for (size_t at = 1024; at + 512 <= cdx.size(); at += 512)
    if (u16(at) <= 3 && u32(at + 4) != 0 && u32(at + 8) != 0) out.push_back({at, u16(at), u16(at + 2), u32(at + 4), u32(at + 8)});
  return out;
}

}  // namespace

// Index pages changed the ways damage changes them (attribute word, key
// count, sibling link): each change a pass over a tag trips over (an error,
// a row twice or missing) is reported by d4check, and opening, checking
// and reading change no byte of any file.
TEST_F(Durability, DamagedIndexPagesThatAPassTripsOverAreReported) {
  std::string pristine = dir + "pristine/";
  fs::create_directories(pristine);
  build(900, pristine + "t");
  const std::string cdx = readFile(pristine + "t.cdx");
  std::vector<IndexPage> pages = indexPages(cdx);
  const IndexPage *leaf = nullptr, *interior = nullptr, *lastLeaf = nullptr;
  for (const IndexPage &p : pages) {
    if (p.attr == 2 && p.left != 0xFFFFFFFFu && p.right != 0xFFFFFFFFu && !leaf) leaf = &p;
    if (p.attr == 2 && p.right == 0xFFFFFFFFu && p.left != 0xFFFFFFFFu) lastLeaf = &p;
    if (p.attr == 1 && !interior) interior = &p;
  }
  ASSERT_TRUE(leaf && interior && lastLeaf);
  struct Case {
    std::string name;
    const IndexPage *page;
    size_t offset;  // in the page
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"leaf marked interior", leaf, 0, le16(0)},
      {"leaf marked root", leaf, 0, le16(3)},
      {"leaf marked root interior", leaf, 0, le16(1)},
      {"leaf with text for attributes", leaf, 0, le16(16720)},
      {"root marked leaf", interior, 0, le16(3)},
      {"root not marked root", interior, 0, le16(0)},
      {"leaf key count one more", leaf, 2, le16(uint16_t(leaf->count + 1))},
      {"leaf key count one less", leaf, 2, le16(uint16_t(leaf->count - 1))},
      {"leaf key count 0", leaf, 2, le16(0)},
      {"last leaf key count one less", lastLeaf, 2, le16(uint16_t(lastLeaf->count - 1))},
      {"root key count one less", interior, 2, le16(uint16_t(interior->count - 1))},
      {"root key count one more", interior, 2, le16(uint16_t(interior->count + 1))},
      {"left link cut", leaf, 4, le32(0xFFFFFFFFu)},
      {"right link cut", leaf, 8, le32(0xFFFFFFFFu)},
      {"right link to itself", leaf, 8, le32(uint32_t(leaf->at))},
      {"right link skips a page", leaf, 8, le32(uint32_t(lastLeaf->at))},
      {"left link to the last leaf", leaf, 4, le32(uint32_t(lastLeaf->at))},
      {"right link past the file", leaf, 8, le32(uint32_t(cdx.size() + 4096))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir + "run/";
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    std::string damaged = cdx;
    patch(damaged, c.page->at + c.offset, c.bytes);
    writeFile(folder + "t.cdx", damaged);
    auto before = snapshot(folder);
    TableHandle t = d4open(ctx, (folder + "t").c_str());
    if (!t) {
      EXPECT_NE(code4errorCode(ctx, 0), 0);
      EXPECT_TRUE(sameFiles(snapshot(folder), before));
      continue;
    }
    bool reported = d4check(t) != nullptr;
    code4errorCode(ctx, 0);
    bool trips = false;
    for (const char *tag : {"ID", "NAME", "ID_SUM"}) {
      d4tagSelect(t, d4tag(t, tag));
      std::set<int> seen;
      int rc = d4top(t), steps = 0;
      for (; rc == 0 && steps < 2000; rc = d4skip(t, 1), ++steps)
        if (!seen.insert(d4recNo(t)).second) trips = true;
      if (rc != r4eof || seen.size() != 900) trips = true;
      code4errorCode(ctx, 0);
    }
    if (trips) {
      EXPECT_TRUE(reported) << "a pass trips over it, the check passes";
    }
    d4close(t);
    code4errorCode(ctx, 0);
    EXPECT_TRUE(sameFiles(snapshot(folder), before));
  }
}

// A tag whose expression this engine cannot evaluate (another engine's, or
// its text damaged) is still checked for the rows it names: an entry
// naming a row a second time is reported, as a pass would show that row
// twice.
TEST_F(Durability, ATagItCannotEvaluateIsCheckedForTheRowsItNames) {
  build(900);
  std::string cdx = readFile(dir + "t.cdx");
  auto u16 = [&](size_t i) { return size_t(uint8_t(cdx[i]) | uint8_t(cdx[i + 1]) << 8); };
  auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
  auto be32 = [&](size_t i) {
    return size_t(uint8_t(cdx[i])) << 24 | size_t(uint8_t(cdx[i + 1])) << 16 | size_t(uint8_t(cdx[i + 2])) << 8 |
           size_t(uint8_t(cdx[i + 3]));
  };
  // A leaf's record numbers: the low bits of each packed entry.
  auto entry = [&](size_t leaf, size_t i, uint64_t *value) {
    size_t bytes = uint8_t(cdx[leaf + 23]);
    uint64_t v = 0;
    for (size_t b = 0; b < bytes; ++b) v |= uint64_t(uint8_t(cdx[leaf + 24 + i * bytes + b])) << (8 * b);
    if (value) *value = v;
    return uint32_t(v & u32(leaf + 14));
  };
  // The tag directory's root leaf names the tag headers in name order:
  // ID, ID_SUM, NAME. ID_SUM's root is an interior page (entries of key,
  // record and child); its first child is the first leaf.
  size_t dirRoot = u32(0);
  ASSERT_EQ(u16(dirRoot), 3u);
  size_t root = u32(entry(dirRoot, 1, nullptr));
  ASSERT_EQ(u16(root), 1u) << "a root with pages below it";
  size_t firstChild = be32(root + 12 + 8 + 4);
  ASSERT_EQ(u16(firstChild), 2u);
  // The second entry names the first one's row.
  uint64_t second;
  uint32_t first = entry(firstChild, 0, nullptr);
  entry(firstChild, 1, &second);
  uint64_t changed = (second & ~uint64_t(u32(firstChild + 14))) | first;
  size_t bytes = uint8_t(cdx[firstChild + 23]);
  for (size_t b = 0; b < bytes; ++b) cdx[firstChild + 24 + bytes + b] = char(changed >> (8 * b));
  patch(cdx, cdx.find("ID+SUM"), "ID*SUM");
  writeFile(dir + "t.cdx", cdx);
  auto before = snapshot(dir);
  TableHandle t = d4open(ctx, base().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  d4tagSelect(t, d4tag(t, "ID_SUM"));
  std::set<int> seen;
  int twice = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) twice += seen.insert(d4recNo(t)).second ? 0 : 1;
  EXPECT_EQ(twice, 1);
  const char *report = d4check(t);
  ASSERT_NE(report, nullptr);
  EXPECT_NE(std::string(report).find("twice"), std::string::npos) << report;
  d4close(t);
  EXPECT_TRUE(sameFiles(snapshot(dir), before));
}

// A row's memo pointer that names no memo the memo file holds is reported
// by d4check, naming the row and the field.
TEST_F(Durability, MemoPointersThatNameNoMemoAreReported) {
  std::string pristine = dir + "pristine/";
  fs::create_directories(pristine);
  build(30, pristine + "t");
  const std::string dbf = readFile(pristine + "t.dbf"), fpt = readFile(pristine + "t.fpt");
  // Row 12's NOTE field: header 32 + 4 fields of 32 + 1, then records of
  // 1 + 9 + 20 + 4 + 10 bytes.
  const size_t note = 32 + 4 * 32 + 1 + 11 * 44 + 1 + 9 + 20 + 4;
  const uint32_t block = uint32_t(std::stoul(dbf.substr(note, 10)));
  struct Case {
    const char *name;
    std::string pointer;  // the field's new text, or empty to keep it
    std::string length;   // the memo's new length (big-endian), or empty
  } cases[] = {
      {"not a number", "   < 13761", ""},
      {"past the end of the memo file", "    999999", ""},
      {"in the memo file's header", "         3", ""},
      {"its length runs past the end", "", std::string("\x00\x10\x00\x00", 4)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir + "run/";
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    std::string d = dbf, m = fpt;
    if (!c.pointer.empty()) patch(d, note, c.pointer);
    if (!c.length.empty()) patch(m, size_t(block) * 64 + 4, c.length);
    writeFile(folder + "t.dbf", d);
    writeFile(folder + "t.fpt", m);
    TableHandle t = d4open(ctx, (folder + "t").c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    const char *report = d4check(t);
    ASSERT_NE(report, nullptr);
    EXPECT_NE(std::string(report).find("record 12, field NOTE"), std::string::npos) << report;
    d4close(t);
  }
}

// A memo changed again and again takes the blocks the earlier texts let go
// once the files no longer name them: its file grows by a few times the
// memo's size, whether each change is committed when the row moves or
// made durable by an unlock, and the rows read back as last committed.
TEST_F(Durability, AMemoChangedManyTimesGrowsItsFileByAFewTimesItsSize) {
  struct Case {
    const char *name;
    int times;
    bool unlockEach;
  } cases[] = {{"committed as the row moves", 10000, false}, {"unlocked each time", 1000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string base = dir + (c.unlockEach ? "unlocked" : "moved");
    TableHandle t = d4create(ctx, base.c_str(), kNoteTableFields, kNoteTableTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    for (int i = 1; i <= 3; ++i) {
      d4appendBlank(t);
      f4assignLong(d4field(t, "ID"), i);
      f4memoAssign(d4field(t, "NOTE"), std::string(300, 'a').c_str());
    }
    ASSERT_EQ(d4unlock(t), 0);
    uintmax_t before = fs::file_size(base + ".fpt");
    std::string text;
    for (int n = 0; n < c.times; ++n) {
      ASSERT_EQ(d4go(t, 2), 0) << code4errorText(ctx);
      text.assign(size_t(290 + n % 20), char('b' + n % 20));
      ASSERT_EQ(f4memoAssign(d4field(t, "NOTE"), text.c_str()), 0);
      if (c.unlockEach) {
        ASSERT_EQ(d4unlock(t), 0) << code4errorText(ctx);
      }
    }
    ASSERT_EQ(d4close(t), 0);
    uintmax_t grown = fs::file_size(base + ".fpt") - before;
    EXPECT_LE(grown, 4u * 320u) << "the memo file grew by " << grown << " bytes";
    t = d4open(ctx, base.c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    ASSERT_EQ(d4go(t, 2), 0);
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "NOTE"))), text);
    ASSERT_EQ(d4go(t, 3), 0);
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "NOTE"))), std::string(300, 'a'));
    expectSound(t);
    d4close(t);
  }
}
