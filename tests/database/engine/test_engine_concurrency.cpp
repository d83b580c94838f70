// Commits with several programs at once, as a learner's machine meets them:
// a program killed at every write of its commits, or meeting a full disk
// there, while another program has the table open and goes on committing;
// readers stepping through every tag while two other programs commit.
// Every program here is a real process (fork), with its own handles.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "EngineTestSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

const FieldInfo *const kFields = kNoteTableFields;
const TagInfo *const kTags = kNoteTableTags;

// The writes, flushes and cuts of commits and checkpoints, counted; at call
// `gFailAt` the hook ends the process (a kill) or fails that call with
// `gFailWith`. Reads and the write lock are let through.
int gCalls = 0, gFailAt = 0, gFailWith = 0;
int countingHook(const char *what) {
  if (std::strcmp(what, "file read") == 0 || std::strcmp(what, "write lock") == 0) return 0;
  ++gCalls;
  if (gCalls != gFailAt) return 0;
  if (gFailWith == 0) _exit(70);  // killed here: no destructor, no flush
  return gFailWith;
}

// The append's result: a handle that cannot commit (its log could not be
// made) refuses the new row at once.
int addRow(TableHandle t, int id) {
  int rc = d4appendBlank(t);
  f4assignLong(d4field(t, "ID"), id);
  f4assign(d4field(t, "NAME"), ("name" + std::to_string(id * 37 % 101)).c_str());
  f4assignLong(d4field(t, "SUM"), id % 7);
  f4memoAssign(d4field(t, "NOTE"), std::string(size_t(id % 150), 'n').c_str());
  return rc;
}

class Concurrency : public EngineCase {
 protected:
  std::string table(const std::string &folder) { return folder + "t"; }

  void build(const std::string &folder, int rows) {
    fs::create_directories(folder);
    TableHandle t = d4create(ctx, table(folder).c_str(), kFields, kTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    for (int i = 1; i <= rows; ++i) addRow(t, i);
    ASSERT_EQ(d4close(t), 0);
  }

  // The other program's work: rows 1000.. each appended and committed, a
  // change and a delete of older rows in between. Reports each commit's
  // outcome through `pipeFd` (id, then 1 acknowledged or 0 failed), so the
  // parent knows which commits were acknowledged.
  static int work(const std::string &path, int pipeFd, bool close) {
    EngineContext c = code4initP();
    TableHandle t = d4open(c, path.c_str());
    if (!t) return 2;
    auto report = [&](int id, int ok) {
      int msg[2] = {id, ok};
      if (write(pipeFd, msg, sizeof msg) != sizeof msg) _exit(3);
    };
    d4tagSelect(t, d4tag(t, "ID"));
    for (int i = 0; i < 6; ++i) {
      int id = 1000 + i;
      int appended = addRow(t, id);
      report(id, d4unlock(t) == 0 && appended == 0);
      if (i == 2 && d4seekDouble(t, 5) == 0) {
        // A key change without an unlock: committed when the row moves.
        f4assignLong(d4field(t, "ID"), 2005);
        report(2005, d4seekDouble(t, 6) >= 0);
        d4unlock(t);
      }
      if (i == 4 && d4seekDouble(t, 7) == 0) {
        d4delete(t);
        report(-7, d4unlock(t) == 0);
      }
    }
    if (close) d4close(t);
    return 0;
  }

  // Commits told acknowledged (id -> true) or failed (false).
  static std::map<int, bool> outcomes(int fd) {
    std::map<int, bool> out;
    int msg[2];
    while (read(fd, msg, sizeof msg) == sizeof msg) out[msg[0]] = msg[1] != 0;
    return out;
  }

  // Every tag whole and agreeing with the rows; acknowledged commits there,
  // failed ones not; a commit either there whole or not at all.
  void expectOutcomes(TableHandle t, const std::map<int, bool> &told, bool killed) {
    const char *report = d4check(t);
    ASSERT_EQ(report, nullptr) << report;
    d4tagSelect(t, d4tag(t, "ID"));
    for (const auto &[id, acked] : told) {
      if (id == 2005) {
        bool moved = d4seekDouble(t, 2005) == 0;
        bool stayed = d4seekDouble(t, 5) == 0;
        EXPECT_NE(moved, stayed) << "row 5 is there once, under one key";
        if (acked) {
          EXPECT_TRUE(moved);
        } else if (!killed) {
          EXPECT_TRUE(stayed);
        }
        continue;
      }
      if (id == -7) {
        bool present = d4seekDouble(t, 7) == 0;
        if (acked) {
          EXPECT_FALSE(present);
        } else if (!killed) {
          EXPECT_TRUE(present);
        }
        continue;
      }
      bool present = d4seekDouble(t, id) == 0;
      if (acked) {
        EXPECT_TRUE(present) << "acknowledged row " << id << " lost";
      } else if (!killed) {
        EXPECT_FALSE(present) << "failed commit of row " << id << " appears";
      }
      if (present) {
        EXPECT_EQ(trimmed(f4memoStr(d4field(t, "NOTE"))), std::string(size_t(id % 150), 'n')) << id;
      }
    }
  }
};

// A kill at each I/O call, and a full disk at each, of the other program's
// commits (and, without a second program, of its final checkpoint). The
// parent holds the table open throughout when `holding`, and afterwards
// commits through that same handle.
TEST_F(Concurrency, KilledOrDiskFullAtEveryWriteLosesNothingAcknowledged) {
  std::string pristine = dir + "pristine/";
  build(pristine, 40);
  // How many I/O calls the work makes, alone and beside an open handle.
  std::map<bool, int> callsOf;
  for (bool holding : {true, false}) {
    std::string folder = dir + "count" + std::to_string(holding) + "/";
    fs::copy(pristine, folder);
    TableHandle held = holding ? d4open(ctx, table(folder).c_str()) : nullptr;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int rc = inChild([&] {
      close(fds[0]);
      gCalls = 0;
      code4testIoHook(countingHook);
      work(table(folder), fds[1], true);
      int n = gCalls;
      code4testIoHook(nullptr);
      return n > 250 ? 250 : n;
    });
    close(fds[1]);
    outcomes(fds[0]);
    close(fds[0]);
    if (held) d4close(held);
    ASSERT_GT(rc, 5);
    ASSERT_LT(rc, 250);
    callsOf[holding] = rc;
  }

  for (int failWith : {0, ENOSPC}) {
    for (bool holding : {true, false}) {
      for (int k = 1; k <= callsOf[holding]; ++k) {
        SCOPED_TRACE((failWith ? std::string("disk full") : std::string("killed")) + " at I/O call " +
                     std::to_string(k) + (holding ? ", table held open by another program" : ", alone"));
        std::string folder = dir + "run/";
        fs::remove_all(folder);
        fs::copy(pristine, folder);
        TableHandle held = holding ? d4open(ctx, table(folder).c_str()) : nullptr;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int rc = inChild([&] {
          close(fds[0]);
          gCalls = 0;
          gFailAt = k;
          gFailWith = failWith;
          code4testIoHook(countingHook);
          return work(table(folder), fds[1], true);
        });
        close(fds[1]);
        std::map<int, bool> told = outcomes(fds[0]);
        close(fds[0]);
        EXPECT_EQ(rc, failWith ? 0 : 70);
        if (held) {
          // The program that stayed sees a sound state and goes on committing;
          // one that opened meanwhile, taking in what the killed one left in
          // the log, reads that commit beside it.
          expectOutcomes(held, told, failWith == 0);
          TableHandle watcher = d4open(ctx, table(folder).c_str());
          ASSERT_NE(watcher, nullptr) << code4errorText(ctx);
          addRow(held, 3000 + k);
          ASSERT_EQ(d4unlock(held), 0) << code4errorText(ctx);
          expectOutcomes(held, told, failWith == 0);
          d4tagSelect(watcher, d4tag(watcher, "ID"));
          EXPECT_EQ(d4seekDouble(watcher, 3000 + k), 0);
          expectOutcomes(watcher, told, failWith == 0);
          d4close(watcher);
        }
        TableHandle fresh = d4open(ctx, table(folder).c_str());
        ASSERT_NE(fresh, nullptr) << code4errorText(ctx);
        expectOutcomes(fresh, told, failWith == 0);
        d4close(fresh);
        if (held) d4close(held);
        // Folded into the files: what another engine would read.
        EXPECT_FALSE(fs::exists(folder + "t.j"));
        fresh = d4open(ctx, table(folder).c_str());
        ASSERT_NE(fresh, nullptr) << code4errorText(ctx);
        expectOutcomes(fresh, told, failWith == 0);
        if (held) {
          d4tagSelect(fresh, d4tag(fresh, "ID"));
          EXPECT_EQ(d4seekDouble(fresh, 3000 + k), 0);
        }
        d4close(fresh);
      }
    }
  }
}

// A create over a table writes the new files beside the old ones, judges
// the old table meanwhile and puts the new files in place once they are
// flushed: killed or out of disk at any of its writes, flushes and cuts, it
// leaves the old table whole or the new one, never a mix.
TEST_F(Concurrency, ACreateOverATableKilledOrDiskFullAnywhereLeavesOneTableWhole) {
  std::string pristine = dir + "pristine/";
  build(pristine, 300);
  auto create = [&](const std::string &folder) {
    EngineContext c = code4initP();
    code4safety(c, 0);
    TableHandle t = d4create(c, table(folder).c_str(), kFields, kTags);
    return t ? 1 : 0;
  };
  fs::copy(pristine, dir + "count/");
  int calls = inChild([&] {
    gCalls = 0;
    code4testIoHook(countingHook);
    int made = create(dir + "count/");
    code4testIoHook(nullptr);
    return made ? gCalls : 0;
  });
  ASSERT_GT(calls, 3);
  for (int failWith : {0, ENOSPC}) {
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE((failWith ? std::string("disk full") : std::string("killed")) + " at I/O call " +
                   std::to_string(k));
      std::string folder = dir + "run/";
      fs::remove_all(folder);
      fs::copy(pristine, folder);
      int rc = inChild([&] {
        gCalls = 0;
        gFailAt = k;
        gFailWith = failWith;
        code4testIoHook(countingHook);
        return create(folder);
      });
      if (failWith == 0) {
        EXPECT_EQ(rc, 70);
      }
      TableHandle t = d4open(ctx, table(folder).c_str());
      ASSERT_NE(t, nullptr) << code4errorText(ctx);
      int32_t rows = d4recCountDo(t);
      EXPECT_TRUE(rows == 300 || rows == 0) << rows;
      expectSound(t);
      d4close(t);
    }
  }
}

// A handle that met a full disk says so, keeps what was committed, and
// works again once there is room, without being opened again.
TEST_F(Concurrency, AfterAFullDiskTheSameHandleCommitsAgain) {
  std::string folder = dir + "t/";
  build(folder, 10);
  TableHandle t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr);
  for (const char *failing : {"log grow", "log write", "log sync"}) {
    SCOPED_TRACE(failing);
    static const char *gFailing;
    gFailing = failing;
    code4testIoHook([](const char *what) { return std::strcmp(what, gFailing) == 0 ? ENOSPC : 0; });
    // A row so big the log must grow, so every failing call is met.
    d4appendBlank(t);
    f4assignLong(d4field(t, "ID"), 500);
    f4memoAssign(d4field(t, "NOTE"), std::string(1500000, 'x').c_str());
    EXPECT_EQ(d4unlock(t), r4write);
    EXPECT_EQ(code4errorCode(ctx, 0), r4write);
    code4testIoHook(nullptr);
    d4tagSelect(t, d4tag(t, "ID"));
    EXPECT_NE(d4seekDouble(t, 500), 0) << "the failed commit appears";
    EXPECT_EQ(d4recCountDo(t), 10);
    addRow(t, 600);
    ASSERT_EQ(d4unlock(t), 0) << code4errorText(ctx);
    EXPECT_EQ(d4seekDouble(t, 600), 0);
    d4tagSelect(t, nullptr);
    d4go(t, d4recCountDo(t));
    d4delete(t);  // back to ten rows that count
    d4pack(t);
  }
  d4close(t);
  t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d4recCountDo(t), 10);
  expectSound(t);
  d4close(t);
}

// Readers step through every tag while two other programs append, change
// keys and delete: no error, entries strictly in order (so no repeat), no
// deleted row in a filtered tag.
TEST_F(Concurrency, ReadersSeeOneCommittedStateAtEachStepWhileTwoWritersCommit) {
  std::string folder = dir + "t/";
  build(folder, 300);
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      EngineContext c = code4initP();
      TableHandle t = d4open(c, table(folder).c_str());
      if (!t) _exit(2);
      std::mt19937 rng(unsigned(w + 1));
      d4tagSelect(t, d4tag(t, "ID"));
      for (int i = 0; i < 300; ++i) {
        int rc = 0;
        switch (i % 3) {
          case 0:
            addRow(t, 10000 * (w + 1) + i);
            break;
          case 1:
            if (d4seekDouble(t, double(rng() % 300 + 1)) == 0) f4assign(d4field(t, "NAME"), ("moved" + std::to_string(rng() % 1000)).c_str());
            break;
          default:
            if (d4seekDouble(t, double(rng() % 300 + 1)) == 0) d4delete(t);
        }
        rc = d4unlock(t);
        if (rc != 0 && rc != r4changed) _exit(4);  // r4changed: the other writer changed that row first
      }
      d4close(t);
      code4initUndoP(c);
      _exit(0);
    }
    writers.push_back(pid);
  }
  TableHandle r = d4open(ctx, table(folder).c_str());
  ASSERT_NE(r, nullptr);
  int passes = 0;
  auto running = [&] {
    for (pid_t p : writers)
      if (waitpid(p, nullptr, WNOHANG) == 0) return true;
    return false;
  };
  bool more = true;
  while (more) {
    more = running();
    for (const char *tag : {"ID", "NAME", "ID_SUM"}) {
      SCOPED_TRACE(std::string("tag ") + tag);
      bool filtered = std::strcmp(tag, "ID_SUM") != 0;
      d4tagSelect(r, d4tag(r, tag));
      std::pair<std::string, int> last{"", 0};
      int rc = d4top(r);
      for (; rc == 0; rc = d4skip(r, 1)) {
        std::string key = std::strcmp(tag, "NAME") == 0 ? std::string(f4str(d4field(r, "NAME")))
                                                        : std::to_string(1000000 + f4long(d4field(r, "ID")) +
                                                                         (tag[2] ? f4long(d4field(r, "SUM")) : 0));
        std::pair<std::string, int> now{key, d4recNo(r)};
        ASSERT_TRUE(last < now) << "out of order or repeated: record " << now.second << " after " << last.second;
        if (filtered) {
          ASSERT_EQ(d4deleted(r), 0) << "deleted record " << now.second << " in a filtered tag";
        }
        last = now;
      }
      ASSERT_EQ(rc, r4eof) << code4errorText(ctx);
    }
    ++passes;
  }
  for (pid_t p : writers) {
    int status = 0;
    waitpid(p, &status, 0);
  }
  EXPECT_GT(passes, 1);
  expectSound(r);
  d4close(r);
}

// A run of appends too large for the cache budget is written ahead to the
// log in pieces: it counts only once its commit ends. A program that dies
// before leaves the table as it was; another program's commit meanwhile
// wins, and the run is refused, never mixed in.
TEST_F(Concurrency, ACommitWrittenAheadInPiecesCountsOnlyWhenItEnds) {
  std::string folder = dir + "t/";
  build(folder, 10);
  d4close(d4open(ctx, table(folder).c_str()));
  auto before = readFile(table(folder) + ".dbf") + readFile(table(folder) + ".cdx") + readFile(table(folder) + ".fpt");
  const int kRun = 4000;
  auto appendRun = [&](EngineContext c, TableHandle t) {
    code4cacheBudget(c, 64);  // spills every few dozen rows
    for (int i = 0; i < kRun; ++i) addRow(t, 5000 + i);
  };
  int rc = inChild([&] {
    EngineContext c = code4initP();
    TableHandle t = d4open(c, table(folder).c_str());
    if (!t) return 2;
    appendRun(c, t);
    return fs::file_size(table(folder) + ".j") > 100000 ? 0 : 3;  // pieces reached the log; then killed
  });
  ASSERT_EQ(rc, 0);
  TableHandle t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(d4recCountDo(t), 10);
  expectSound(t);
  d4close(t);
  EXPECT_EQ(readFile(table(folder) + ".dbf") + readFile(table(folder) + ".cdx") + readFile(table(folder) + ".fpt"),
            before);

  // Another handle commits while the run is held: its row stays, the run goes.
  EngineContext mine = code4initP();
  TableHandle a = d4open(mine, table(folder).c_str());
  ASSERT_NE(a, nullptr);
  appendRun(mine, a);
  TableHandle b = d4open(ctx, table(folder).c_str());
  ASSERT_NE(b, nullptr);
  addRow(b, 900);
  ASSERT_EQ(d4unlock(b), 0) << code4errorText(ctx);
  EXPECT_EQ(d4unlock(a), r4changed);
  EXPECT_EQ(d4recCountDo(a), 11);
  // The same handle writes again: a run of its own, whole.
  appendRun(mine, a);
  ASSERT_EQ(d4unlock(a), 0) << code4errorText(mine);
  d4close(a);
  code4initUndoP(mine);
  d4close(b);
  t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d4recCountDo(t), 11 + kRun);
  d4tagSelect(t, d4tag(t, "ID"));
  EXPECT_EQ(d4seekDouble(t, 900), 0);
  EXPECT_EQ(d4seekDouble(t, 5000 + kRun - 1), 0);
  EXPECT_EQ(trimmed(f4memoStr(d4field(t, "NOTE"))), std::string(size_t((5000 + kRun - 1) % 150), 'n'));
  expectSound(t);
  d4close(t);
}

// While a run too large for the cache is being written ahead in pieces,
// another handle's commit fails (its write, its flush, its flush and the
// cut of its record), or it only unlocks with nothing to commit, or it
// commits and then the run's handle cannot take the write lock (the run is
// dropped). Whatever each handle is then told holds: rows whose commit
// returned 0 are there for every handle and at the next open, rows told as
// failed are not.
TEST_F(Concurrency, AnotherHandlesFailedCommitNeverSpoilsARunWrittenAhead) {
  static int gFailures;
  static const char *gFailing;
  struct Case {
    const char *name;
    const char *failing;  // nullptr: the other handle's commit goes through
    bool cutFails;
    bool commits;  // else it commits nothing
  } cases[] = {{"its write fails", "log write", false, true},
               {"its flush fails", "log sync", false, true},
               {"its flush and the cut fail", "log sync", true, true},
               {"it commits nothing", nullptr, false, false},
               {"it commits, then the run's write lock fails", nullptr, false, true}};
  const int kRun = 3000;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir + std::to_string(n++) + "/";
    build(folder, 10);
    EngineContext mine = code4initP();
    code4cacheBudget(mine, 64);  // spills every few dozen rows
    TableHandle a = d4open(mine, table(folder).c_str());
    ASSERT_NE(a, nullptr) << code4errorText(mine);
    std::vector<int> told;  // per row of the run: the error code its calls met
    for (int i = 0; i < kRun / 2; ++i) {
      addRow(a, 5000 + i);
      told.push_back(code4errorCode(mine, 0));
    }
    ASSERT_GT(fs::file_size(table(folder) + ".j"), 100000u) << "nothing was written ahead";
    TableHandle b = d4open(ctx, table(folder).c_str());
    ASSERT_NE(b, nullptr) << code4errorText(ctx);
    if (c.failing) {
      gFailing = c.failing;
      gFailures = std::strcmp(c.failing, "log sync") == 0 ? 100 : 1;  // every flush of its commit fails
      code4testIoHook(c.cutFails ? +[](const char *what) {
        if (std::strcmp(what, "log cut") == 0) return EIO;
        return std::strcmp(what, gFailing) == 0 && gFailures-- > 0 ? EIO : 0;
      }
                                 : +[](const char *what) {
                                     return std::strcmp(what, gFailing) == 0 && gFailures-- > 0 ? EIO : 0;
                                   });
      addRow(b, 900);
      EXPECT_EQ(d4unlock(b), r4write);
      code4testIoHook(nullptr);
      code4errorCode(ctx, 0);
    } else {
      if (c.commits) addRow(b, 900);
      EXPECT_EQ(d4unlock(b), 0) << code4errorText(ctx);
      if (c.commits) code4testIoHook([](const char *what) { return std::strcmp(what, "write lock") == 0 ? ENOLCK : 0; });
    }
    for (int i = kRun / 2; i < kRun; ++i) {
      addRow(a, 5000 + i);
      told.push_back(code4errorCode(mine, 0));
    }
    code4testIoHook(nullptr);
    int last = d4unlock(a);
    told.back() = told.back() ? told.back() : last;
    code4errorCode(mine, 0);
    std::set<int> acknowledged;
    // A row counts when neither its calls nor any later call of the run it
    // went with failed: the run's rows share a commit until it ends.
    for (int i = kRun - 1, fate = 0; i >= 0; --i) {
      if (told[size_t(i)]) fate = told[size_t(i)];
      if (!fate) acknowledged.insert(5000 + i);
    }
    if (!c.failing && c.commits) acknowledged.insert(900);
    auto idsOf = [](TableHandle t) {
      std::set<int> ids;
      d4tagSelect(t, nullptr);
      for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
        if (f4long(d4field(t, "ID")) >= 900) ids.insert(int(f4long(d4field(t, "ID"))));
      }
      return ids;
    };
    EXPECT_TRUE(idsOf(a) == acknowledged) << "the run's own handle";
    EXPECT_TRUE(idsOf(b) == acknowledged) << "the other handle: " << idsOf(b).size() << " rows of "
                                          << acknowledged.size() << " acknowledged";
    EXPECT_EQ(d4close(a), 0) << code4errorText(mine);
    code4initUndoP(mine);
    EXPECT_EQ(d4close(b), 0) << code4errorText(ctx);
    TableHandle t = d4open(ctx, table(folder).c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_TRUE(idsOf(t) == acknowledged) << "opened afterwards: " << idsOf(t).size() << " rows of "
                                          << acknowledged.size() << " acknowledged";
    if (!c.failing && !c.commits) {
      EXPECT_EQ(acknowledged.size(), size_t(kRun)) << "a commit of nothing refused the run";
    }
    expectSound(t);
    d4close(t);
  }
}

// A run written ahead whose last record was written but could not be
// flushed is refused; the program enters a run of the same shape again and
// dies before its end. The next open holds neither run, nor a mix of them.
TEST_F(Concurrency, ARefusedRunNeverEndsARunWrittenAfterIt) {
  std::string folder = dir + "t/";
  build(folder, 10);
  d4close(d4open(ctx, table(folder).c_str()));
  auto before = readFile(table(folder) + ".dbf") + readFile(table(folder) + ".cdx") + readFile(table(folder) + ".fpt");
  static int gFlushes;
  int rc = inChild([&] {
    EngineContext c = code4initP();
    code4cacheBudget(c, 64);  // spills every few dozen rows
    TableHandle t = d4open(c, table(folder).c_str());
    if (!t) return 2;
    // Rows of the same widths: the second run's pieces lie where the first's did.
    for (int i = 0; i < 2000; ++i) addRow(t, 10000 + i);
    gFlushes = 1;
    code4testIoHook([](const char *what) { return std::strcmp(what, "log sync") == 0 && gFlushes-- > 0 ? EIO : 0; });
    if (d4unlock(t) != r4write) return 3;
    code4testIoHook(nullptr);
    code4errorCode(c, 0);
    for (int i = 0; i < 2000; ++i) addRow(t, 10000 + 101 * 150 + i);
    return 0;  // killed before the second run ends
  });
  ASSERT_EQ(rc, 0);
  TableHandle t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(d4recCountDo(t), 10);
  expectSound(t);
  d4close(t);
  EXPECT_TRUE(readFile(table(folder) + ".dbf") + readFile(table(folder) + ".cdx") +
                  readFile(table(folder) + ".fpt") ==
              before)
      << "the files changed";
}

// A write lock that cannot be taken, or a page that cannot be read while a
// commit gathers what it changes (a memo's new blocks, the row itself),
// refuses the commit with an error: nothing of it is written, and the same
// handle commits once the fault is gone.
TEST_F(Concurrency, AFailedLockOrReadRefusesTheCommit) {
  std::string pristine = dir + "pristine/", folder = dir + "t/";
  build(pristine, 200);
  static const char *gFailing;
  static int gError;
  struct Case {
    const char *failing;
    int error;
    bool memo;  // the change is a new memo (its blocks go at the memo file's end), else a field
    const char *says;
  } cases[] = {{"write lock", ENOLCK, false, "write lock"},
               {"file read", EIO, true, "cannot read"},  // the memo file's last page
               {"file read", EIO, false, "could not be read"}};  // the row
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.memo ? ", a memo" : ", a field"));
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    TableHandle t = d4open(ctx, table(folder).c_str());
    ASSERT_NE(t, nullptr);
    d4tagSelect(t, d4tag(t, "ID"));
    ASSERT_EQ(d4seekDouble(t, 7), 0);
    std::string note = trimmed(f4memoStr(d4field(t, "NOTE")));
    ASSERT_EQ(d4seekDouble(t, 150), 0);  // a row on another page, read when first needed
    if (c.memo) f4str(d4field(t, "NAME"));  // the row is read now; the memo file's last page is not
    gFailing = c.failing;
    gError = c.error;
    code4testIoHook([](const char *what) { return std::strcmp(what, gFailing) == 0 ? gError : 0; });
    if (c.memo)
      f4memoAssign(d4field(t, "NOTE"), std::string(5000, 'z').c_str());
    else
      f4assign(d4field(t, "NAME"), "changed");
    EXPECT_EQ(d4unlock(t), r4write);
    EXPECT_NE(std::string(code4errorText(ctx)).find(c.says), std::string::npos) << code4errorText(ctx);
    EXPECT_EQ(code4errorCode(ctx, 0), r4write);
    code4testIoHook(nullptr);
    d4close(t);
    // Nothing of it was written; the row and its neighbour are whole.
    t = d4open(ctx, table(folder).c_str());
    ASSERT_NE(t, nullptr);
    d4tagSelect(t, d4tag(t, "ID"));
    ASSERT_EQ(d4seekDouble(t, 150), 0);
    EXPECT_EQ(trimmed(f4str(d4field(t, "NAME"))), "name" + std::to_string(150 * 37 % 101));
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "NOTE"))), std::string(150 % 150, 'n'));
    ASSERT_EQ(d4seekDouble(t, 7), 0);
    EXPECT_EQ(trimmed(f4memoStr(d4field(t, "NOTE"))), note);
    // Once the fault is gone the change commits.
    ASSERT_EQ(d4seekDouble(t, 150), 0);
    f4memoAssign(d4field(t, "NOTE"), "later");
    EXPECT_EQ(d4unlock(t), 0) << code4errorText(ctx);
    expectSound(t);
    d4close(t);
  }
}

// Two programs change one row: the one that commits second gets
// r4changed, its change is not written over the other's, and after
// reading the row again its retry commits. A full disk still gives
// r4write.
TEST_F(Concurrency, TwoProgramsChangingOneRowGetTheCodeForIt) {
  std::string folder = dir + "t/";
  build(folder, 20);
  TableHandle t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr);
  d4tagSelect(t, d4tag(t, "ID"));
  ASSERT_EQ(d4seekDouble(t, 9), 0);
  f4assign(d4field(t, "NAME"), "by this program");
  int rc = inChild([&] {
    EngineContext c = code4initP();
    TableHandle other = d4open(c, table(folder).c_str());
    if (!other) return 2;
    d4tagSelect(other, d4tag(other, "ID"));
    if (d4seekDouble(other, 9) != 0) return 3;
    f4assign(d4field(other, "NAME"), "by the other");
    return d4unlock(other) == 0 ? 0 : 4;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(d4unlock(t), r4changed);
  EXPECT_EQ(code4errorCode(ctx, 0), r4changed);
  ASSERT_EQ(d4seekDouble(t, 9), 0);
  EXPECT_EQ(trimmed(f4str(d4field(t, "NAME"))), "by the other");
  f4assign(d4field(t, "NAME"), "by this program");
  EXPECT_EQ(d4unlock(t), 0) << code4errorText(ctx);
  // A full disk is another matter.
  code4testIoHook([](const char *what) { return std::strcmp(what, "log write") == 0 ? ENOSPC : 0; });
  f4assign(d4field(t, "NAME"), "no room");
  EXPECT_EQ(d4unlock(t), r4write);
  EXPECT_EQ(code4errorCode(ctx, 0), r4write);
  code4testIoHook(nullptr);
  ASSERT_EQ(d4seekDouble(t, 9), 0);
  EXPECT_EQ(trimmed(f4str(d4field(t, "NAME"))), "by this program");
  d4close(t);
}

// The engine's own fold-in of a program's last commit (a quarter of a
// second after the one before) and the program's calls take turns on the
// context: passes over the rows go on while it folds, and a close or the
// context's release comes at every moment around it.
TEST_F(Concurrency, TheTimedFoldInAndTheProgramsCallsTakeTurns) {
  std::string folder = dir + "t/";
  build(folder, 10);
  size_t rows = 10;
  for (int pause = 0; pause <= 320; pause += 20) {
    SCOPED_TRACE("after " + std::to_string(pause) + " ms");
    EngineContext c = code4initP();
    TableHandle t = d4open(c, table(folder).c_str());
    ASSERT_NE(t, nullptr) << code4errorText(c);
    for (int commit = 0; commit < 2; ++commit) {  // the first in the files at once, the second left to the timer
      addRow(t, int(++rows));
      ASSERT_EQ(d4unlock(t), 0);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause);
    if (pause % 40 == 0) {
      while (std::chrono::steady_clock::now() < until) ASSERT_EQ(order(t, "ID", "ID").size(), rows);
    } else {
      std::this_thread::sleep_until(until);
    }
    if (pause % 60 != 0) {
      EXPECT_EQ(d4close(t), 0);
    }
    EXPECT_EQ(code4initUndoP(c), 0);
  }
  TableHandle t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(order(t, "ID", "ID").size(), rows);
  expectSound(t);
  d4close(t);
}

// A pass that deletes rows as it goes, by the table's only handle, after a
// commit large enough to start the log afresh: its changes go to the log
// together (a few commits, not one per row), the step that ends the pass
// commits them (another program sees them all without an unlock), and a
// second pass while another program has the table open commits row by row
// again, each row seen by that program at once.
TEST_F(Concurrency, APassCommitsItsChangesTogetherWhileItsHandleIsAlone) {
  std::string folder = dir + "t/";
  fs::create_directories(folder);
  TableHandle t = d4create(ctx, table(folder).c_str(), kFields, kTags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  for (int i = 1; i <= 8000; ++i) addRow(t, i);
  ASSERT_EQ(d4unlock(t), 0);
  static int locks;
  locks = 0;
  code4testIoHook([](const char *what) {
    if (std::strcmp(what, "write lock") == 0) ++locks;
    return 0;
  });
  d4tagSelect(t, nullptr);
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
    if (d4recNo(t) % 10 == 0) {
      ASSERT_EQ(d4delete(t), 0);
    }
  }
  code4testIoHook(nullptr);
  EXPECT_LT(locks, 40) << "800 rows deleted";
  auto visible = [&](int expected) {
    return inChild([&] {
      EngineContext c = code4initP();
      TableHandle other = d4open(c, table(folder).c_str());
      if (!other) return 2;
      d4tagSelect(other, d4tag(other, "ID"));
      int n = 0;
      for (int rc = d4top(other); rc == 0; rc = d4skip(other, 1)) ++n;
      return n == expected ? 0 : 3;
    });
  };
  EXPECT_EQ(visible(7200), 0);
  expectSound(t);

  // Another program keeps the table open and watches each row go.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(toChild[1]);
    EngineContext c = code4initP();
    TableHandle other = d4open(c, table(folder).c_str());
    char go = other ? 1 : 0;
    if (write(toParent[1], &go, 1) != 1 || !other) _exit(2);
    d4tagSelect(other, d4tag(other, "ID"));
    int gone = 0;
    while (read(toChild[0], &gone, sizeof gone) == sizeof gone) {
      // The rows the parent deleted and stepped off are gone from the tag.
      int n = 0;
      for (int rc = d4top(other); rc == 0; rc = d4skip(other, 1)) ++n;
      char seen = n == 7200 - gone ? 1 : 0;
      if (write(toParent[1], &seen, 1) != 1) _exit(3);
    }
    _exit(0);
  }
  char go = 0;
  ASSERT_EQ(read(toParent[0], &go, 1), 1);
  ASSERT_EQ(go, 1);
  int deleted = 0;
  for (int rc = d4top(t); rc == 0 && deleted < 5;) {
    int recno = d4recNo(t);
    bool del = recno % 10 == 5;
    if (del) {
      ASSERT_EQ(d4delete(t), 0);
    }
    rc = d4skip(t, 1);
    if (!del) continue;
    ++deleted;
    char seen = 0;
    ASSERT_EQ(write(toChild[1], &deleted, sizeof deleted), ssize_t(sizeof deleted));
    ASSERT_EQ(read(toParent[0], &seen, 1), 1);
    EXPECT_EQ(seen, 1) << "record " << recno << " deleted and left";
  }
  close(toChild[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(toChild[0]);
  close(toParent[0]);
  close(toParent[1]);
  d4close(t);
}

// What the engine's timer commits for a program gone quiet (the rows a pass
// left, or a run of appends) is committed once and right, and the row the
// program stands on keeps its changes for when it goes on: another program
// sees the rows left meanwhile, and the end state is every change, with
// sound tags. A commit the timer could not make is told by the next call,
// and leaves nothing of itself.
TEST_F(Concurrency, WhatAQuietProgramHeldBackIsCommittedAndItGoesOn) {
  std::string folder = dir + "t/";
  build(folder, 60);
  auto seenByAnother = [&](const std::string &name) {
    return inChild([&] {
      EngineContext c = code4initP();
      TableHandle other = d4open(c, table(folder).c_str());
      if (!other) return 100;
      int n = 0;
      d4tagSelect(other, d4tag(other, "ID"));
      for (int rc = d4top(other); rc == 0; rc = d4skip(other, 1))
        if (trimmed(f4str(d4field(other, "NAME"))) == name) ++n;
      n += (d4recCountDo(other) - 60) * 10;  // renamed rows, and ten for each row appended
      code4initUndoP(c);
      return n;
    });
  };
  auto quiet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
  TableHandle t = d4open(ctx, table(folder).c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  d4tagSelect(t, d4tag(t, "ID"));
  FieldHandle name = d4field(t, "NAME"), sum = d4field(t, "SUM");

  // A pass renames rows 1-6 and stands on row 7, its NAME changed.
  ASSERT_EQ(d4top(t), 0);
  for (int i = 1; i <= 7; ++i) {
    ASSERT_EQ(f4assign(name, "quiet"), 0);
    if (i < 7) {
      ASSERT_EQ(d4skip(t, 1), 0);
    }
  }
  quiet();
  EXPECT_EQ(seenByAnother("quiet"), 6) << "the rows left, not the current one";
  ASSERT_EQ(f4assignLong(sum, 99), 0);
  EXPECT_EQ(trimmed(f4str(name)), "quiet");
  ASSERT_EQ(d4skip(t, 1), 0);
  ASSERT_EQ(d4unlock(t), 0);
  EXPECT_EQ(seenByAnother("quiet"), 7);
  ASSERT_EQ(d4seekDouble(t, 7), 0);
  EXPECT_EQ(trimmed(f4str(name)), "quiet");
  EXPECT_EQ(f4long(sum), 99);

  // A run of three appends, the third current.
  for (int id = 61; id <= 63; ++id) addRow(t, id);
  quiet();
  EXPECT_EQ(seenByAnother(""), 20) << "the two rows left";
  ASSERT_EQ(f4assign(name, "third"), 0);
  addRow(t, 64);
  ASSERT_EQ(d4unlock(t), 0);
  EXPECT_EQ(seenByAnother("third"), 41);
  ASSERT_EQ(d4seekDouble(t, 63), 0);
  EXPECT_EQ(trimmed(f4str(name)), "third");
  EXPECT_EQ(order(t, "NAME", "NAME").size(), 64u);
  expectSound(t);

  // The log takes no record when the timer commits what a pass left.
  d4tagSelect(t, d4tag(t, "ID"));
  ASSERT_EQ(d4top(t), 0);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(f4assign(name, "lost"), 0);
    ASSERT_EQ(d4skip(t, 1), 0);
  }
  code4testIoHook([](const char *what) { return std::strcmp(what, "log write") == 0 ? ENOSPC : 0; });
  quiet();
  code4testIoHook(nullptr);
  EXPECT_EQ(d4skip(t, 1), r4write);
  EXPECT_EQ(code4errorCode(ctx, 0), r4write);
  EXPECT_EQ(seenByAnother("lost"), 40);
  // The handle works again, on the state before the failed commit.
  ASSERT_EQ(d4seekDouble(t, 2), 0);
  EXPECT_EQ(trimmed(f4str(name)), "quiet");
  ASSERT_EQ(f4assign(name, "again"), 0);
  ASSERT_EQ(d4close(t), 0);
  EXPECT_EQ(seenByAnother("again"), 41);
}

}  // namespace
