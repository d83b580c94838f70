// The installer program without a person at the keyboard: every run ends,
// a stop or an error with a non-zero status and its message on standard
// error as it appears.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "InstallFixture.h"
#include "RunLock.h"

namespace kestrel::testing {
namespace {

struct Outcome {
  bool ended = false;  // false: still running after the limit, then killed
  int status = -1;
  std::string errors;  // what it printed to standard error
};

// Runs the installer in the current folder with the test's prefix and home;
// a run still going after a minute is killed.
Outcome RunInstaller(const std::string &home, const std::vector<std::string> &args = {}) {
  const std::string errors = (fs::temp_directory_path() / ("kestrel-auto-" + std::to_string(getpid()) + ".err")).string();
  const std::string program = std::string(KESTREL_BINARY_DIR) + "/bin/CorvaneInstall";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KESTREL_PREFIX", PrefixFolder().c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTREL_INSTALLER_AUTO", "1", 1);
    if (!freopen(errors.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome out;
  int status = 0;
  for (int i = 0; i < 1200 && !out.ended; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) out.ended = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!out.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  out.errors = text.str();
  std::remove(errors.c_str());
  return out;
}

using InstallerAuto = InstallTest;

TEST_F(InstallerAuto, ScriptsThatStopOrFailEndWithTheirMessageAndAStatus) {
  const std::string main = "[Main]\r\nProgram Name=Demo\r\nSetup Name=setup\r\nUninstallIni Name=demo.ini\r\n";
  struct Case {
    std::string script;
    int status;
    std::string message;
  } cases[] = {
      {main + "LicenseTxt=\\nothere.txt\r\n", 1, "Cannot open file D:\\nothere.txt"},
      {"[Main]\r\nProgram Name=\r\n", 1, "names no usable program"},
      {main + "NumGroups=abc\r\n", 1, "'abc' is not a valid integer value for [Main] NumGroups of the install script"},
      {main + "NumRegKeys=1\r\n[RegKey1]\r\nRoot=HKEY_CURRENT_USER\r\nKey=\\Software\\Demo\r\nSize=integer:x\r\n", 1,
       "'x' is not a valid integer value for Size in [RegKey1] of the install script"},
      {main + "InstallDirRoot=HKEY_NOWHERE\r\nKey=\\Software\\Demo\r\n", 1, "registry root \"HKEY_NOWHERE\""},
      {main + "NumRegKeys=1\r\n[RegKey1]\r\nRoot=HKEY_NOWHERE\r\nKey=\\Software\\Demo\r\n", 1,
       "registry root \"HKEY_NOWHERE\""},
  };
  for (const Case &c : cases) {
    std::ofstream(disc + "/install.ini", std::ios::binary | std::ios::trunc) << c.script;
    const Outcome out = RunInstaller(home);
    ASSERT_TRUE(out.ended) << c.script << " did not end";
    EXPECT_EQ(out.status, c.status) << c.script << out.errors;
    EXPECT_NE(out.errors.find("CorvaneInstall: "), std::string::npos) << out.errors;
    EXPECT_NE(out.errors.find(c.message), std::string::npos) << c.script << out.errors;
    if (c.status != 0)
      EXPECT_NE(out.errors.find("ended before its job was done: "), std::string::npos) << out.errors;
    else
      EXPECT_NE(out.errors.find("Install Complete"), std::string::npos) << out.errors;
    // The next case is a fresh install again.
    TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(std::string(kUninstallKey) + "Demo");
  }
}

// Runs that show an error and go on: each ends with status 1 and a last line
// counting the errors, and each message names what it is about.
TEST_F(InstallerAuto, RunsThatGoOnAfterAnErrorEndWithStatusOneAndTheCount) {
  const std::string main = "[Main]\r\nProgram Name=Demo\r\nSetup Name=setup\r\nUninstallIni Name=demo.ini\r\n";
  // The player's data folder, and the disc's course tables made damaged
  // from the demo disc's.
  const std::string courses = std::string(KESTREL_BINARY_DIR) + "/demo-disc/Database/Courses.dbf";
  ASSERT_TRUE(fs::exists(courses)) << "the build makes the demo disc (target demo_disc)";
  const std::string preInstall = "NumPreInstalledCourses=1\r\nPre1=KST101\r\nDatabaseRoot=HKEY_LOCAL_MACHINE\r\n"
                                 "DatabaseKey=\\Software\\Demo\\Player\r\nDatabaseString=CourseDatabase\r\n";
  TRegistry player(HKEY_LOCAL_MACHINE);
  player.OpenKey("\\Software\\Demo\\Player", true);
  player.WriteString("CourseDatabase", "C:\\Data\\");
  fs::create_directories(DriveC() + "Data");
  scratch.Write("disc/f.txt", "f");
  const std::string longName(300, 'a');
  const struct Case {
    std::string script;
    std::string courses;  // the disc's Courses.dbf; empty: none
    std::string message;
    std::string last;
  } cases[] = {
      {main + "NumGroups=1\r\n[Group1]\r\nSource=\\f.txt\r\nDest=C:\\" + longName + "\r\n", "",
       "File name too long", "ended with 1 error message; not all of its job was done"},
      // Sections the count names but the script lacks: deletes do nothing,
      // file groups are passed over with one message.
      {main + "NumDeletes=2000000000\r\nNumGroups=2000000000\r\n", "", "holds only 0 of the [Group<i>] sections",
       "ended with 1 error message; not all of its job was done"},
      {main + "NumInis=1\r\n[Ini1]\r\nFileName=C:\\nofolder\\x.ini\r\nGroup=g\r\nString=k\r\nValue=v\r\n", "",
       "Cannot write [g] k into the INI file C:\\nofolder\\x.ini: ",
       "ended with 1 error message; not all of its job was done"},
      {main + "NumGroups=-5\r\n", "", "[Main] NumGroups is -5, which counts no [Group<i>] sections",
       "ended with 1 error message; not all of its job was done"},
      {main + preInstall, "truncated", "Unable to Create Database (the disc's course tables in D:\\database\\)",
       "ended with 1 error message; not all of its job was done"},
      {main + preInstall, "huge count", "Unable to Create Database (the disc's course tables in D:\\database\\)",
       "ended with 1 error message; not all of its job was done"},
      {main + "NumRegKeys=1000000\r\n", "", "List index out of bounds (0) in [RegKey1] of the install script",
       "ended before its job was done: List index out of bounds (0) in [RegKey1]"},
  };
  for (const Case &c : cases) {
    std::ofstream(disc + "/install.ini", std::ios::binary | std::ios::trunc) << c.script;
    std::error_code ec;
    fs::remove_all(disc + "/Database", ec);
    if (!c.courses.empty()) {
      fs::create_directories(disc + "/Database");
      std::string bytes = Read(courses);
      if (c.courses == "truncated")
        bytes.resize(40);
      else
        bytes.replace(4, 4, "\xff\xff\xff\x7f");
      std::ofstream(disc + "/Database/Courses.dbf", std::ios::binary) << bytes;
    }
    const Outcome out = RunInstaller(home);
    ASSERT_TRUE(out.ended) << c.script << " did not end";
    EXPECT_EQ(out.status, 1) << c.script << out.errors;
    EXPECT_NE(out.errors.find(c.message), std::string::npos) << c.message << "\n" << out.errors;
    // The count is the last line.
    const size_t last = out.errors.rfind('\n', out.errors.size() - 2);
    EXPECT_EQ(out.errors.compare(last + 1, 16 + c.last.size(), "CorvaneInstall: " + c.last), 0) << out.errors;
    TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(std::string(kUninstallKey) + "Demo");
  }
}

TEST_F(InstallerAuto, UninstallScriptNamesAreCheckedAndAMissingOneRemovesNothing) {
  const Outcome bad = RunInstaller(home, {"-u..\\x.ini"});
  ASSERT_TRUE(bad.ended);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.errors.find("names no uninstall script of the Windows folder"), std::string::npos) << bad.errors;
  // A script that is not there has no manifest either: nothing is removed,
  // and the run says so.
  const Outcome missing = RunInstaller(home, {"-unothere.ini"});
  ASSERT_TRUE(missing.ended);
  EXPECT_EQ(missing.status, 1) << missing.errors;
  EXPECT_NE(missing.errors.find("\"nothere.ini\" names no uninstall script of the Windows folder"), std::string::npos)
      << missing.errors;
}

// One run at a time in a prefix: while another holds it, an install and an
// uninstall each wait a little, then end with a message and status 1,
// having changed nothing; once the other has ended the install is done.
TEST_F(InstallerAuto, WhileAnotherRunHoldsThePrefixARunEndsChangingNothing) {
  scratch.Write("disc/f.txt", "f");
  std::ofstream(disc + "/install.ini", std::ios::binary | std::ios::trunc)
      << "[Main]\r\nProgram Name=Demo\r\nSetup Name=setup\r\nUninstallIni Name=demo.ini\r\n"
      << "NumGroups=1\r\n[Group1]\r\nSource=\\f.txt\r\nDest=C:\\Demo\\f.txt\r\n";
  RunLock other;
  ASSERT_TRUE(other.Take(0));
  const auto before = Snapshot(PrefixFolder());
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{"-udemo.ini"}}) {
    const Outcome out = RunInstaller(home, args);
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.status, 1) << out.errors;
    EXPECT_NE(out.errors.find("CorvaneInstall: Another install, update or uninstall is running in "),
              std::string::npos)
        << out.errors;
    EXPECT_NE(out.errors.find("ended before its job was done: "), std::string::npos) << out.errors;
    EXPECT_EQ(Snapshot(PrefixFolder()), before);
  }
  other.Release();
  const Outcome out = RunInstaller(home);
  EXPECT_EQ(out.status, 0) << out.errors;
  EXPECT_EQ(Read(DriveC() + "Demo/f.txt"), "f");
}

}  // namespace
}  // namespace kestrel::testing
