// The record of what a run made, however the run ends: runs that end after
// any of their steps (each case in a child process that ends there, writing
// nothing more), an install whose uninstaller cannot be put in place, and
// the temporary files of runs that ended while they wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "DesktopEntry.h"
#include "FileOps.h"
#include "InstallFixture.h"
#include "Registry.h"
#include "UninstallRun.h"

namespace kestrel::testing {
namespace {

// Every value below `key` of `root`, as "<root><key> <name>" -> the value.
void RegistryValues(HKEY root, const std::string &key, std::map<std::string, std::string> &out) {
  TRegistry reg(root);
  if (!reg.OpenKey(key.empty() ? "\\" : key, false)) return;
  for (const std::string &name : reg.GetValueNames())
    out[RootKeyName(root) + key + " " + name] = RegistryValueText(reg, name);
  for (const std::string &sub : reg.GetKeyNames()) RegistryValues(root, key + "\\" + sub, out);
}

// An id no process has: a child's, once it ended and was waited for.
long EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class RecordTest : public InstallTest {
 protected:
  // A host that ends the process, as a kill would, once the run has told it
  // `steps` times what it does (a caption goes ahead of each step of a run,
  // and of each file group, and follows each file copied; a call of
  // ProcessMessages follows each step).
  struct EndingHost : TestHost {
    explicit EndingHost(int steps) : left(steps) {}
    void SetCaption(const std::string &text) override {
      Step();
      TestHost::SetCaption(text);
    }
    void ProcessMessages() override {
      Step();
      TestHost::ProcessMessages();
    }
    void Step() {
      if (--left == 0) _exit(0);
    }
    int left;
  };

  // Runs `run` in a child process that ends at its `steps`th step; true
  // when it ended there, false when the run was over before.
  template <class Run>
  bool EndedAt(int steps, Run run) {
    const pid_t child = fork();
    if (child == 0) {
      EndingHost ending(steps);
      run(ending);
      _exit(3);
    }
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  RunEnd InstallWith(RunHost &h) {
    TInstallerState s;
    s.Script = std::make_unique<TIniFile>(disc + "/install.ini");
    const ScriptMain m = ReadScriptMain(*s.Script);
    s.ProgramName = m.programName;
    s.Version = m.version;
    s.UninstallIniName = m.uninstallIniName;
    ScopedShell useShell(shell);
    ScopedWindowFinder useFinder(finder);
    return RunInstall(s, h, "C:\\Program Files\\Demo", limits);
  }

  // The uninstall until a run says nothing, as a user would run it: after
  // an install that ended before it made its uninstall entry, the install
  // is run again first. What the runs said when one never ends so.
  std::string UninstallUntilQuiet() {
    std::string said;
    if (!TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo") &&
        InstallWith(host) != RunEnd::Completed)
      return "the install run again stopped";
    for (int run = 0; run < 3; ++run) {
      messages.clear();
      TInstallerState u;
      ScopedShell useShell(shell);
      RunUninstall(u, host, "demo.ini");
      if (messages.empty()) return "";
      for (const std::string &m : messages) said += "run " + std::to_string(run + 1) + ": " + m + "\n";
    }
    return said;
  }

  // Drive C:, the home and the registry, apart from what the uninstall
  // keeps of every install: its record (the uninstaller and the script
  // copy, which an update adds to, by name only), the shared files (C:\Shared) and the folders
  // of the home (the Start Menu's).
  std::map<std::string, std::string> State() {
    std::map<std::string, std::string> state;
    for (const auto &[path, what] : Snapshot(DriveC(), {"windows/demo.ini.manifest", "windows/bmunins2.exe", "Shared"}))
      state["C:/" + path] = path == "windows/demo.ini" ? "the script's copy" : what;
    if (fs::exists(Native("C:\\windows\\bmunins2.exe"))) state["C:/windows/bmunins2.exe"] = "the uninstaller";
    for (const auto &[path, what] : Snapshot(home))
      if (what != "folder") state["~/" + path] = what;
    RegistryValues(HKEY_LOCAL_MACHINE, "", state);
    RegistryValues(HKEY_CURRENT_USER, "", state);
    return state;
  }

  // How State() differs from `clean`, each line starting with `when`.
  std::string Differences(const std::map<std::string, std::string> &clean, const std::string &when) {
    const auto now = State();
    std::string out;
    for (const auto &[path, what] : now)
      if (!clean.count(path) || clean.at(path) != what) out += when + ", left: " + path + "\n";
    for (const auto &[path, what] : clean)
      if (!now.count(path)) out += when + ", missing: " + path + "\n";
    return out;
  }

  // The prefix and the home as they are, to start cases from.
  void Keep() {
    fs::remove_all(scratch.Path("kept"));
    fs::create_directories(scratch.Path("kept"));
    ASSERT_EQ(std::system(("cp -a '" + scratch.Path("prefix") + "' '" + home + "' '" + scratch.Path("kept") + "/'").c_str()), 0);
  }
  void Restore() {
    fs::remove_all(scratch.Path("prefix"));
    fs::remove_all(home);
    ASSERT_EQ(std::system(("cp -a '" + scratch.Path("kept") + "/prefix' '" + scratch.Path("kept") + "/home' '" +
                           scratch.Path("host") + "/'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("mv '" + scratch.Path("host") + "/prefix' '" + scratch.Path("prefix") + "'").c_str()), 0);
  }
};

// Everything a script installs, ended after each step in turn: the
// uninstall then leaves drive C:, the home and the registry as an install
// and uninstall that went through leave them.
TEST_F(RecordTest, AnInstallEndedAfterAnyStepIsRemovedWhole) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/skins/blue/scheme.ini", "[s]");
  scratch.Write("disc/docs/readme.txt", "r");
  scratch.Write("disc/lib/engine.so", "lib");
  Script("NumGroups=2\r\nNumDllToReg=1\r\nNumLinks=1\r\nNumRegKeys=2\r\nNumCourseItems=1\r\n"
         "[Group1]\r\nDescription=Program\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[Group2]\r\nDescription=Documents\r\nSource=\\docs\\*.*\r\nDest=<InstallDir>\\docs\r\n"
         "[RegDll1]\r\nDescription=Shared\r\nSource=\\lib\\engine.so\r\nDest=C:\\Shared\\engine.so\r\n"
         "Shared=true\r\n"
         "[Link1]\r\nDest=\\Programs\\Demo\\\r\nLinkName=Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n"
         "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n"
         "[RegKey2]\r\nRoot=HKEY_CURRENT_USER\r\nKey=\\Software\\Demo\\Settings\r\nSize=integer:3\r\n"
         "[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Brightmoor\\Kestrel\\Lantern\\C1\r\n"
         "StreamDir=<CurrentDrive>:\\c1\\\r\n",
         "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n");
  // The folders a prefix has from the start, which an uninstall keeps.
  fs::create_directories(Native("C:\\Program Files"));
  Keep();
  ASSERT_EQ(InstallWith(host), RunEnd::Completed);
  ASSERT_EQ(UninstallUntilQuiet(), "");
  const auto clean = State();
  std::string failures;
  int steps = 1;
  for (;; ++steps) {
    Restore();
    if (!EndedAt(steps, [this](RunHost &h) { InstallWith(h); })) break;
    if (const std::string said = UninstallUntilQuiet(); !said.empty()) {
      failures += "ended at step " + std::to_string(steps) + ", the uninstall said:\n" + said;
      continue;
    }
    failures += Differences(clean, "ended at step " + std::to_string(steps));
  }
  EXPECT_GT(steps, 8);
  EXPECT_EQ(failures, "");
}

// Without its uninstaller nothing could remove the product: the install
// stops before it copies anything of it, and makes no uninstall entry.
TEST_F(RecordTest, WithoutItsUninstallerNothingIsInstalled) {
  scratch.Write("disc/program/lantern", "ELF");
  Script("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n",
         "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n");
  // A folder where the uninstaller goes, as a mishap or another program
  // left it.
  scratch.Write("prefix/drive_c/windows/bmunins2.exe/other.txt", "other's");
  EXPECT_EQ(InstallWith(host), RunEnd::Stopped);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Cannot put the uninstaller in place (", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("); nothing of Demo was installed, as nothing could remove it."), std::string::npos)
      << messages[0];
  EXPECT_FALSE(fs::exists(Native("C:\\Program Files\\Demo")));
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo"));
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists("\\Software\\Brightmoor\\Demo"));
  EXPECT_EQ(Read(Native("C:\\windows\\bmunins2.exe\\other.txt")), "other's");

  // Once the way is clear the install goes through.
  fs::remove_all(Native("C:\\windows\\bmunins2.exe"));
  messages.clear();
  EXPECT_EQ(InstallWith(host), RunEnd::Completed);
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
}

// What runs that ended while they wrote left goes with the next install and
// with the uninstall: the registry's, the drive table's and the record's
// temporaries, a shortcut's, and the copies' temporaries on record. Those of
// a process still running and names of other forms stay.
TEST_F(RecordTest, TemporariesOfEndedRunsGoWithTheNextRun) {
  scratch.Write("disc/program/lantern", "ELF");
  Script("NumGroups=1\r\nNumLinks=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[Link1]\r\nDest=\\Programs\\Demo\\\r\nLinkName=Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n"
         "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n",
         "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n");
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(getpid());
  const std::string prefix = scratch.Path("prefix") + "/";
  const std::string windows = Native("C:\\windows") + "/";
  const std::string dir = Native("C:\\Program Files\\Demo") + "/";
  const std::string shortcut = DefaultStartMenuFolder() + "/Programs/Demo/Lantern.desktop";
  // (Before the install, the copy's temporary lies beside the uninstaller,
  // as the install folder is not there yet.)
  auto lay = [&](const std::string &copies) {
    const std::vector<std::string> left = {
        prefix + "HKEY_LOCAL_MACHINE.reg.tmp." + ended + ".1", prefix + "disc-drive.tmp." + ended + ".2",
        windows + "demo.ini.manifest.tmp." + ended + ".3",     windows + "demo.ini.tmp." + ended + ".4",
        shortcut + ".tmp." + ended + ".5",                     copies + ".kestrel-copy-" + ended + "-6"};
    for (const std::string &file : left) {
      fs::create_directories(fs::path(file).parent_path());
      std::ofstream(file) << "half";
    }
    fs::create_directories(prefix + "dosdevices");
    fs::create_directory_symlink("/nowhere", prefix + "dosdevices/q:.new." + ended);
    // The copy's temporary is on record, as the copy records it before it
    // makes it.
    Manifest record;
    record.Load(windows + "demo.ini.manifest");
    record.AddTemporary(copies + ".kestrel-copy-" + ended + "-6");
    EXPECT_TRUE(record.Save(windows + "demo.ini.manifest"));
    return left;
  };
  const std::vector<std::string> stay = {windows + "demo.ini.manifest.tmp." + running + ".1",
                                         windows + "demo.ini.manifest.tmp.other", windows + ".kestrel-copy-" + ended + "-7"};
  for (const std::string &file : stay) scratch.Write(fs::path(file).lexically_relative(scratch.Path("")).string(), "x");

  std::vector<std::string> left = lay(windows);
  ASSERT_EQ(InstallWith(host), RunEnd::Completed);
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
  for (const std::string &file : left) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix + "dosdevices/q:.new." + ended)));
  for (const std::string &file : stay) EXPECT_TRUE(fs::exists(file)) << file;

  // The one not on record is the user's to remove (nothing tells it from a
  // file of theirs); then the uninstall leaves nothing of the product.
  fs::remove(windows + ".kestrel-copy-" + ended + "-7");
  left = lay(dir);
  messages.clear();
  TInstallerState u;
  {
    ScopedShell useShell(shell);
    RunUninstall(u, host, "demo.ini");
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
  for (const std::string &file : left) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix + "dosdevices/q:.new." + ended)));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(windows + "demo.ini.manifest.tmp." + running + ".1"));
}

// An update's course settings and the data folder of a course it added,
// ended after each step: what it made is on record and in the script
// copy, and the uninstall removes it with the rest.
TEST_F(RecordTest, AnUpdateEndedAfterAnyStepIsRemovedWhole) {
  scratch.Write("disc/program/lantern", "ELF");
  const std::string kMain = "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n";
  Script("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n",
         kMain);
  ASSERT_EQ(InstallWith(host), RunEnd::Completed);
  Keep();
  ASSERT_EQ(UninstallUntilQuiet(), "");
  const auto clean = State();
  // The newer disc: a course setting and a course's data folder.
  scratch.Write("disc/course/movies.dbf", "movies");
  scratch.Write("disc/course/parts/one.avi", "one");
  Script("NumGroups=2\r\nNumRegKeys=1\r\nNumCourseItems=2\r\n"
         "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[Group2]\r\nDescription=Course\r\nSource=\\course\\*.*\r\nDest=<InstallDir>\\Data\\KST102\r\n"
         "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n"
         "[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Brightmoor\\Kestrel\\Lantern\\C2\r\n"
         "StreamDir=<CurrentDrive>:\\c2\\\r\n"
         "[CourseItem2]\r\nR=HKEY_CURRENT_USER\r\nK=\\Software\\Demo\\C2\r\nViewed=integer:0\r\n",
         kMain);
  auto update = [this](RunHost &h) {
    TInstallerState state;
    state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
    state.ProgramName = "Demo";
    state.UninstallIniName = "demo.ini";
    state.SourceDir = CurrentSourceFolder();
    state.CurrentDrive = state.SourceDir.substr(0, 1);
    state.InstallDir = "C:\\Program Files\\Demo";
    state.WindowsDir = WindowsFolder();
    state.SystemDir = SystemFolder();
    state.AddedCourseFolders = {"C:\\Program Files\\Demo\\Data\\KST102"};
    CompleteUpdate(state, h);
  };
  std::string failures;
  int steps = 1;
  for (;; ++steps) {
    Restore();
    if (!EndedAt(steps, update)) break;
    if (const std::string said = UninstallUntilQuiet(); !said.empty()) {
      failures += "ended at step " + std::to_string(steps) + ", the uninstall said:\n" + said;
      continue;
    }
    failures += Differences(clean, "ended at step " + std::to_string(steps));
  }
  // And once it went through.
  Restore();
  update(host);
  EXPECT_TRUE(fs::exists(Native("C:\\Program Files\\Demo\\Data\\KST102\\parts\\one.avi")));
  ASSERT_EQ(UninstallUntilQuiet(), "");
  EXPECT_EQ(State(), clean);
  EXPECT_GT(steps, 2);
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace kestrel::testing
