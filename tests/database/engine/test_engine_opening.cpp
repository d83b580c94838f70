// Opening a table where other programs are at work on it, and on a disk
// with no room left: an open sees one whole committed state however the
// other program's commits and fold-ins fall around it, and a full disk is
// an error the program is told, never a signal that ends it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "EngineTestSupport.h"
#include "FileSystemTesting.h"

using namespace enginetest;
namespace fs = std::filesystem;
using kestrel::test::MemoryDisk;

namespace {

const FieldInfo *const kFields = kNoteTableFields;
const TagInfo *const kTags = kNoteTableTags;

// Each row says which version of itself it is in its name and in its memo,
// so a reader tells a whole row from one mixed of two commits.
std::string nameOf(int id, int version) { return "n" + std::to_string(id) + "v" + std::to_string(version); }
std::string memoOf(int id, int version) {
  return "m" + std::to_string(id) + "v" + std::to_string(version) + std::string(size_t((id * 7 + version) % 180), 'x');
}

void writeRow(TableHandle t, int id, int version) {
  f4assignLong(d4field(t, "ID"), id);
  f4assign(d4field(t, "NAME"), nameOf(id, version).c_str());
  f4assignLong(d4field(t, "SUM"), version % 10);
  f4memoAssign(d4field(t, "NOTE"), memoOf(id, version).c_str());
}

void appendRow(TableHandle t, int id, int version) {
  d4appendBlank(t);
  writeRow(t, id, version);
}

// Whether the current row is whole; `why` says how it is not.
bool wholeRow(TableHandle t, std::string &why) {
  int n = int(f4long(d4field(t, "ID")));
  std::string shown = trimmed(f4str(d4field(t, "NAME")));
  std::string prefix = "n" + std::to_string(n) + "v";
  if (shown.rfind(prefix, 0) != 0) {
    why = "record " + std::to_string(d4recNo(t)) + ": ID " + std::to_string(n) + " with NAME \"" + shown + "\"";
    return false;
  }
  FieldHandle note = d4field(t, "NOTE");
  std::string memo(f4memoStr(note), size_t(f4memoLen(note)));
  if (memo != memoOf(n, std::atoi(shown.c_str() + prefix.size()))) {
    why = "record " + std::to_string(d4recNo(t)) + ": NAME \"" + shown + "\" with the memo \"" + memo.substr(0, 20) +
          "\"";
    return false;
  }
  return true;
}

// Every row whole, in record order and in the order of the ID tag, which
// holds each row once in order (a commit made between the two passes may
// add rows to the second); the rows of the first pass, or -1 (with `why`)
// at the first fault.
int wholeRows(TableHandle t, std::string &why) {
  int rows = 0, inTag = 0;
  d4tagSelect(t, nullptr);
  int rc = d4top(t);
  for (; rc == 0; rc = d4skip(t, 1), ++rows)
    if (!wholeRow(t, why)) return -1;
  if (rc != r4eof) {
    why = "record order ended with " + std::to_string(rc);
    return -1;
  }
  d4tagSelect(t, d4tag(t, "ID"));
  long last = -1;
  for (rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++inTag) {
    long n = f4long(d4field(t, "ID"));
    if (n <= last) {
      why = "tag ID out of order at record " + std::to_string(d4recNo(t));
      return -1;
    }
    if (!wholeRow(t, why)) return -1;
    last = n;
  }
  if (rc != r4eof || inTag < rows) {
    why = "tag ID holds " + std::to_string(inTag) + " of " + std::to_string(rows) + " rows (it ended with " +
          std::to_string(rc) + ")";
    return -1;
  }
  return rows;
}

class Opening : public EngineCase {
 protected:
  std::string table() { return dir + "t"; }

  void build(int rows) {
    TableHandle t = d4create(ctx, table().c_str(), kFields, kTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    for (int i = 1; i <= rows; ++i) appendRow(t, i, 0);
    ASSERT_EQ(d4close(t), 0);
  }
};

// Another program's whole run (open, commit, close: its close folds the
// log in and removes it) is let go at the open's first read of a page:
// the open shows the table before that run or after it, each whole, and
// the run once it is over.
struct BesideCase {
  const char *what;
  int appended;
  bool rewritten;
};

int gToOther = -1, gFromOther = -1;
bool gOtherRan = false;

TEST_F(Opening, AnOpenSeesAnotherProgramsCommitMadeWhileItLooksWhole) {
  const BesideCase cases[] = {{"5 rows appended", 5, false},
                              {"300 rows appended", 300, false},
                              {"every row rewritten", 0, true}};
  for (const BesideCase &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    build(30);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      char b;
      if (read(go[0], &b, 1) != 1) _exit(2);
      EngineContext oc = code4initP();
      TableHandle o = d4open(oc, table().c_str());
      if (!o) _exit(3);
      for (int i = 1; i <= c.appended; ++i) appendRow(o, 30 + i, 0);
      if (c.rewritten)
        for (int rc = d4top(o); rc == 0; rc = d4skip(o, 1)) writeRow(o, int(f4long(d4field(o, "ID"))), 1);
      int rc = d4close(o);
      code4initUndoP(oc);
      _exit(rc == 0 && write(done[1], "k", 1) == 1 ? 0 : 4);
    }
    gToOther = go[1];
    gFromOther = done[0];
    gOtherRan = false;
    // The other program goes at the open's first read of a page, and is
    // given a second: where the open already holds what keeps the files
    // still, the other program's open waits for it, and its commits come
    // after this open.
    code4testIoHook([](const char *what) {
      if (!gOtherRan && std::strcmp(what, "file read") == 0) {
        gOtherRan = true;
        if (write(gToOther, "g", 1) != 1) return EIO;
        pollfd p{gFromOther, POLLIN, 0};
        poll(&p, 1, 1000);
      }
      return 0;
    });
    TableHandle t = d4open(ctx, table().c_str());
    code4testIoHook(nullptr);
    ASSERT_TRUE(gOtherRan);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    std::string why;
    const int seen = wholeRows(t, why);
    EXPECT_TRUE(seen == 30 || seen == 30 + c.appended) << seen << " rows; " << why;
    int status = 0;
    waitpid(pid, &status, 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
    EXPECT_EQ(wholeRows(t, why), 30 + c.appended) << why;
    d4tagSelect(t, d4tag(t, "ID"));
    ASSERT_EQ(d4seekDouble(t, 17), 0);
    EXPECT_EQ(trimmed(f4str(d4field(t, "NAME"))), nameOf(17, c.rewritten ? 1 : 0));
    expectSound(t);
    d4close(t);
  }
}

// A program that changes rows in passes and appends runs of rows, its
// commits folded in by the engine's timer while it is the table's only
// handle, and another that opens, reads every row and closes, again and
// again: in another process, and in another thread of the same one.
// Every open must succeed and show whole rows in a sound tag.
class Writer {
 public:
  explicit Writer(std::string path) : path_(std::move(path)) {}

  // Works until `stop` says so; 0, or what went wrong. Each round changes
  // a run of rows in a pass (and appends rows until there are 200), then
  // pauses as a program between its user's actions.
  int run(const std::function<bool()> &stop) {
    EngineContext c = code4initP();
    TableHandle t = d4open(c, path_.c_str());
    if (!t) return 2;
    FieldHandle id = d4field(t, "ID");
    int rows = 60;
    for (int round = 1; !stop(); ++round) {
      int first = round * 15 % rows + 1, seen = 0;
      for (int rc = d4go(t, first); rc == 0 && seen < 15; rc = d4skip(t, 1), ++seen)
        writeRow(t, int(f4long(id)), round);
      if (rows < 200)
        for (int i = 0; i < 5; ++i) appendRow(t, ++rows, round);
      if (d4unlock(t) != 0) return 3;
      // Quiet longer now and then: the timer folds the commits in.
      usleep(round % 4 == 0 ? 30 * 1000 : 5 * 1000);
    }
    int rc = d4close(t);
    code4initUndoP(c);
    return rc == 0 ? 0 : 4;
  }

 private:
  std::string path_;
};

TEST_F(Opening, OpensInALoopBesideAWriterAlwaysSeeWholeRows) {
  constexpr int kOpens = 800;
  for (bool thread : {false, true}) {
    SCOPED_TRACE(thread ? "the writer in another thread" : "the writer in another process");
    fs::remove_all(dir);
    fs::create_directories(dir);
    build(60);
    std::atomic<bool> stop{false};
    std::atomic<int> threadResult{-1};
    std::thread inThread;
    pid_t pid = -1;
    int stopPipe[2];
    ASSERT_EQ(pipe(stopPipe), 0);
    if (thread) {
      inThread = std::thread([&] { threadResult = Writer(table()).run([&] { return stop.load(); }); });
    } else {
      std::fflush(nullptr);
      pid = fork();
      if (pid == 0) {
        close(stopPipe[1]);
        int fd = stopPipe[0];
        _exit(Writer(table()).run([fd] {
          pollfd p{fd, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        }));
      }
      close(stopPipe[0]);
    }
    std::string fault;
    int opened = 0, last = 0;
    for (; opened < kOpens && fault.empty(); ++opened) {
      EngineContext c = code4initP();
      TableHandle t = d4open(c, table().c_str());
      if (!t) {
        fault = std::string("open ") + std::to_string(opened) + " failed: " + code4errorText(c);
      } else {
        std::string why;
        int rows = wholeRows(t, why);
        if (rows < 0)
          fault = "open " + std::to_string(opened) + ": " + why;
        else if (rows < last)
          fault = "open " + std::to_string(opened) + " shows " + std::to_string(rows) + " rows after " +
                  std::to_string(last);
        else
          last = rows;
        if (fault.empty() && opened % 100 == 0)
          if (const char *report = d4check(t)) fault = report;
        d4close(t);
      }
      code4initUndoP(c);
      // A moment with the table closed, as programs leave it between uses:
      // the writer, alone then, folds its commits in. (Opened back to back
      // the table would never be the writer's alone, and its log would
      // only grow.)
      usleep(useconds_t(opened % 10 + 1) * 1000);
    }
    if (thread) {
      stop = true;
      inThread.join();
      EXPECT_EQ(threadResult.load(), 0);
    } else {
      close(stopPipe[1]);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer ended with " << status;
    }
    EXPECT_EQ(fault, "");
    TableHandle t = d4open(ctx, table().c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    std::string why;
    EXPECT_GE(wholeRows(t, why), last) << why;
    expectSound(t);
    d4close(t);
  }
}

// A context that opens tables for reading only, as an install reads its
// disc: nothing is written beside the table, also where it could be (no
// log made and removed), every change is refused, and no table is made;
// a program committing meanwhile is seen through its log.
TEST_F(Opening, AContextForReadingOnlyWritesNothing) {
  build(10);
  fs::file_time_type folderTime = fs::last_write_time(dir);
  EngineContext c = code4initP();
  EXPECT_EQ(code4readOnly(c, 1), 0);
  TableHandle t = d4open(c, table().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(c);
  EXPECT_FALSE(fs::exists(dir + "t.j"));
  std::string why;
  EXPECT_EQ(wholeRows(t, why), 10) << why;
  ASSERT_EQ(d4top(t), 0);
  f4assign(d4field(t, "NAME"), "changed");
  EXPECT_EQ(d4unlock(t), r4write);
  EXPECT_EQ(d4appendBlank(t), r4write);
  EXPECT_EQ(d4create(c, (dir + "other").c_str(), kFields, kTags), nullptr);
  EXPECT_EQ(code4errorCode(c, 0), r4noCreate);
  EXPECT_FALSE(fs::exists(dir + "other.dbf"));
  EXPECT_EQ(fs::last_write_time(dir), folderTime);

  TableHandle writer = d4open(ctx, table().c_str());
  ASSERT_NE(writer, nullptr);
  appendRow(writer, 11, 0);
  ASSERT_EQ(d4unlock(writer), 0);
  TableHandle again = d4open(c, table().c_str());
  ASSERT_NE(again, nullptr) << code4errorText(c);
  EXPECT_EQ(wholeRows(again, why), 11) << why;
  d4close(again);
  d4close(writer);
  d4close(t);
  code4initUndoP(c);
  t = d4open(ctx, table().c_str());
  EXPECT_EQ(wholeRows(t, why), 11) << why;
  d4close(t);
}

// ---------------------------------------------------------------------------
// A disk with no room left

class FullDisk : public Opening {
 protected:
  void SetUp() override {
    Opening::SetUp();
    base_ = dir;
    disk_ = std::make_unique<MemoryDisk>(base_ + "disk", "size=1m");
    if (!disk_->mounted) GTEST_SKIP() << "cannot mount a file system here (" << disk_->why << ")";
    dir = disk_->at + "/";
  }
  void TearDown() override {
    if (ctx) code4initUndoP(ctx);
    ctx = nullptr;
    disk_.reset();
    dir = base_;
    Opening::TearDown();
  }

  // Takes every byte the disk has left.
  void fill() {
    FILE *f = std::fopen((dir + "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  void makeRoom() { fs::remove(dir + "filler"); }

  std::string base_;
  std::unique_ptr<MemoryDisk> disk_;
};

// Runs `body` in a child; what it returned, or "killed by signal N".
std::string outcome(const std::function<int()> &body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(WEXITSTATUS(status));
}

// The table's log cannot be made: the table opens for reading, twice at
// once, and a commit is refused; nothing of the log is left.
TEST_F(FullDisk, AnOpenOnAFullDiskReadsTheTableAndACommitIsRefused) {
  build(30);
  fill();
  EXPECT_EQ(outcome([&] {
              EngineContext c1 = code4initP(), c2 = code4initP();
              TableHandle first = d4open(c1, table().c_str()), second = d4open(c2, table().c_str());
              if (!first || !second) return 2;
              std::string why;
              if (wholeRows(first, why) != 30 || wholeRows(second, why) != 30) return 3;
              d4tagSelect(second, d4tag(second, "ID"));
              if (d4seekDouble(second, 12) != 0) return 4;
              appendRow(second, 31, 0);
              if (d4unlock(second) != r4write) return 5;
              d4close(second);
              d4close(first);
              code4initUndoP(c2);
              code4initUndoP(c1);
              return fs::exists(dir + "t.j") ? 6 : 0;
            }),
            "status 0");
  makeRoom();
  TableHandle t = d4open(ctx, table().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  std::string why;
  EXPECT_EQ(wholeRows(t, why), 30) << why;
  appendRow(t, 31, 0);
  EXPECT_EQ(d4unlock(t), 0) << "room again: the table takes commits";
  d4close(t);
}

// A program has the table open while the disk fills: another opens beside
// it, and the first one's commits grow the log until the disk takes no
// more. Each commit told as made is there after a reopen; none more.
TEST_F(FullDisk, OpensAndCommitsBesideAnotherHandleMeetAFullDiskAsAnError) {
  build(30);
  int counted[2];
  ASSERT_EQ(pipe(counted), 0);
  EXPECT_EQ(outcome([&] {
              EngineContext c1 = code4initP(), c2 = code4initP();
              TableHandle first = d4open(c1, table().c_str());
              if (!first) return 2;
              fill();
              TableHandle second = d4open(c2, table().c_str());
              std::string why;
              if (!second || wholeRows(second, why) != 30) return 3;
              int rc = 0, made = 0;
              for (; made < 2000; ++made) {
                appendRow(first, 100 + made, 0);
                if ((rc = d4unlock(first)) != 0) break;
              }
              if (rc != r4write || write(counted[1], &made, sizeof made) != sizeof made) return 4;
              if (wholeRows(second, why) != 30 + made) return 5;
              d4close(second);
              d4close(first);
              code4initUndoP(c2);
              code4initUndoP(c1);
              return 0;
            }),
            "status 0");
  int made = -1;
  ASSERT_EQ(read(counted[0], &made, sizeof made), ssize_t(sizeof made));
  close(counted[0]);
  close(counted[1]);
  makeRoom();
  TableHandle t = d4open(ctx, table().c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  std::string why;
  EXPECT_EQ(wholeRows(t, why), 30 + made) << why;
  expectSound(t);
  d4close(t);
}

}  // namespace
