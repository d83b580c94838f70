// Runs where something goes wrong under them: an install folder on a file
// system of its own (its trash is at that file system's top), a copy that
// breaks off, and disc names the record of what was installed cannot hold.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

#include "FileSystemTesting.h"
#include "InstallFixture.h"
#include "UninstallRun.h"

namespace kestrel::testing {
namespace {

using InstallMishaps = InstallTest;

constexpr const char *kMain = "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n";
constexpr const char *kRecordKey =
    "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n";

using test::MemoryDisk;

// The programs' folder on another file system than the home and its trash,
// as on a second disk: the uninstall moves what the install made to that
// file system's own trash, through the desktop's real trash.
TEST_F(InstallMishaps, AnInstallOnAnotherFileSystemIsRemovedToItsOwnTrash) {
  const MemoryDisk disk(DriveC() + "Program Files");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here (" << disk.why << ")";
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/Help/index.html", "help");
  Script(std::string("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n") +
             kRecordKey,
         kMain);
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string dir = Native("C:\\Program Files\\Demo");
  ASSERT_EQ(Read(dir + "/Help/index.html"), "help");
  messages.clear();
  TInstallerState u;
  RunUninstall(u, host, "demo.ini");
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(fs::exists(dir));
  const std::string trash = disk.at + "/.Trash-" + std::to_string(getuid());
  // In that trash, named from the file system's top folder.
  std::set<std::string> moved, paths;
  for (const auto &entry : fs::recursive_directory_iterator(trash + "/files"))
    if (entry.is_regular_file()) moved.insert(Read(entry.path()));
  for (const auto &entry : fs::directory_iterator(trash + "/info")) {
    const std::string info = Read(entry.path());
    const size_t at = info.find("\nPath=") + 6;
    paths.insert(info.substr(at, info.find('\n', at) - at));
  }
  EXPECT_EQ(moved, (std::set<std::string>{"ELF", "help"}));
  for (const std::string &path : paths) EXPECT_EQ(path.rfind("Demo", 0), 0u) << path;
  EXPECT_FALSE(paths.empty());
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists("\\Software\\Brightmoor\\Demo"));
}

// A copy that breaks off (here at a file size limit, as a full disk would
// stop it) leaves no part of a file: a new file is not there, and one it was
// to replace stays as it was.
TEST_F(InstallMishaps, ACopyThatBreaksOffLeavesNoPartOfAFile) {
  scratch.Write("disc/big.bin", std::string(256 * 1024, 'b'));
  const std::string target = DriveC() + "Target";
  fs::create_directories(target);
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "replacing a file" : "a new file");
    if (existed) scratch.Write("prefix/drive_c/Target/big.bin", "old");
    const pid_t child = fork();
    if (child == 0) {
      // Past the limit a write fails (instead of the signal ending the child).
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      const CopyResult r = CopyEntries(disc + "/big.bin", target + "/big.bin", false, nullptr);
      _exit(r.files == 0 && r.errors.size() == 1 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy was not said to fail";
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(target)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, existed ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{});
    if (existed) {
      EXPECT_EQ(Read(target + "/big.bin"), "old");
    }
  }
  // Without the limit the same copy is whole and replaces the old file.
  EXPECT_EQ(CopyEntries(disc + "/big.bin", target + "/big.bin", false, nullptr).errors, std::vector<std::string>{});
  EXPECT_EQ(Read(target + "/big.bin"), Read(disc + "/big.bin"));
}

// A disc name with a line break (a file, or a folder with files in it)
// cannot be a line of the record the uninstall goes by: it is not copied
// and a message names it, so nothing is left that no uninstall removes.
TEST_F(InstallMishaps, DiscNamesTheRecordCannotHoldAreNotCopied) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/two\nlines.txt", "x");
  scratch.Write("disc/program/carriage\rreturn.txt", "x");
  scratch.Write("disc/program/folder\nname/inside.txt", "x");
  Script(std::string("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n") +
             kRecordKey,
         kMain);
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string dir = Native("C:\\Program Files\\Demo");
  std::vector<std::string> copied;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    copied.push_back(entry.path().lexically_relative(dir).string());
  EXPECT_EQ(copied, std::vector<std::string>{"lantern"});
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("was not copied: its name holds a line break"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("(and 2 more)"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1], "Install Complete");
}

}  // namespace
}  // namespace kestrel::testing
