// Interop with independent readers and writers: what our engine writes reads
// back field by field with python3-dbfread and Perl's XBase, each tag reads
// with XBase::Index in our key order, pgdbf accepts the header, and a FoxPro
// table that python3-dbf wrote opens and reads in our engine.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "PeerSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

const FieldInfo kFields[] = {{"ID", 'N', 6, 0, 0},     {"NAME", 'C', 20, 0, 0}, {"QTY", 'N', 4, 0, 0},
                             {"AMOUNT", 'F', 10, 2, 0}, {"BORN", 'D', 8, 0, 0}, {"NOTE", 'M', 10, 0, 0},
                             {"BLOB", 'M', 10, 0, 0},   {nullptr, 0, 0, 0, 0}};
const TagInfo kTags[] = {{"ID", "ID", ".NOT. DELETED()", 0, 0},
                         {"NAME", "NAME", "", 0, 0},
                         {"ID_QTY", "ID + QTY", "", 0, 0},
                         {"AMOUNT", "AMOUNT", ".NOT. DELETED()", 0, 0},
                         {"BORN", "BORN", ".NOT. DELETED()", 0, 0},
                         {nullptr, nullptr, nullptr, 0, 0}};

struct Row {
  int id, qty;
  std::string name;
  double amount;
  std::string born;  // CCYYMMDD or blank
  std::string note, blob;
  bool deleted;
};

std::string hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
  return h;
}

std::string num(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.4f", x);
  return b;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Days from `from` to `to`, both CCYYMMDD.
int dateDiff(const std::string &to, const std::string &from) {
  auto days = [](const std::string &d) {
    using namespace std::chrono;
    year_month_day ymd{year(std::stoi(d.substr(0, 4))), month(unsigned(std::stoi(d.substr(4, 2)))),
                       day(unsigned(std::stoi(d.substr(6, 2))))};
    return sys_days(ymd).time_since_epoch().count();
  };
  return int(days(to) - days(from));
}

std::vector<Row> makeRows() {
  std::vector<Row> rows;
  for (int i = 1; i <= 60; ++i) {
    Row r;
    r.id = (i * 37) % 61;
    r.qty = i % 7;
    r.name = "name " + std::to_string(i % 13) + (i % 4 == 0 ? "\xe9t\xe9" : "");
    r.amount = std::round((i * 1.25 - 30.0) * 100) / 100;
    r.born = i % 5 == 0 ? "        " : "1999" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "1" +
                                              std::to_string(i % 9);
    r.note = i % 4 == 0 ? "" : "note " + std::to_string(i) + std::string(size_t(i * 5), 'n');
    if (i % 3 == 0) r.blob = std::string("\0\x81\xff\0bin", 7) + std::string(size_t(i), char(i));
    r.deleted = i % 6 == 0;
    rows.push_back(r);
  }
  return rows;
}

// What the normalising peer scripts print for a row.
std::string expectedLine(const Row &r) {
  std::string s = std::string(r.deleted ? "1" : "0") + "|ID=" + num(r.id) + "|NAME=" + hex(rtrim(r.name)) +
                  "|QTY=" + num(r.qty) + "|AMOUNT=" + num(r.amount) + "|BORN=" + rtrim(r.born) +
                  "|NOTE=" + hex(r.note) + "|BLOB=" + hex(r.blob);
  return s;
}

void appendRow(TableHandle t, const Row &r) {
  d4appendBlank(t);
  f4assignLong(d4field(t, "ID"), r.id);
  f4assign(d4field(t, "NAME"), r.name.c_str());
  f4assignInt(d4field(t, "QTY"), r.qty);
  f4assignDouble(d4field(t, "AMOUNT"), r.amount);
  f4assign(d4field(t, "BORN"), r.born.c_str());
  f4memoAssign(d4field(t, "NOTE"), r.note.c_str());
  f4memoAssignN(d4field(t, "BLOB"), r.blob.data(), uint32_t(r.blob.size()));
  if (r.deleted) d4delete(t);
}

class Interop : public EngineCase {
 protected:
  // dbfread and Perl's XBase read the first `count` of `rows` in the table `base`.
  void expectDump(const std::string &base, const std::vector<Row> &rows, size_t count, const char *when);

  std::string writeTable(const std::vector<Row> &rows) {
    std::string base = dir + "mixed";
    TableHandle t = d4create(ctx, base.c_str(), kFields, kTags);
    EXPECT_NE(t, nullptr) << code4errorText(ctx);
    if (!t) return base;
    for (const Row &r : rows) appendRow(t, r);
    EXPECT_EQ(d4unlock(t), 0);
    expectSound(t);
    d4close(t);
    return base;
  }
};

std::vector<std::string> expectedDump(const std::vector<Row> &rows) {
  std::vector<std::string> want;
  for (int pass = 0; pass < 2; ++pass)
    for (const Row &r : rows)
      if (r.deleted == (pass == 1)) want.push_back(expectedLine(r));
  return want;
}

void Interop::expectDump(const std::string &base, const std::vector<Row> &rows, size_t count, const char *when) {
  auto want = expectedDump(std::vector<Row>(rows.begin(), rows.begin() + long(count)));
  for (const std::string &script : {std::string(kPython) + " " + shellQuoted(peerScript("dbfread_dump.py")),
                                    std::string(kPerl) + " " + shellQuoted(peerScript("xbase_dump.pl"))}) {
    PeerRun r = runPeer(script + " " + shellQuoted(base + ".dbf"));
    ASSERT_EQ(r.status, 0) << when << ": " << r.out.substr(0, 2000);
    auto got = lines(r.out);
    EXPECT_EQ(got.size(), want.size()) << when << ", " << script;
    EXPECT_TRUE(got == want) << when << ", " << script << ": the rows read differ from those committed";
  }
}

TEST_F(Interop, DbfreadAndPerlXBaseReadOurTableFieldByField) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase -e 1", "libdbd-xbase-perl"));
  auto rows = makeRows();
  std::string base = writeTable(rows);
  auto want = expectedDump(rows);

  PeerRun py = runPeer(std::string(kPython) + " " + shellQuoted(peerScript("dbfread_dump.py")) + " " + shellQuoted(base + ".dbf"));
  ASSERT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(lines(py.out), want);

  PeerRun pl = runPeer(std::string(kPerl) + " " + shellQuoted(peerScript("xbase_dump.pl")) + " " + shellQuoted(base + ".dbf"));
  ASSERT_EQ(pl.status, 0) << pl.out;
  EXPECT_EQ(lines(pl.out), want);
}

TEST_F(Interop, PerlXBaseIndexReadsEveryTagInOurOrder) {
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase::Index -MTime::ParseDate -e 1",
                          "libdbd-xbase-perl and libtime-parsedate-perl"));
  auto rows = makeRows();
  std::string base = writeTable(rows);
  TableHandle t = d4open(ctx, base.c_str());
  ASSERT_NE(t, nullptr);
  struct TagCase {
    const char *tag, *type;
  } cases[] = {{"ID", "N"}, {"NAME", "C"}, {"ID_QTY", "N"}, {"AMOUNT", "N"}, {"BORN", "D"}};
  for (const auto &c : cases) {
    // Our order, as "key|record".
    std::vector<std::string> ours;
    d4tagSelect(t, d4tag(t, c.tag));
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
      const Row &r = rows[size_t(d4recNo(t) - 1)];
      std::string key;
      if (std::string(c.tag) == "ID") key = num(r.id);
      if (std::string(c.tag) == "NAME") key = rtrim(r.name);
      if (std::string(c.tag) == "ID_QTY") key = num(r.id + r.qty);
      if (std::string(c.tag) == "AMOUNT") key = num(r.amount);
      if (std::string(c.tag) == "BORN") key = "";
      ours.push_back(key + "|" + std::to_string(d4recNo(t)));
    }
    PeerRun pl = runPeer(std::string(kPerl) + " " + shellQuoted(peerScript("cdx_dump.pl")) + " " + shellQuoted(base + ".cdx") +
                         " " + c.tag + " " + c.type);
    ASSERT_EQ(pl.status, 0) << c.tag << ": " << pl.out;
    std::vector<std::string> theirs = lines(pl.out);
    if (std::string(c.type) == "D") {
      // Perl gives date keys in its own form: compare the record order only.
      for (auto *v : {&ours, &theirs})
        for (auto &l : *v) l = l.substr(l.find('|') + 1);
    }
    EXPECT_EQ(theirs, ours) << "tag " << c.tag;
  }
  d4close(t);
}

TEST_F(Interop, PgdbfAcceptsOurHeader) {
  ASSERT_TRUE(peerPresent("test -x /usr/bin/pgdbf", "pgdbf"));
  std::string base = writeTable(makeRows());
  PeerRun r = runPeer("/usr/bin/pgdbf -m " + shellQuoted(base + ".fpt") + " " + shellQuoted(base + ".dbf"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("CREATE TABLE"), std::string::npos) << r.out;
}

TEST_F(Interop, FoxProTableWrittenByPythonDbfOpensAndReads) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbf'", "python3-dbf"));
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  std::string base = dir + "foxy";
  PeerRun w = runPeer(std::string(kPython) + " " + shellQuoted(peerScript("dbf_write.py")) + " " + shellQuoted(base) + " 12");
  ASSERT_EQ(w.status, 0) << w.out;
  TableHandle t = d4open(ctx, base.c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  ASSERT_EQ(d4recCountDo(t), 12);
  FieldHandle name = d4field(t, "name"), count = d4field(t, "COUNT"), born = d4field(t, "born"),
              price = d4field(t, "PRICE"), note = d4field(t, "NOTE");
  int k = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
    ++k;
    EXPECT_EQ(trimmed(f4str(name)), "name" + std::to_string(k));
    EXPECT_EQ(f4long(count), k * 10);
    EXPECT_EQ(trimmed(f4str(price)), std::to_string(k) + ".25");
    char date[16];
    date4format(f4str(born), date, "CCYYMMDD");
    EXPECT_EQ(dateDiff(date, "20000101"), k) << date;
    std::string want;
    for (int j = 0; j < k; ++j) want += "note " + std::to_string(k) + " ";
    EXPECT_EQ(std::string(f4memoStr(note), f4memoLen(note)), want);
    EXPECT_EQ(d4deleted(t), k % 3 == 0 ? 1 : 0);
  }
  EXPECT_EQ(k, 12);
  // And back: a row we add to their table reads with dbfread.
  d4appendBlank(t);
  f4assign(name, "ours");
  f4assignLong(count, 7);
  f4memoAssign(note, "our memo");
  EXPECT_EQ(d4close(t), 0);
  PeerRun py = runPeer(std::string(kPython) + " " + shellQuoted(peerScript("dbfread_dump.py")) + " " + shellQuoted(base + ".dbf"));
  ASSERT_EQ(py.status, 0) << py.out;
  auto got = lines(py.out);
  ASSERT_EQ(got.size(), 13u);
  EXPECT_NE(std::find(got.begin(), got.end(),
                      "0|NAME=" + hex("ours") + "|COUNT=" + num(7) + "|BORN=|PRICE=|NOTE=" + hex("our memo")),
            got.end())
      << py.out;
}

// A memo that fills its last block to the end of the memo file reads alike
// in every reader (one of them takes such a memo for an empty one): each
// is the last memo of its table when written, when rewritten in place and
// after the memo file is compressed.
TEST_F(Interop, MemosFillingTheirBlocksReadAlikeInEveryReader) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase -e 1", "libdbd-xbase-perl"));
  const FieldInfo fields[] = {{"ID", 'N', 6, 0, 0}, {"NOTE", 'M', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  // Blocks are 64 bytes and each memo has an 8-byte head: 56 and 120 bytes
  // fill one and two blocks, 55 does not.
  for (size_t length : {size_t(55), size_t(56), size_t(120)}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    std::string base = dir + "memo" + std::to_string(length);
    TableHandle t = d4create(ctx, base.c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    std::vector<std::string> notes{std::string(10, 'a'), std::string(length, 'b')};
    for (int i = 0; i < 2; ++i) {
      d4appendBlank(t);
      f4assignLong(d4field(t, "ID"), i + 1);
      f4memoAssignN(d4field(t, "NOTE"), notes[size_t(i)].data(), uint32_t(notes[size_t(i)].size()));
    }
    ASSERT_EQ(d4close(t), 0);
    for (const char *step : {"written", "rewritten in place", "compressed"}) {
      SCOPED_TRACE(step);
      t = d4open(ctx, base.c_str());
      ASSERT_NE(t, nullptr) << code4errorText(ctx);
      if (std::string(step) == "rewritten in place") {
        notes[1] = std::string(length, 'c');
        d4go(t, 2);
        f4memoAssignN(d4field(t, "NOTE"), notes[1].data(), uint32_t(length));
      } else if (std::string(step) == "compressed") {
        ASSERT_EQ(d4memoCompress(t), 0);
      }
      ASSERT_EQ(d4close(t), 0);
      std::vector<std::string> want;
      for (int i = 0; i < 2; ++i) want.push_back("0|ID=" + num(i + 1) + "|NOTE=" + hex(notes[size_t(i)]));
      for (const std::string &script : {std::string(kPython) + " " + shellQuoted(peerScript("dbfread_dump.py")),
                                        std::string(kPerl) + " " + shellQuoted(peerScript("xbase_dump.pl"))}) {
        PeerRun r = runPeer(script + " " + shellQuoted(base + ".dbf"));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines(r.out), want) << script;
      }
    }
  }
}

// A program that keeps its table open: an outside reader of the files sees
// each commit (right after it, or once a quarter of a second has passed and
// the program called the engine again), and still sees them when the
// program is killed afterwards.
TEST_F(Interop, AnOutsideReaderSeesTheCommitsOfATableKeptOpen) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase -e 1", "libdbd-xbase-perl"));
  auto rows = makeRows();
  for (Row &r : rows) r.deleted = false;
  std::string base = dir + "open";
  TableHandle t = d4create(ctx, base.c_str(), kFields, kTags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  auto expectReaders = [&](size_t count, const char *when) { expectDump(base, rows, count, when); };
  for (size_t i = 0; i < 20; ++i) appendRow(t, rows[i]);
  ASSERT_EQ(d4unlock(t), 0);
  expectReaders(20, "after the first commit");
  // A commit right after that one reaches the files with the next call
  // once the pause has passed.
  for (size_t i = 20; i < 30; ++i) appendRow(t, rows[i]);
  ASSERT_EQ(d4unlock(t), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  d4tagSelect(t, d4tag(t, "ID"));
  ASSERT_EQ(d4top(t), 0);
  expectReaders(30, "after a commit soon after it");
  d4close(t);
  // The same from a program killed right after its commit.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    EngineContext c = code4initP();
    t = d4open(c, base.c_str());
    if (!t) _exit(2);
    for (size_t i = 30; i < 40; ++i) appendRow(t, rows[i]);
    _exit(d4unlock(t) == 0 ? 0 : 3);  // no close
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  expectReaders(40, "after the program was killed");
}

// A program that commits a burst and then makes no engine call (a learner
// reading the score screen): an outside reader of the files sees every
// commit within a second while the program still has the table open, and
// again once it is killed there.
TEST_F(Interop, AnOutsideReaderSeesTheCommitsOfAProgramGoneQuiet) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase -e 1", "libdbd-xbase-perl"));
  std::vector<Row> rows;
  for (int i = 1; i <= 3000; ++i)
    rows.push_back({i, i % 7, "learner " + std::to_string(i % 97), i * 0.5, "20240" + std::to_string(i % 9 + 1) + "15",
                    i % 10 == 0 ? "answers of " + std::to_string(i) : "", "", false});
  for (size_t burst : {size_t(5), size_t(3000)}) {
    SCOPED_TRACE(std::to_string(burst) + " commits");
    std::string base = dir + "quiet" + std::to_string(burst);
    TableHandle t = d4create(ctx, base.c_str(), kFields, kTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    ASSERT_EQ(d4close(t), 0);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(done[0]);
      EngineContext c = code4initP();
      TableHandle mine = d4open(c, base.c_str());
      if (!mine) _exit(2);
      for (size_t i = 0; i < burst; ++i) {
        appendRow(mine, rows[i]);
        if (d4unlock(mine) != 0) _exit(3);
      }
      char byte = 1;
      if (write(done[1], &byte, 1) != 1) _exit(4);
      for (;;) pause();  // quiet, the table open
    }
    close(done[1]);
    char byte = 0;
    bool committed = read(done[0], &byte, 1) == 1;
    close(done[0]);
    if (committed) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      expectDump(base, rows, burst, "a second after the last commit, the program quiet");
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(committed) << "the program ended with status " << status;
    expectDump(base, rows, burst, "after the program was killed");
  }
}

// The writes of a fold-in, counted; at write `gStopAt` the program is killed.
int gWrites = 0, gStopAt = 0;
int stopAtWrite(const char *what) {
  bool write = std::strcmp(what, "file write") == 0 || std::strcmp(what, "file grow") == 0 ||
               std::strcmp(what, "file cut") == 0;
  if (write && ++gWrites == gStopAt) _exit(70);
  return 0;
}

// A row at a time, commits change rows' names and memos (memos that fit
// their blocks, shrink, grow, go and come; rows in the data file's first
// sector and the one that runs past it; then, after a fold-in, memos that
// take the blocks the first ones let go), and the program is stopped at
// each write of its fold-ins and its close in turn: at every stop an
// outside reader of the files reads each row wholly as it was or wholly as
// committed, and so again once the engine has opened the table and folded
// its log in.
TEST_F(Interop, AFoldInStoppedAtAnyWriteShowsOutsideReadersWholeRows) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  std::string pristine = dir + "pristine/";
  fs::create_directories(pristine);
  TableHandle t = d4create(ctx, (pristine + "t").c_str(), kNoteTableFields, kNoteTableTags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  for (int i = 1; i <= 30; ++i) {
    d4appendBlank(t);
    f4assignLong(d4field(t, "ID"), i);
    f4assign(d4field(t, "NAME"), ("old " + std::to_string(i)).c_str());
    f4memoAssign(d4field(t, "NOTE"), i == 12 ? "" : std::string(size_t(i * 37 % 150 + 20), char('a' + i % 26)).c_str());
  }
  ASSERT_EQ(d4close(t), 0);
  struct Change {
    int row;
    size_t memo;
  };
  // The second round's memos fit the blocks the first one let go.
  const std::vector<Change> rounds[] = {{{2, 40}, {7, 30}, {8, 120}, {9, 5}, {12, 70}, {20, 0}, {25, 500}},
                                        {{3, 100}, {15, 150}, {28, 10}, {30, 60}}};
  auto commit = [&](EngineContext c, const std::string &folder) {
    TableHandle h = d4open(c, (folder + "t").c_str());
    if (!h) return false;
    for (const auto &round : rounds) {
      for (const Change &ch : round) {
        if (d4go(h, ch.row) != 0) return false;
        f4assign(d4field(h, "NAME"), ("new " + std::to_string(ch.row)).c_str());
        f4memoAssign(d4field(h, "NOTE"), std::string(ch.memo, 'N').c_str());
      }
      if (d4unlock(h) != 0) return false;
      // Past the pause: the next call folds the commits in.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (d4top(h) != 0) return false;
    }
    return d4close(h) == 0;
  };
  auto dump = [&](const std::string &folder) {
    PeerRun r = runPeer(std::string(kPython) + " " + shellQuoted(peerScript("dbfread_dump.py")) + " " +
                        shellQuoted(folder + "t.dbf"));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    std::map<std::string, std::string> rows;  // by ID
    for (const std::string &l : lines(r.out)) rows[l.substr(0, l.find("|NAME="))] = l;
    return rows;
  };
  auto before = dump(pristine);
  ASSERT_EQ(before.size(), 30u);
  std::string done = dir + "done/";
  fs::copy(pristine, done);
  ASSERT_TRUE(commit(ctx, done));
  code4initUndoP(ctx);
  ctx = code4initP();
  auto after = dump(done);
  ASSERT_EQ(after.size(), 30u);
  for (gStopAt = 1;; ++gStopAt) {
    SCOPED_TRACE("stopped at write " + std::to_string(gStopAt) + " of the fold-in");
    std::string folder = dir + "stop" + std::to_string(gStopAt) + "/";
    fs::copy(pristine, folder);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      EngineContext c = code4initP();
      code4testIoHook(stopAtWrite);
      _exit(commit(c, folder) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 70)) << status;
    auto expectWhole = [&](const char *when) {
      auto seen = dump(folder);
      EXPECT_EQ(seen.size(), 30u) << when;
      for (const auto &[id, line] : seen)
        EXPECT_TRUE(line == before[id] || line == after[id]) << when << ", a row neither old nor new:\n"
                                                             << line << "\nwas\n" << before[id] << "\ncommitted\n"
                                                             << after[id];
      return seen;
    };
    expectWhole("the files as the program left them");
    TableHandle reopened = d4open(ctx, (folder + "t").c_str());
    ASSERT_NE(reopened, nullptr) << code4errorText(ctx);
    expectSound(reopened);
    ASSERT_EQ(d4close(reopened), 0);
    auto folded = expectWhole("opened and closed again");
    if (WEXITSTATUS(status) == 0) {  // the fold-ins ran to their end
      EXPECT_TRUE(folded == after);
      break;
    }
  }
  EXPECT_GT(gStopAt, 3);
}

// A program that changes rows in a pass, or appends a run of rows, and then
// makes no engine call: what it held back uncommitted (every row it left)
// reaches the log and the files within a second, so that outside readers see
// it while the program waits and a kill then loses none of it. The row it
// stands on is committed only when it is left, as always.
TEST_F(Interop, RowsAProgramLeftAreCommittedWhenItGoesQuiet) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase -e 1", "libdbd-xbase-perl"));
  code4safety(ctx, 0);  // a fresh table for each case
  auto rows = makeRows();
  for (Row &r : rows) r.deleted = false;
  // The rows in ID order.
  std::vector<size_t> byId(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) byId[i] = i;
  std::sort(byId.begin(), byId.end(), [&](size_t a, size_t b) { return rows[a].id < rows[b].id; });
  auto renamed = [](size_t k) { return "renamed " + std::to_string(k); };
  struct Case {
    const char *what;
    int passRows;     // rows renamed in a pass by ID, each left with a step
    bool renameLast;  // and the row the pass stands on renamed, not left
    int appended;     // rows appended in one run, without an unlock
  };
  for (const Case &c :
       {Case{"a pass left on its next row", 49, false, 0}, Case{"a pass whose current row is changed too", 49, true, 0},
        Case{"a run of appends", 0, false, 30}}) {
    SCOPED_TRACE(c.what);
    std::string base = writeTable(rows);
    std::vector<Row> want = rows;
    for (int k = 0; k < c.passRows; ++k) want[byId[size_t(k)]].name = renamed(size_t(k));
    std::vector<Row> extra;
    for (int k = 0; k < c.appended; ++k)
      extra.push_back({100 + k, k % 7, "appended " + std::to_string(k), k * 0.5, "20240115", "", "", false});
    want.insert(want.end(), extra.begin(), extra.end());
    size_t seen = want.size() - (c.appended > 0 ? 1 : 0);  // the run's last row is current, not left
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(done[0]);
      EngineContext e = code4initP();
      TableHandle t = d4open(e, base.c_str());
      if (!t) _exit(2);
      d4tagSelect(t, d4tag(t, "ID"));
      FieldHandle name = d4field(t, "NAME");
      if (d4top(t) != 0) _exit(3);
      for (int k = 0; k < c.passRows; ++k)
        if (f4assign(name, renamed(size_t(k)).c_str()) != 0 || d4skip(t, 1) != 0) _exit(4);
      if (c.renameLast && f4assign(name, "not left") != 0) _exit(5);
      for (const Row &r : extra) appendRow(t, r);
      char byte = 1;
      if (write(done[1], &byte, 1) != 1) _exit(6);
      for (;;) pause();  // waiting for its user, the table open
    }
    close(done[1]);
    char byte = 0;
    bool worked = read(done[0], &byte, 1) == 1;
    close(done[0]);
    auto since = std::chrono::steady_clock::now();
    if (worked) {
      std::this_thread::sleep_until(since + std::chrono::seconds(1));
      expectDump(base, want, seen, "a second after the program went quiet");
      std::this_thread::sleep_until(since + std::chrono::milliseconds(1500));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(worked) << "the program ended with status " << status;
    TableHandle t = d4open(ctx, base.c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_EQ(d4recCountDo(t), int32_t(seen));
    d4tagSelect(t, d4tag(t, "ID"));
    FieldHandle name = d4field(t, "NAME");
    ASSERT_EQ(d4top(t), 0);
    for (int k = 0; k <= c.passRows; ++k, d4skip(t, 1))
      EXPECT_EQ(trimmed(f4str(name)), k < c.passRows ? renamed(size_t(k)) : rtrim(want[byId[size_t(k)]].name))
          << "row " << k << " in ID order, after the kill";
    expectSound(t);
    ASSERT_EQ(d4close(t), 0);
    expectDump(base, want, seen, "after the kill and a reopen");
  }
}

}  // namespace
