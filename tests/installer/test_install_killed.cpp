// Runs of the installer program that end early: killed at a system call
// that changes a file (by strace, which kills the program as it enters that
// call), or stopped by a full disk. After each, the uninstall is run until
// it says nothing (an install killed before it recorded its uninstall
// entry is run again first, as a user would), and the prefix and the home
// must then be as a clean install and uninstall leave them, apart from
// what the uninstall keeps: its uninstaller, script copy and record, the
// player's tables in the data folder, the shared files the script does not
// have unregistered, the Start Menu folders, the trash, and the drive of
// the disc last run from. Registry keys that hold no value are no
// difference.
//
// KESTREL_KILL_POINTS sets how many kill points each of the install, the
// update and the uninstall gets (unset: 40, 30 and 20), spread evenly over
// the calls that change a file in the prefix or the home (0: every one of
// them).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

#include "InstallFixture.h"

namespace kestrel::testing {
namespace {

const std::string kInstaller = std::string(KESTREL_BINARY_DIR) + "/bin/CorvaneInstall";
constexpr const char *kUninstallCommand = "-uKestrelUninstall.ini";
// The calls a kill point is chosen among, those that change a file.
constexpr const char *kChanging =
    "openat,write,pwrite64,copy_file_range,rename,renameat,renameat2,mkdir,mkdirat,unlink,unlinkat,rmdir,"
    "symlink,symlinkat,link,linkat,fchmod,fchmodat,ftruncate";

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Result {
  int status = -1;     // the exit status; -1 when it ended otherwise
  bool killed = false;  // by SIGKILL
  std::string output;   // standard output and error
};

// A case's own prefix and home below `root`, and the runs of the installer
// program in them.
struct Place {
  std::string root;
  std::string Prefix() const { return root + "/prefix"; }
  std::string Home() const { return root + "/home"; }
  std::string Windows() const { return Prefix() + "/drive_c/windows"; }

  // Runs `argv` in `folder` with the case's prefix and home, its output
  // kept outside the root. A run still going after a minute is killed (and
  // so fails).
  Result Run(const std::string &folder, const std::vector<std::string> &argv) const {
    const std::string log = root + ".log";
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("KESTREL_PREFIX", Prefix().c_str(), 1);
      setenv("HOME", Home().c_str(), 1);
      setenv("XDG_DATA_HOME", (Home() + "/.local/share").c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("KESTREL_INSTALLER_AUTO", "1", 1);
      setenv("KESTREL_INSTALLER_AUTO_PAUSE_MS", "0", 1);
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(126);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    Result r;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    r.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // strace ends itself with the signal that ended what it traced.
    r.killed = ended && ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL));
    r.output = FileText(log);
    if (!ended) r.output += "\n(still running after a minute: killed)";
    std::remove(log.c_str());
    return r;
  }

  Result Installer(const std::string &disc) const { return Run(disc, {kInstaller}); }

  bool HasEntry() const {
    return FileText(Prefix() + "/HKEY_LOCAL_MACHINE.reg")
               .find("\\Uninstall\\Kestrel]\r\n\"DisplayName\"") != std::string::npos;
  }

  // The uninstall entry's command until a run says nothing; what each run
  // said when one never does.
  bool UninstallUntilQuiet(std::string &said) const {
    for (int run = 0; run < 4; ++run) {
      const Result r = Run(Windows(), {Windows() + "/bmunins2.exe", kUninstallCommand});
      if (r.status == 0 && r.output.empty()) return true;
      said += "uninstall run " + std::to_string(run + 1) + " (status " + std::to_string(r.status) + "): " + r.output +
              "\n";
    }
    return false;
  }

  void Clear() const {
    std::error_code ec;
    fs::remove_all(Prefix(), ec);
    fs::remove_all(Home(), ec);
    fs::create_directories(Prefix());
    fs::create_directories(Home());
  }

  // Keeps the prefix and the home as they are, to start cases from.
  void Keep(const std::string &name) const {
    const std::string to = root + "/" + name;
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to);
    // cp -a keeps the times to the nanosecond, which the record of what
    // was installed goes by.
    ASSERT_EQ(std::system(("cp -a '" + Prefix() + "' '" + Home() + "' '" + to + "/'").c_str()), 0);
  }
  void Restore(const std::string &name) const {
    Clear();
    fs::remove_all(Home());
    ASSERT_EQ(std::system(("cp -a '" + root + "/" + name + "/prefix' '" + root + "/" + name + "/home' '" + root +
                           "/'")
                              .c_str()),
              0);
  }

  // The prefix and the home as the comparison takes them (see the top of
  // the file); paths of the case written as <root>.
  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> state;
    auto ours = [this](std::string text) {
      for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<root>");
      return text;
    };
    auto ancestorOfKept = [](const std::string &rel) {
      for (const char *kept : {"prefix/drive_c/Program Files/Kestrel/Data", "home/.local/share/applications/Kestrel"})
        if (std::string(kept).rfind(rel + "/", 0) == 0 || rel == kept) return true;
      return false;
    };
    static const std::regex ignored(
        "prefix/(installer\\.lock|HKEY_[A-Z_]+\\.reg\\.lock|disc-drive|dosdevices/d:)|"
        "prefix/drive_c/windows/KestrelUninstall\\.ini\\.manifest|"
        "prefix/drive_c/windows/system/kst[a-z]+\\.dll|"
        "prefix/drive_c/Program Files/Kestrel/Data/(?!KST10[0-9](/|$)).*|"
        "home/\\.local/share/Trash(/.*)?|.*/\\.Trash(-[0-9]+)?(/.*)?");
    for (const char *part : {"prefix", "home"}) {
      for (auto [rel, what] : Snapshot(root + "/" + part)) {
        const std::string path = std::string(part) + "/" + rel;
        if (std::regex_match(path, ignored) || (what == "folder" && ancestorOfKept(path))) continue;
        if (path == "prefix/drive_c/windows/KestrelUninstall.ini") what = "the script's copy";
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".reg") == 0) {
          // The values, each under its key.
          std::istringstream lines(FileText(root + "/" + path));
          std::string key;
          for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') key = line;
            else if (!line.empty() && line != "REGEDIT4") state[path + " " + key + " " + ours(line)] = "value";
          }
          continue;
        }
        state[path] = ours(what);
      }
    }
    return state;
  }
};

// What differs between two states, one line each.
std::string Differences(const std::map<std::string, std::string> &got,
                        const std::map<std::string, std::string> &clean) {
  std::string out;
  for (const auto &[path, what] : got) {
    auto it = clean.find(path);
    if (it == clean.end())
      out += "  left: " + path + " (" + what.substr(0, 80) + ")\n";
    else if (it->second != what)
      out += "  changed: " + path + "\n";
  }
  for (const auto &[path, what] : clean)
    if (!got.count(path)) out += "  missing: " + path + "\n";
  return out;
}

// A point to kill a run at: the `ordinal`th call of `call` of its main
// thread, and what that call was in the run that went on.
struct KillPoint {
  std::string call;
  int ordinal = 0;
  std::string seen;
};

// The calls of a whole run (traced, not killed) that change a file of the
// prefix or the home, `wanted` of them spread evenly (0: all).
std::vector<KillPoint> KillPoints(const Place &p, const std::string &folder, const std::vector<std::string> &argv,
                                  size_t wanted, std::string &failure) {
  const std::string log = p.root + ".trace";
  std::vector<std::string> traced = {"strace", "-f", "--seccomp-bpf", "-y", "-o", log, "-e",
                                     std::string("trace=") + kChanging};
  traced.insert(traced.end(), argv.begin(), argv.end());
  const Result r = p.Run(folder, traced);
  if (r.status != 0) failure = "the traced run ended with status " + std::to_string(r.status) + ": " + r.output;
  std::istringstream lines(FileText(log));
  std::remove(log.c_str());
  std::string mainThread;
  std::map<std::string, int> counted;
  std::vector<KillPoint> all;
  static const std::regex call("^([0-9]+) +([a-z0-9_]+)\\((.*)$");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, call)) continue;
    if (mainThread.empty()) mainThread = m[1];
    if (m[1] != mainThread) continue;
    const std::string name = m[2], args = m[3];
    const int ordinal = ++counted[name];
    const bool mine = args.find(p.Prefix()) != std::string::npos || args.find(p.Home()) != std::string::npos;
    const bool changes = name != "openat" || args.find("O_WRONLY") != std::string::npos ||
                         args.find("O_RDWR") != std::string::npos || args.find("O_CREAT") != std::string::npos;
    if (mine && changes) all.push_back({name, ordinal, line.substr(0, 160)});
  }
  if (wanted == 0 || all.size() <= wanted) return all;
  std::vector<KillPoint> spread;
  for (size_t i = 0; i < wanted; ++i) spread.push_back(all[i * all.size() / wanted]);
  return spread;
}

// (Injected signals need every call stopped: no seccomp filter.)
std::vector<std::string> KillAt(const KillPoint &k, const std::string &log) {
  return {"strace", "-f", "-o", log, "-e", "trace=" + k.call,
          "-e", "inject=" + k.call + ":signal=KILL:when=" + std::to_string(k.ordinal)};
}

// Unset, each run gets as many points as keeps the test within a minute or
// so: an uninstall after each point of the uninstall itself takes longest.
size_t PointsWanted(size_t unset) {
  const char *set = std::getenv("KESTREL_KILL_POINTS");
  return set && *set ? static_cast<size_t>(std::strtoul(set, nullptr, 10)) : unset;
}

// A disc as the demo disc, with small files for the player and the engine
// library, whose copies take long and show nothing more.
std::string SmallDisc(const std::string &built, const std::string &to) {
  fs::copy(built, to, fs::copy_options::recursive);
  std::ofstream(to + "/Program/Lantern", std::ios::trunc) << "player";
  std::ofstream(to + "/System/libc4dstand.so", std::ios::trunc) << "engine";
  fs::remove(to + "/CorvaneInstall");
  return to;
}

class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string built = std::string(KESTREL_BINARY_DIR) + "/demo-disc";
    const std::string newer = std::string(KESTREL_BINARY_DIR) + "/demo-disc-newer";
    ASSERT_TRUE(fs::exists(built + "/install.ini")) << "the build makes the demo disc (target demo_disc)";
    ASSERT_TRUE(fs::exists(newer + "/install.ini")) << "the build makes the newer disc (target demo_disc_newer)";
    if (std::system("strace -f -o /dev/null true > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "strace cannot trace programs here (install strace; a container may forbid ptrace)";
    oldDisc = SmallDisc(built, scratch.Path("disc"));
    newDisc = SmallDisc(newer, scratch.Path("newer-disc"));
  }

  // Runs `one` for each point on a few places at once, each place set up
  // by `prepare` (which may keep states to start from); the failures, as
  // text.
  template <class Prepare, class One>
  std::string Sweep(const std::vector<KillPoint> &points, Prepare prepare, One one) {
    constexpr int kWorkers = 2;
    std::mutex lock;
    std::string failures;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        const Place place{scratch.Path("worker" + std::to_string(w))};
        fs::create_directories(place.root);
        prepare(place);
        for (size_t i; (i = next++) < points.size();) {
          const std::string failure = one(place, points[i]);
          if (failure.empty()) continue;
          std::lock_guard guard(lock);
          failures += "killed before " + points[i].seen + "\n" + failure;
        }
      });
    }
    for (std::thread &t : workers) t.join();
    return failures;
  }

  // After a run that ended early in `p`: the uninstall until quiet (with
  // an install again first where no uninstall entry was recorded), and the
  // comparison with `clean`. Empty when all is well.
  std::string Recover(const Place &p, const std::map<std::string, std::string> &clean) {
    std::string said;
    if (!p.HasEntry()) {
      const Result again = p.Installer(oldDisc);
      if (again.status != 0) return "  the install run again ended with status " + std::to_string(again.status) +
                                    ": " + again.output + "\n";
    }
    if (!p.UninstallUntilQuiet(said)) return "  the uninstall never ended quietly:\n" + said;
    return Differences(p.State(), clean);
  }

  // A run the point did not stop: the engine's writes to the player's
  // tables are not the same in number from run to run, so a point among
  // them may come later or not at all. The run must then have ended well
  // and be removed whole; the sweep checks that few points went so.
  std::string NotKilled(const Result &r, const Place &p, const std::map<std::string, std::string> &clean) {
    ++notKilled;
    if (r.status != 0) return "  the run was not killed and ended with status " + std::to_string(r.status) + "\n";
    return Recover(p, clean);
  }

  // A run of the installer program: in which folder, and its arguments.
  struct Command {
    std::string folder;
    std::vector<std::string> argv;
  };

  // The run `command` gives for a place, killed at `wanted` points spread
  // over its calls, each time in a place that `start` brought from empty to
  // where the run starts (false: it could not), then recovered. The state
  // to come to is the one the run going through and the uninstall after
  // it leave.
  template <class Start, class CommandFor>
  void KillEverywhere(Start start, CommandFor command, size_t wanted) {
    const Place first{scratch.Path("first")};
    first.Clear();
    ASSERT_TRUE(start(first));
    first.Keep("start");
    const Command whole = command(first);
    const Result through = first.Run(whole.folder, whole.argv);
    ASSERT_EQ(through.status, 0) << through.output;
    std::string said;
    ASSERT_TRUE(first.UninstallUntilQuiet(said)) << said;
    const auto clean = first.State();
    first.Restore("start");
    std::string failure;
    const std::vector<KillPoint> points = KillPoints(first, whole.folder, whole.argv, wanted, failure);
    ASSERT_EQ(failure, "");
    ASSERT_GT(points.size(), 10u);
    const std::string failures = Sweep(
        points,
        [&](const Place &p) {
          p.Clear();
          if (start(p)) p.Keep("start");
        },
        [&](const Place &p, const KillPoint &k) {
          p.Restore("start");
          const Command c = command(p);
          std::vector<std::string> argv = KillAt(k, p.root + ".kill");
          argv.insert(argv.end(), c.argv.begin(), c.argv.end());
          const Result killed = p.Run(c.folder, argv);
          std::remove((p.root + ".kill").c_str());
          if (!killed.killed) return NotKilled(killed, p, clean);
          return Recover(p, clean);
        });
    EXPECT_EQ(failures, "");
    EXPECT_LE(notKilled * 4, points.size()) << notKilled << " of the " << points.size() << " points stopped nothing";
  }

  ScratchFolder scratch;
  std::atomic<size_t> notKilled{0};
  std::string oldDisc, newDisc;
};

TEST_F(KilledRuns, AnInstallKilledAnywhereIsRemovedByTheUninstall) {
  KillEverywhere([](const Place &) { return true; },
                 [this](const Place &) { return Command{oldDisc, {kInstaller}}; }, PointsWanted(40));
}

TEST_F(KilledRuns, AnUpdateKilledAnywhereIsRemovedByTheUninstall) {
  KillEverywhere([this](const Place &p) { return p.Installer(oldDisc).status == 0; },
                 [this](const Place &) { return Command{newDisc, {kInstaller}}; }, PointsWanted(30));
}

TEST_F(KilledRuns, AnUninstallKilledAnywhereIsFinishedByTheNext) {
  KillEverywhere(
      [this](const Place &p) { return p.Installer(oldDisc).status == 0 && p.Installer(newDisc).status == 0; },
      [](const Place &p) { return Command{p.Windows(), {p.Windows() + "/bmunins2.exe", kUninstallCommand}}; },
      PointsWanted(20));
}

// The install on a drive C: too small for it, at sizes from one that takes
// not even the uninstaller to one that takes nearly all: it stops with a
// message, and once the disk has room the uninstall removes what it made.
TEST_F(KilledRuns, AnInstallOnAFullDiskIsRemovedByTheUninstall) {
  const Place first{scratch.Path("first")};
  first.Clear();
  ASSERT_EQ(first.Installer(oldDisc).status, 0);
  std::uintmax_t needed = 0;
  for (const auto &entry : fs::recursive_directory_iterator(first.Prefix() + "/drive_c"))
    if (entry.is_regular_file()) needed += entry.file_size();
  std::string said;
  ASSERT_TRUE(first.UninstallUntilQuiet(said)) << said;
  const auto clean = first.State();

  const Place p{scratch.Path("small")};
  const std::uintmax_t uninstaller = fs::file_size(kInstaller);
  std::vector<std::uintmax_t> sizes = {64 * 1024, uninstaller / 2};
  for (int i = 0; i < 8; ++i) sizes.push_back(uninstaller + (needed - uninstaller) * i / 8);
  std::string failures;
  for (const std::uintmax_t size : sizes) {
    p.Clear();
    fs::create_directories(p.Prefix() + "/drive_c");
    const std::string drive = p.Prefix() + "/drive_c";
    const std::string options = "size=" + std::to_string(size);
    if (mount("kestrel-test", drive.c_str(), "tmpfs", 0, options.c_str()) != 0)
      GTEST_SKIP() << "cannot mount a file system here (" << std::strerror(errno) << ")";
    const Result full = p.Installer(oldDisc);
    if (full.status != 1 || full.output.find("CorvaneInstall: ended") == std::string::npos)
      failures += "on " + std::to_string(size) + " bytes the install ended with status " +
                  std::to_string(full.status) + ": " + full.output + "\n";
    // Room again, as when the user has made some.
    mount("kestrel-test", drive.c_str(), "tmpfs", MS_REMOUNT, "size=1g");
    if (const std::string failure = Recover(p, clean); !failure.empty())
      failures += "on " + std::to_string(size) + " bytes (" + full.output.substr(0, 300) + "):\n" + failure;
    umount2(drive.c_str(), MNT_DETACH);
  }
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace kestrel::testing
