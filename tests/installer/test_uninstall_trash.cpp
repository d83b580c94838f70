// The uninstall through the desktop's real trash where the home trash is not
// as a plain home has it: one this user may not write in, and a data folder
// on a file system open to all users, where another user planted a trash of
// hers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSystemTesting.h"
#include "InstallFixture.h"
#include "UninstallRun.h"

namespace kestrel::testing {
namespace {

class UninstallTrash : public InstallTest {
 protected:
  // Installs a program with a folder of help, recorded under the product's
  // key, through the test's own shell.
  void InstallDemo() {
    scratch.Write("disc/program/lantern", "ELF");
    scratch.Write("disc/program/Help/index.html", "help");
    Script(
        "NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
        "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n",
        "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n");
    ASSERT_EQ(Install(), RunEnd::Completed) << (messages.empty() ? "" : messages.front());
    ASSERT_EQ(Read(Native("C:\\Program Files\\Demo\\Help\\index.html")), "help");
  }

  // The uninstall with the desktop's trash, as the uninstaller runs it:
  // what it stopped at, then its messages, one a line.
  std::string Uninstall() {
    messages.clear();
    TInstallerState u;
    RunUninstall(u, host, "demo.ini");
    std::string out = u.Stopped;
    for (const std::string &m : messages) out += "\n" + m;
    return out;
  }

  static bool HasEntry() { return TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo"); }
};

// The home trash's info folder read-only: the uninstall stops at once,
// names the folder, removes nothing and keeps its entry (the uninstaller
// ends with status 1); run again once the folder can be written in, it
// removes the product. Run in a child process that may not pass over
// permissions, with a time limit: an uninstall that kept trying to make an
// info file there would show as one that did not end.
TEST_F(UninstallTrash, AHomeTrashThatCannotBeWrittenInStopsItRemovingNothing) {
  InstallDemo();
  const std::string dir = Native("C:\\Program Files\\Demo");
  const std::string trash = home + "/.local/share/Trash";
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  chmod((trash + "/info").c_str(), 0500);
  const auto installed = Snapshot(dir);
  const test::ChildEnd end = test::RunInChild([&] { return Uninstall() + (HasEntry() ? "\n(entry kept)" : ""); });
  chmod((trash + "/info").c_str(), 0700);
  ASSERT_TRUE(end.ended) << end.how;
  const std::string stopped = "The desktop's trash cannot be made (cannot write in " + trash +
                              "/info: Permission denied); nothing of Demo was removed.";
  EXPECT_EQ(end.report, stopped + "\n" + stopped + "\n(entry kept)");
  EXPECT_EQ(Snapshot(dir), installed);
  EXPECT_TRUE(Snapshot(trash + "/files").empty());
  EXPECT_TRUE(Snapshot(trash + "/info").empty());

  EXPECT_EQ(Uninstall(), "");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(HasEntry());
  EXPECT_EQ(Read(trash + "/files/Demo/Help/index.html"), "help");
}

// The prefix and the data folder on one file system that every user may
// write in (mode 1777), the home on another; another user planted
// <top>/.Trash-<uid> there as a link to a folder of hers, open to all with
// files/ and info/ in it. The uninstall moves what the install made to the
// home trash, on that file system, and nothing into her folder.
TEST_F(UninstallTrash, OnASharedFileSystemNothingGoesToATrashAnotherUserPlanted) {
  // Room for the uninstaller, a copy of the running program.
  const test::MemoryDisk disk(scratch.Path("shared"), "size=512m,mode=1777");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here (" << disk.why << ")";
  fs::create_directories(disk.at + "/prefix");
  setenv("KESTREL_PREFIX", (disk.at + "/prefix").c_str(), 1);
  ResetPrefix();
  MapDrive('Z', scratch.Path("host"));
  EnsureShellFolders();
  const std::string data = disk.at + "/mine/.local/share";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string hers = disk.at + "/her-folder";
  ASSERT_TRUE(test::PlantAnotherUsersTrash(hers, disk.at + "/.Trash-" + std::to_string(getuid())));
  InstallDemo();
  const std::string dir = Native("C:\\Program Files\\Demo");
  ASSERT_EQ(dir.rfind(disk.at + "/", 0), 0u) << dir;

  EXPECT_EQ(Uninstall(), "");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(HasEntry());
  EXPECT_EQ(Snapshot(hers), (std::map<std::string, std::string>{{"files", "folder"}, {"info", "folder"}}));
  EXPECT_EQ(Read(data + "/Trash/files/Demo/lantern"), "ELF");
  EXPECT_NE(Read(data + "/Trash/info/Demo.trashinfo").find("\nPath=" + disk.at + "/prefix/"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::testing
