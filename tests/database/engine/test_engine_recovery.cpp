// Checkpoints that a crash or a full disk interrupts, and logs damaged on
// disk. A program is killed, or meets a full disk, at every I/O call of a
// checkpoint: at the fold-in after its commits and at close, at the open
// after a crash, and past the log's size limit; alone, and with another
// program waiting to open the table meanwhile. Each time the table opens
// afterwards at its last committed state and d4check passes, and the
// independent readers read the files the checkpoint left without an error.
// The same for the fold-in its engine makes on its own once the program has
// gone quiet, killed or on a full disk there.
// A log record with one byte changed in any part, or cut anywhere, never
// counts, on every path that takes records in. A handle whose log a failed
// write and its failed clean-up left in doubt mends it at its next commit
// or its close once the disk takes writes again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "PeerSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

const FieldInfo *const kFields = kNoteTableFields;
const TagInfo *const kTags = kNoteTableTags;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 3;  // the sanitizer build visits every third call
#else
constexpr int kStride = 1;
#endif

void addRow(TableHandle t, int id, size_t memo) {
  d4appendBlank(t);
  f4assignLong(d4field(t, "ID"), id);
  f4assign(d4field(t, "NAME"), ("name" + std::to_string(id * 37 % 101)).c_str());
  f4assignLong(d4field(t, "SUM"), id % 7);
  std::string note(memo, char('a' + id % 26));
  f4memoAssignN(d4field(t, "NOTE"), note.data(), uint32_t(note.size()));
}

// The commits the programs below make, each one commit of the engine
// (changed rows commit when the row moves, so each changes one row or
// appends a run): appends (memos of every size around a block's, one
// ending exactly on it), a key and memo changed, a memo grown, a delete,
// and one commit of more than the log's size limit. True when every call
// of it succeeded (an append that commits the row before it may fail too).
bool commitNumber(EngineContext c, TableHandle t, int n) {
  code4errorCode(c, 0);
  d4tagSelect(t, d4tag(t, "ID"));
  switch (n) {
    case 1:
      for (int i = 0; i < 10; ++i) addRow(t, 1000 + i, i == 3 ? 56 : size_t(i * 397 % 2500));
      break;
    case 2:
      if (d4seekDouble(t, 10) == 0) {
        f4assign(d4field(t, "NAME"), "changed");
        f4memoAssign(d4field(t, "NOTE"), std::string(1700, 'c').c_str());
      }
      break;
    case 8:
      if (d4seekDouble(t, 7) == 0) d4delete(t);
      break;
    case 3:
      for (int i = 0; i < 3; ++i) addRow(t, 2000 + i, 100000);
      break;
    case 4:  // one row's key and memo: one record, whatever else has the table open
      if (d4seekDouble(t, 5) == 0) {
        f4assignLong(d4field(t, "ID"), 4005);
        f4memoAssign(d4field(t, "NOTE"), std::string(900, 'r').c_str());
      }
      break;
    default:
      addRow(t, 3000 + n, 10);
  }
  return d4unlock(t) == 0 && code4errorCode(c, 0) == 0;
}

// Every record in record order, as the engine reads it.
std::vector<std::string> rowsOf(TableHandle t) {
  std::vector<std::string> out;
  d4tagSelect(t, nullptr);
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
    out.push_back(std::to_string(d4deleted(t)) + "|" + trimmed(f4str(d4field(t, "ID"))) + "|" +
                  trimmed(f4str(d4field(t, "NAME"))) + "|" + trimmed(f4str(d4field(t, "SUM"))) + "|" +
                  std::string(f4memoStr(d4field(t, "NOTE")), f4memoLen(d4field(t, "NOTE"))));
  return out;
}

// The fault a program meets: at checkpoint call `at` it is killed
// (`with` 0), or the disk is full from that call on (`with` ENOSPC).
// Commits' own writes and reads are not counted (other tests kill those).
struct Fault {
  int at = 0, with = 0;
  int calls = 0;
  bool afterReset = false, full = false;
  int tellFd = -1, goFd = -1;  // the program waiting to open: told, then go
} gFault;

int faultHook(const char *what) {
  bool passes = std::strcmp(what, "file read") == 0 || std::strcmp(what, "write lock") == 0;
  if (gFault.full) return passes ? 0 : gFault.with;
  bool checkpoint = (!passes && std::strncmp(what, "file ", 5) == 0) || std::strcmp(what, "log reset") == 0 ||
                    (gFault.afterReset && std::strcmp(what, "log sync") == 0);
  gFault.afterReset = std::strcmp(what, "log reset") == 0;
  if (!checkpoint || ++gFault.calls != gFault.at) return 0;
  if (gFault.tellFd >= 0) {
    char c = 1;
    if (write(gFault.tellFd, &c, 1) != 1 || read(gFault.goFd, &c, 1) != 1) _exit(3);
    usleep(10000);  // the other program is in its open, waiting for the log's lock
  }
  if (gFault.with == 0) _exit(70);
  gFault.full = true;
  return gFault.with;
}

class Recovery : public EngineCase {
 protected:
  std::string table(const std::string &folder) { return folder + "t"; }

  void build(const std::string &folder, int rows) {
    fs::create_directories(folder);
    TableHandle t = d4create(ctx, table(folder).c_str(), kFields, kTags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    for (int i = 1; i <= rows; ++i) addRow(t, i, size_t(i * 53 % 300));
    ASSERT_EQ(d4close(t), 0);
  }

  std::vector<std::string> rowsAt(const std::string &folder) {
    TableHandle t = d4open(ctx, table(folder).c_str());
    EXPECT_NE(t, nullptr) << code4errorText(ctx);
    if (!t) return {};
    auto rows = rowsOf(t);
    d4close(t);
    return rows;
  }

  // A program's run in a child process: open, `commits` (each acknowledged
  // or not, told through `ackFd`), close. Its exit status.
  static int run(const std::string &path, const std::vector<int> &commits, int ackFd) {
    EngineContext c = code4initP();
    TableHandle t = d4open(c, path.c_str());
    if (!t) return 2;
    for (int n : commits) {
      int msg[2] = {n, commitNumber(c, t, n) ? 1 : 0};
      if (write(ackFd, msg, sizeof msg) != sizeof msg) return 3;
    }
    d4close(t);
    code4initUndoP(c);
    return 0;
  }

  // The states the table may be in: after each prefix of `commits`.
  std::vector<std::vector<std::string>> statesOf(const std::string &pristine, const std::vector<int> &commits) {
    std::string folder = dir + "states/";
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    std::vector<std::vector<std::string>> states{rowsAt(folder)};
    TableHandle t = d4open(ctx, table(folder).c_str());
    for (int n : commits) {
      EXPECT_TRUE(commitNumber(ctx, t, n));
      states.push_back(rowsOf(t));
    }
    d4close(t);
    return states;
  }

  // Runs the program (`commits` on the table in `pristine`, which may hold
  // a log) with a fault at every checkpoint call (every kStride-th) and
  // checks what it leaves: states[i] is the table after i commits. The
  // cases run in worker processes, a few at once, each in its own folder.
  void sweep(const std::string &what, const std::string &pristine, const std::vector<int> &commits,
             const std::vector<std::vector<std::string>> &states) {
    int calls = countCalls(pristine, commits);
    ASSERT_GT(calls, 3) << what;
    struct Case {
      int with;
      bool waiting;
      int at;
    };
    std::vector<Case> cases;
    for (int with : {0, ENOSPC})
      for (bool waiting : {false, true})
        for (int k = 1 + (waiting && kStride > 1 ? 1 : 0); k <= calls; k += kStride) cases.push_back({with, waiting, k});
    std::string peers = dir + "peers-" + std::to_string(peerRuns_++) + "/";
    std::vector<std::string> peerFolders;
    std::map<pid_t, std::pair<size_t, int>> workers;  // pid -> case, result pipe
    auto reap = [&] {
      int status = 0;
      pid_t pid = waitpid(-1, &status, 0);
      auto it = workers.find(pid);
      if (it == workers.end()) return;
      const Case &c = cases[it->second.first];
      std::string report;
      char buf[4096];
      for (ssize_t n; (n = read(it->second.second, buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
      close(it->second.second);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "the worker ended abnormally\n";
      if (!report.empty())
        ADD_FAILURE() << what << (c.with ? ", disk full" : ", killed") << " at checkpoint call " << c.at << " of "
                      << calls << (c.waiting ? ", another program opening" : ", alone") << ":\n"
                      << report;
      workers.erase(it);
    };
    for (size_t i = 0; i < cases.size(); ++i) {
      while (workers.size() >= 8) reap();
      std::string folder = dir + "run" + std::to_string(i) + "/";
      std::string copy = peers + std::to_string(i);
      peerFolders.push_back(copy);
      int result[2];
      ASSERT_EQ(pipe(result), 0);
      fflush(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        close(result[0]);
        std::string report = runCase(pristine, folder, copy, commits, states, cases[i].with, cases[i].waiting, cases[i].at);
        bool sent = write(result[1], report.data(), report.size()) == ssize_t(report.size());
        _exit(sent ? 0 : 1);
      }
      close(result[1]);
      workers[pid] = {i, result[0]};
    }
    while (!workers.empty()) reap();
    expectPeersRead(peerFolders);
  }

  // How many checkpoint calls the program makes.
  int countCalls(const std::string &pristine, const std::vector<int> &commits) {
    std::string folder = dir + "count/";
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    int fds[2];
    if (pipe(fds) != 0) return 0;
    int status = inChild([&] {
      gFault = Fault();
      gFault.at = -1;
      code4testIoHook(faultHook);
      int ack[2];
      if (pipe(ack) != 0) return 4;
      int rc = run(table(folder), commits, ack[1]);
      code4testIoHook(nullptr);
      if (write(fds[1], &gFault.calls, sizeof gFault.calls) != sizeof gFault.calls) return 5;
      return rc;
    });
    close(fds[1]);
    int calls = 0;
    if (read(fds[0], &calls, sizeof calls) != ssize_t(sizeof calls) || status != 0) calls = 0;
    close(fds[0]);
    return calls;
  }

  // One case, in a worker process: the program in `folder` (a copy of
  // `pristine`) meets its fault; then what it left is checked. The files
  // it left are copied to `peerCopy`. The faults found, as text.
  static std::string runCase(const std::string &pristine, const std::string &folder, const std::string &peerCopy,
                             const std::vector<int> &commits, const std::vector<std::vector<std::string>> &states,
                             int with, bool waiting, int at) {
    std::string faults;
    auto fault = [&](const std::string &f) { faults += f + "\n"; };
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    std::string path = folder + "t";
    int ack[2], tell[2], go[2];
    if (pipe(ack) != 0 || pipe(tell) != 0 || pipe(go) != 0) return "no pipes";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(ack[0]);
      close(tell[0]);
      close(go[1]);
      gFault = Fault();
      gFault.at = at;
      gFault.with = with;
      if (waiting) {
        gFault.tellFd = tell[1];
        gFault.goFd = go[0];
      }
      code4testIoHook(faultHook);
      int rc = run(path, commits, ack[1]);
      // A run may make fewer calls than the counted one: whether a commit
      // is folded in at once depends on the time since the last fold-in.
      _exit(rc == 0 && !gFault.full ? 71 : rc);
    }
    close(ack[1]);
    close(tell[1]);
    close(go[0]);
    // The other program opens when told, and waits for the log's lock.
    EngineContext ctx = code4initP();
    TableHandle opened = nullptr;
    std::thread opener;
    char c;
    bool told = waiting && read(tell[0], &c, 1) == 1;
    if (told) {
      opener = std::thread([&] { opened = d4open(ctx, path.c_str()); });
      if (write(go[1], &c, 1) != 1) fault("cannot tell the program to go on");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (opener.joinable()) opener.join();
    close(tell[0]);
    close(go[1]);
    int msg[2];
    size_t acked = 0;
    while (read(ack[0], msg, sizeof msg) == sizeof msg) acked += msg[1] ? 1 : 0;
    close(ack[0]);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != (with ? 0 : 70) && WEXITSTATUS(status) != 71))
      fault("the program ended with status " + std::to_string(status));
    // The commits acknowledged are there, and nothing else: a kill inside
    // a commit may leave that one there too.
    auto expectState = [&](TableHandle t, const char *when) {
      std::vector<std::string> rows = rowsOf(t);
      bool ok = rows == states[acked] || (!with && acked + 1 < states.size() && rows == states[acked + 1]);
      if (!ok)
        fault(std::string(when) + ": " + std::to_string(rows.size()) + " rows, not the state after " +
              std::to_string(acked) + " of the commits");
    };
    // What the files hold now, for the independent readers: copied under
    // the table's write lock, which a fold-in of the handle opened here
    // takes too.
    fs::create_directories(peerCopy);
    int writeLock = ::open((folder + "t.dbf").c_str(), O_RDONLY);
    if (writeLock < 0 || flock(writeLock, LOCK_EX) != 0) fault("cannot take the write lock");
    for (const char *f : {"t.dbf", "t.fpt", "t.cdx"}) fs::copy_file(folder + f, peerCopy + "/" + f);
    if (writeLock >= 0) ::close(writeLock);
    auto check = [&](TableHandle t, const char *when) {
      if (const char *report = d4check(t)) fault(std::string(when) + ": d4check: " + report);
    };
    if (told) {
      if (!opened) return faults + "the program waiting to open failed: " + code4errorText(ctx) + "\n";
      expectState(opened, "the program that waited");
      check(opened, "the program that waited");
      d4close(opened);
    } else {
      TableHandle t = d4open(ctx, path.c_str());
      if (!t) return faults + "the table does not open: " + code4errorText(ctx) + "\n";
      expectState(t, "opened afterwards");
      check(t, "opened afterwards");
      d4close(t);
    }
    if (fs::exists(folder + "t.j")) fault("the log was not folded in at the last close");
    // What the files hold once folded in.
    TableHandle t = d4open(ctx, path.c_str());
    if (!t) return faults + "the table does not open again: " + code4errorText(ctx) + "\n";
    expectState(t, "opened again");
    d4close(t);
    code4initUndoP(ctx);
    fs::remove_all(folder);
    return faults;
  }

  // Both independent readers read every folder's table without an error
  // (four readers at once, each over a share of the folders).
  void expectPeersRead(const std::vector<std::string> &folders) {
    std::vector<std::pair<std::string, FILE *>> readers;
    for (size_t part = 0; part < 2; ++part) {
      std::string args;
      for (size_t i = part; i < folders.size(); i += 2) args += " " + shellQuoted(folders[i]);
      for (const std::string &reader : {std::string(kPython) + " " + shellQuoted(peerScript("read_tables.py")),
                                        std::string(kPerl) + " " + shellQuoted(peerScript("read_tables.pl"))}) {
        std::string command = reader + args + " 2>&1";
        readers.emplace_back(command.substr(0, 200), ::popen(command.c_str(), "r"));
      }
    }
    size_t ok = 0;
    for (auto &[command, pipe] : readers) {
      ASSERT_NE(pipe, nullptr) << command;
      std::string out;
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
      EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out.substr(0, 2000);
      for (const std::string &line : lines(out)) {
        if (line.find(" ok ") != std::string::npos)
          ++ok;
        else
          ADD_FAILURE() << line;
      }
    }
    EXPECT_EQ(ok, 3 * folders.size()) << "dbfread, dbf and XBase, each on every folder";
  }

  int peerRuns_ = 0;
};

TEST_F(Recovery, KilledOrDiskFullInTheFoldInAfterCommitsAndAtClose) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread, dbf'", "python3-dbfread, python3-dbf"));
  std::string pristine = dir + "pristine/";
  build(pristine, 60);
  std::vector<int> commits{1, 4, 2, 8};
  sweep("fold-in after commits and at close", pristine, commits, statesOf(pristine, commits));
}

// The log a program left when it died with another handle open: its
// commits are in the log only, and the next open folds them in.
TEST_F(Recovery, KilledOrDiskFullInTheFoldInAtTheOpenAfterACrash) {
  std::string pristine = dir + "pristine/";
  build(pristine, 60);
  std::vector<int> commits{1, 4, 2, 8};
  auto states = statesOf(pristine, commits);
  int rc = inChild([&] {
    EngineContext c = code4initP();
    TableHandle keep = d4open(c, table(pristine).c_str()), t = d4open(c, table(pristine).c_str());
    if (!keep || !t) return 2;
    for (int n : commits)
      if (!commitNumber(c, t, n)) return 3;
    _exit(0);  // killed: no close, no fold-in
  });
  ASSERT_EQ(rc, 0);
  ASSERT_GT(fs::file_size(pristine + "t.j"), 4096u);
  sweep("fold-in at the open after a crash", pristine, {}, {states.back()});
}

TEST_F(Recovery, KilledOrDiskFullInTheCheckpointPastTheLogsSizeLimit) {
  std::string pristine = dir + "pristine/";
  build(pristine, 40);
  std::vector<int> commits{3, 5};
  sweep("checkpoint past the size limit", pristine, commits, statesOf(pristine, commits));
}

// The fault the fold-in of a program gone quiet meets (the fold-in its
// engine makes without a call of the program's): the program is killed
// there (-1), or the table files' writes fail with that errno value. The
// fold-ins of the program's own calls meet a full disk, so that all of them
// are left to that one.
std::atomic<int> gQuietFault{0};
std::thread::id gProgramThread;

int quietFaultHook(const char *what) {
  int fault = gQuietFault.load();
  if (fault == 0 || std::strncmp(what, "file ", 5) != 0 || std::strcmp(what, "file read") == 0) return 0;
  if (std::this_thread::get_id() == gProgramThread) return ENOSPC;
  if (fault < 0) _exit(70);
  return fault;
}

// A program commits (the first commit reaches the files at once, the others
// are left to the fold-in after them) and goes quiet. Killed in that
// fold-in, or meeting a full disk there, it loses nothing: the files stay
// readable to the independent readers, the table opens at its last commit,
// and with room on the disk again the next fold-in brings the files there.
TEST_F(Recovery, KilledOrDiskFullInTheFoldInOfAProgramGoneQuiet) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread, dbf'", "python3-dbfread, python3-dbf"));
  std::string pristine = dir + "pristine/";
  build(pristine, 20);
  const std::vector<int> commits{1, 4, 9, 10, 11};  // 10 rows, a key and memo changed, 3 rows
  auto states = statesOf(pristine, commits);
  auto readersSee = [&](const std::string &folder, size_t rows, const char *when) {
    std::string out;
    for (auto [reader, script] : {std::pair{kPython, "read_tables.py"}, std::pair{kPerl, "read_tables.pl"}})
      out += runPeer(std::string(reader) + " " + shellQuoted(peerScript(script)) + " " + shellQuoted(folder)).out;
    std::string n = " ok " + std::to_string(rows);
    EXPECT_EQ(lines(out), (std::vector<std::string>{folder + " dbfread" + n, folder + " dbf" + n, folder + n}))
        << when;
  };
  for (int with : {-1, ENOSPC}) {
    SCOPED_TRACE(with < 0 ? "killed" : "disk full");
    std::string folder = dir + (with < 0 ? "killed" : "full");
    fs::copy(pristine, folder);
    int told[2], go[2];
    ASSERT_EQ(pipe(told), 0);
    ASSERT_EQ(pipe(go), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(told[0]);
      close(go[1]);
      EngineContext c = code4initP();
      TableHandle t = d4open(c, table(folder + "/").c_str());
      if (!t) _exit(2);
      gProgramThread = std::this_thread::get_id();
      code4testIoHook(quietFaultHook);
      for (size_t i = 0; i < commits.size(); ++i) {
        if (!commitNumber(c, t, commits[i])) _exit(3);
        if (i == 0) gQuietFault = with;
      }
      char byte = 1;
      if (write(told[1], &byte, 1) != 1) _exit(4);
      if (with > 0) {
        if (read(go[0], &byte, 1) != 1) _exit(4);
        gQuietFault = 0;  // room on the disk again
        if (write(told[1], &byte, 1) != 1) _exit(4);
      }
      std::this_thread::sleep_for(std::chrono::seconds(5));
      _exit(0);  // no fold-in met the fault
    }
    close(told[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(told[0], &byte, 1), 1);
    if (with < 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 70) << "status " << status;
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      readersSee(folder, 30, "the fold-ins failing");  // the first commit only
      ASSERT_EQ(write(go[1], &byte, 1), 1);
      ASSERT_EQ(read(told[0], &byte, 1), 1);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      readersSee(folder, 33, "a second after the disk had room again");
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(told[0]);
    close(go[1]);
    if (with < 0) readersSee(folder, 30, "killed in the fold-in");
    TableHandle t = d4open(ctx, table(folder + "/").c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_TRUE(rowsOf(t) == states.back()) << "opened afterwards";
    expectSound(t);
    d4close(t);
    readersSee(folder, 33, "after the next program's close");
  }
}

// One log record with a byte changed in any part of it, or the log cut
// anywhere in it: on every path that takes records in (the open after a
// crash, a reader catching up, the fold-in at the last close) the table is
// at the state before that record or after it, never at a changed row.
TEST_F(Recovery, ALogRecordDamagedAnywhereNeverCounts) {
  std::string pristine = dir + "pristine/";
  build(pristine, 40);
  const std::vector<int> commits{6, 4, 7};  // records A, B (the one damaged) and C
  auto states = statesOf(pristine, commits);
  // The programs that write the records: another handle keeps them out of
  // the files, in the log only.
  auto writeRecords = [&](const std::string &folder, bool keepOpen) {
    return inChild([&] {
      EngineContext c = code4initP();
      TableHandle keep = keepOpen ? d4open(c, table(folder).c_str()) : nullptr;
      TableHandle t = d4open(c, table(folder).c_str());
      if (!t || (keepOpen && !keep)) return 2;
      for (int n : commits)
        if (!commitNumber(c, t, n)) return 3;
      _exit(0);  // killed: no close
    });
  };
  std::string crashed = dir + "crashed/";
  fs::copy(pristine, crashed);
  ASSERT_EQ(writeRecords(crashed, true), 0);
  const std::string log = readFile(crashed + "t.j");
  // Record layout: a 56-byte head (magic, sector count, generation,
  // sequence number, the three files' sizes, flags), 8 bytes per sector
  // naming it, the sectors' 512 bytes each, the checksum, "KWRE" and 4
  // bytes of padding.
  auto count = [&](size_t at) { return size_t(uint8_t(log[at + 4])) | size_t(uint8_t(log[at + 5])) << 8; };
  auto length = [&](size_t at) { return 56 + count(at) * (8 + 512) + 16; };
  const size_t b = 4096 + length(4096), n = count(b), list = b + 56, data = list + 8 * n, sum = data + 512 * n;
  ASSERT_GT(n, 2u);
  ASSERT_LE(sum + 16 + length(sum + 16), log.size());
  const auto &before = states[1], &whole = states[2], &after = states[3];
  struct Case {
    std::string name;
    size_t at;
    bool cut;  // cut the log at `at`, else change the byte there
    const std::vector<std::string> *state;
  };
  std::vector<Case> cases = {
      {"magic", b + 1, false, &before},
      {"sector count", b + 4, false, &before},
      {"generation", b + 9, false, &before},
      {"sequence number", b + 16, false, &before},
      {"data file's size", b + 25, false, &before},
      {"index file's size", b + 41, false, &before},
      {"flags", b + 48, false, &before},
      {"a sector's number", list + 8 * (n / 2), false, &before},
      {"a sector's file", list + 8 * (n / 2) + 7, false, &before},
      {"a sector's bytes", data + 512 * (n / 2) + 100, false, &before},
      {"the last sector's last byte", sum - 1, false, &before},
      {"checksum", sum + 3, false, &before},
      {"trailer", sum + 9, false, &before},
      {"trailer's padding (not read)", sum + 13, false, &after},
      {"cut in the head", b + 30, true, &before},
      {"cut in the sector list", list + 8 * (n / 2) + 3, true, &before},
      {"cut in the sectors", data + 512 * (n / 2) + 200, true, &before},
      {"cut in the checksum", sum + 4, true, &before},
      {"cut in the trailer", sum + 10, true, &before},
      {"cut at the record's end", sum + 16, true, &whole},
      {"the log's generation", 8, false, &states[0]},
  };
  auto damaged = [&](const Case &c, const std::string &bytes) {
    std::string d = bytes;
    if (c.cut)
      d.resize(c.at);
    else
      d[c.at] = char(d[c.at] ^ 0x1c);
    return d;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The open after a crash, and the files it folded into.
    std::string folder = dir + "open/";
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    writeFile(folder + "t.j", damaged(c, log));
    for (int round = 0; round < 2; ++round) {
      TableHandle t = d4open(ctx, table(folder).c_str());
      ASSERT_NE(t, nullptr) << code4errorText(ctx);
      EXPECT_TRUE(rowsOf(t) == *c.state) << (round ? "reopened" : "opened after the crash");
      expectSound(t);
      d4close(t);
    }
    // A reader that was open before the records were written catches up
    // on the damaged log, then folds it in at its close. (The log's header
    // it has read already.)
    if (c.at < 4096) continue;
    folder = dir + "reader/";
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    TableHandle reader = d4open(ctx, table(folder).c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(writeRecords(folder, false), 0);
    std::string written = readFile(folder + "t.j");
    // The same records in this run's generation: only the places differ.
    ASSERT_GE(written.size(), sum + 16);
    writeFile(folder + "t.j", damaged(c, written));
    EXPECT_TRUE(rowsOf(reader) == *c.state) << "caught up by a reader";
    expectSound(reader);
    d4close(reader);
    TableHandle t = d4open(ctx, table(folder).c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_TRUE(rowsOf(t) == *c.state) << "folded in at the reader's close";
    d4close(t);
  }
}

// A commit whose log write fails and whose clean-up (the cut of what it
// left) fails too leaves the handle's log in doubt. Once the disk takes
// writes again, the same handle's next commit goes on (or its close folds
// the log in), and the failed commit never counts, even when its record
// was written whole and only its flush failed.
int failEveryWrite(const char *what) {
  bool write = (std::strncmp(what, "log ", 4) == 0 || std::strncmp(what, "file ", 5) == 0) &&
               std::strcmp(what, "file read") != 0;
  return write ? ENOSPC : 0;
}
int failFlushAndCut(const char *what) {
  return std::strcmp(what, "log sync") == 0 || std::strcmp(what, "log cut") == 0 ? EIO : 0;
}

TEST_F(Recovery, ALogInDoubtAfterAFailedWriteIsMendedByTheNextCommit) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread, dbf'", "python3-dbfread, python3-dbf"));
  std::string pristine = dir + "pristine/";
  build(pristine, 20);
  struct Case {
    const char *name;
    int (*hook)(const char *);
    bool commitAgain;  // else the handle is closed
  } cases[] = {{"every write fails", failEveryWrite, true},
               {"every write fails", failEveryWrite, false},
               {"the flush and the cut fail", failFlushAndCut, true},
               {"the flush and the cut fail", failFlushAndCut, false}};
  std::vector<std::string> folders;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.commitAgain ? ", then a commit" : ", then the close"));
    std::string folder = dir + std::to_string(folders.size()) + "/";
    folders.push_back(folder);
    fs::copy(pristine, folder);
    TableHandle t = d4open(ctx, table(folder).c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    addRow(t, 500, 40);
    ASSERT_EQ(d4unlock(t), 0) << code4errorText(ctx);
    std::vector<std::string> acknowledged = rowsOf(t);
    code4testIoHook(c.hook);
    addRow(t, 600, 40);
    EXPECT_EQ(d4unlock(t), r4write);
    code4testIoHook(nullptr);
    code4errorCode(ctx, 0);
    EXPECT_TRUE(rowsOf(t) == acknowledged) << "the failed commit appears";
    if (c.commitAgain) {
      addRow(t, 700, 40);
      EXPECT_EQ(d4unlock(t), 0) << code4errorText(ctx);
      acknowledged = rowsOf(t);
      EXPECT_EQ(acknowledged.size(), 22u);
      EXPECT_EQ(acknowledged.back().substr(0, 6), "0|700|");
      expectSound(t);
    }
    EXPECT_EQ(d4close(t), 0) << code4errorText(ctx);
    EXPECT_FALSE(fs::exists(folder + "t.j")) << "the log was not folded in at the close";
    t = d4open(ctx, table(folder).c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    EXPECT_TRUE(rowsOf(t) == acknowledged) << "reopened";
    expectSound(t);
    d4close(t);
  }
  expectPeersRead(folders);
}

}  // namespace

namespace {

// The log's flush fails once (the disk took the record but could not say
// so), alone or with every cut of what it left failing too. With `gTellFd`
// set, another program is told at that flush and opens the table before
// it fails.
int gFlushFailures = 0;
int gTellFd = -1, gGoFd = -1;
int failFlushOnce(const char *what) {
  if (std::strcmp(what, "log sync") != 0 || gFlushFailures-- <= 0) return 0;
  char c = 1;
  if (gTellFd >= 0 && (write(gTellFd, &c, 1) != 1 || read(gGoFd, &c, 1) != 1)) _exit(6);
  return EIO;
}
int failFlushOnceAndEveryCut(const char *what) {
  return std::strcmp(what, "log cut") == 0 ? EIO : failFlushOnce(what);
}

}  // namespace

// A commit told as failed never appears later: not in the next open after
// the program is killed right after it, not when another program that has
// the table open (or opened it while the record was being flushed) closes
// last, not under the same handle's next commit; nor for an outside reader
// of the files. The commits after it count.
TEST_F(Recovery, ACommitToldAsFailedNeverCountsLater) {
  ASSERT_TRUE(peerPresent(std::string(kPython) + " -c 'import dbfread'", "python3-dbfread"));
  std::string pristine = dir + "pristine/";
  build(pristine, 20);
  enum After { Killed, OtherHolds, OtherOpensMeanwhile, CommitAgain };
  struct Case {
    const char *name;
    int (*hook)(const char *);
    After after;
  } cases[] = {{"the flush fails", failFlushOnce, Killed},
               {"the flush fails", failFlushOnce, OtherHolds},
               {"the flush fails", failFlushOnce, OtherOpensMeanwhile},
               {"the flush fails", failFlushOnce, CommitAgain},
               {"the flush and the cut fail", failFlushOnceAndEveryCut, Killed},
               {"the flush and the cut fail", failFlushOnceAndEveryCut, OtherHolds},
               {"the flush and the cut fail", failFlushOnceAndEveryCut, OtherOpensMeanwhile},
               {"the flush and the cut fail", failFlushOnceAndEveryCut, CommitAgain}};
  int n = 0;
  for (const Case &c : cases) {
    const char *after[] = {"killed right after", "another program holding the table",
                           "another program opening the table during the flush", "then a commit, then killed"};
    SCOPED_TRACE(std::string(c.name) + ", " + after[c.after]);
    std::string folder = dir + std::to_string(n++) + "/";
    fs::copy(pristine, folder);
    std::vector<std::string> before = rowsAt(folder);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      EngineContext cc = code4initP();
      TableHandle t = d4open(cc, table(folder).c_str());
      if (!t) _exit(2);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
      gFlushFailures = 1;
      if (c.after == OtherOpensMeanwhile) {
        gTellFd = ready[1];
        gGoFd = go[0];
      }
      code4testIoHook(c.hook);
      addRow(t, 600, 40);
      if (d4unlock(t) != r4write) _exit(4);
      code4testIoHook(nullptr);
      code4errorCode(cc, 0);
      if (c.after == CommitAgain) {
        addRow(t, 700, 40);
        if (d4unlock(t) != 0) _exit(5);
      }
      _exit(0);  // killed: no close
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    TableHandle other = c.after == OtherHolds ? d4open(ctx, table(folder).c_str()) : nullptr;
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    if (c.after == OtherOpensMeanwhile) {
      ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the record is written, its flush under way
      other = d4open(ctx, table(folder).c_str());
      ASSERT_NE(other, nullptr) << code4errorText(ctx);
      ASSERT_EQ(write(go[1], &byte, 1), 1);
    }
    close(ready[0]);
    close(go[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program ended with status " << status;
    std::vector<std::string> want = before;
    if (c.after == CommitAgain) want.push_back("0|700|name" + std::to_string(700 * 37 % 101) + "|0|" + std::string(40, 'y'));
    if (other) {
      std::vector<std::string> seen = rowsOf(other);
      EXPECT_TRUE(seen == want) << "the other program sees the failed commit: " << seen.size() << " rows, the last "
                                << seen.back().substr(0, 20);
      addRow(other, 800, 40);
      EXPECT_EQ(d4unlock(other), 0) << code4errorText(ctx);
      want.push_back("0|800|name" + std::to_string(800 * 37 % 101) + "|2|" + std::string(40, 'u'));
      EXPECT_TRUE(rowsOf(other) == want) << "the other program's commit";
      EXPECT_EQ(d4close(other), 0) << code4errorText(ctx);
    }
    EXPECT_TRUE(rowsAt(folder) == want) << "opened afterwards";
    EXPECT_FALSE(fs::exists(folder + "t.j")) << "the log was not folded in at the last close";
    PeerRun dump = runPeer(std::string(kPython) + " " + shellQuoted(peerScript("dbfread_dump.py")) + " " +
                           shellQuoted(folder + "t.dbf"));
    EXPECT_EQ(dump.status, 0) << dump.out.substr(0, 2000);
    EXPECT_EQ(lines(dump.out).size(), want.size()) << "rows an outside reader reads";
    EXPECT_EQ(dump.out.find("ID=600.0000"), std::string::npos) << "an outside reader sees the failed commit";
  }
}
