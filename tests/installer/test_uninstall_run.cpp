// The update run's file step and the uninstall run, each case in a prefix of
// its own: what they change, what they keep, and scripts that would take
// more than the install made.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "DesktopEntry.h"
#include "InstallFixture.h"
#include "Registry.h"
#include "UninstallRun.h"

#include <set>

namespace kestrel::testing {
namespace {

std::int32_t SharedCount(const std::string &path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kSharedDllsKey, false) || !reg.ValueExists(path)) return -999;
  return reg.ReadInteger(path);
}

void SetShared(const std::string &path, std::int32_t count) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(kSharedDllsKey, true);
  reg.WriteInteger(path, count);
}

class UninstallTest : public InstallTest {
 protected:
  // Installs the disc's script, then runs the uninstaller on its copy.
  void Uninstall(const std::string &name = "demo.ini") {
    TInstallerState u;
    ScopedShell useShell(shell);
    RunUninstall(u, host, name);
    EXPECT_TRUE(u.Finished);
  }

  std::string ProductKeyValue() {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey("\\Software\\Brightmoor\\Demo", false)) return "<no key>";
    return reg.ValueExists("InstallDir") ? reg.ReadString("InstallDir") : "<no value>";
  }
  static bool HasEntry() { return TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo"); }

  static constexpr const char *kMain =
      "Key=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nExeName=lantern\r\n";
  static constexpr const char *kRecordKey =
      "[RegKey1]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Demo\r\nInstallDir=<InstallDir>\r\n";
};

TEST_F(UninstallTest, RemovesWhatTheInstallMadeAndKeepsWhatThePartSaysStays) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/skins/demo/scheme.ini", "[s]");
  scratch.Write("disc/docs/readme.txt", "r");
  Script("NumGroups=3\r\nNumLinks=1\r\nNumRegKeys=2\r\nNumCourseItems=1\r\nNumInis=1\r\n"
         "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[Group2]\r\nSource=\\docs\\*.*\r\nDest=<InstallDir>\\docs\r\nDontDelete=true\r\n"
         "[Group3]\r\nSetupOnly=true\r\nSource=\\setup\r\nSetupExe=x\r\n"
         "[Link1]\r\nDest=\\Programs\\Demo\\\r\nLinkName=Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n"
         "[Ini1]\r\nFileName=demo-settings.ini\r\nGroup=Paths\r\nString=Home\r\nValue=<InstallDir>\r\n"
         + std::string(kRecordKey) +
         "[RegKey2]\r\nRoot=HKEY_CURRENT_USER\r\nKey=\\Software\\Demo\\Settings\r\nSize=integer:3\r\n"
         "[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Brightmoor\\Kestrel\\Lantern\\C1\r\n"
         "StreamDir=<CurrentDrive>:\\c1\\\r\n",
         kMain);
  // The player's own settings share its key with the course's.
  TRegistry player(HKEY_LOCAL_MACHINE);
  player.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern\\C1", true);
  player.WriteString("Viewed", "the player's");
  ASSERT_EQ(Install("C:\\Program Files\\Demo"), RunEnd::Completed);
  const std::string dir = Native("C:\\Program Files\\Demo");
  ASSERT_TRUE(fs::exists(dir + "/lantern"));
  // The learner's data written after the install stays.
  scratch.Write("prefix/drive_c/Program Files/Demo/skins/demo/mine.txt", "learner's");

  Uninstall();
  EXPECT_FALSE(fs::exists(dir + "/lantern"));
  EXPECT_FALSE(fs::exists(dir + "/skins/demo/scheme.ini"));
  EXPECT_EQ(Read(dir + "/skins/demo/mine.txt"), "learner's");
  EXPECT_EQ(Read(dir + "/docs/readme.txt"), "r");  // DontDelete
  EXPECT_TRUE(fs::exists(scratch.Path("trash/lantern")));  // to the trash, not deleted
  const std::string menu = DefaultStartMenuFolder();
  EXPECT_FALSE(fs::exists(menu + "/Programs/Demo/Lantern.desktop"));
  EXPECT_TRUE(fs::is_directory(menu + "/Programs/Demo"));  // menu folders stay
  EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "bmunins2.exe"));
  EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "demo.ini"));
  EXPECT_NE(Read(NativeWindowsFolder() + "demo-settings.ini").find("Home="), std::string::npos);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists(std::string(kUninstallKey) + "Demo"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Brightmoor\\Demo"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Brightmoor\\Kestrel\\Lantern"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern\\C1", false));
  EXPECT_EQ(reg.ReadString("Viewed"), "the player's");
  EXPECT_FALSE(reg.ValueExists("StreamDir"));
  EXPECT_FALSE(TRegistry(HKEY_CURRENT_USER).KeyExists("\\Software\\Demo\\Settings"));
  EXPECT_TRUE(TRegistry(HKEY_CURRENT_USER).KeyExists("\\Software\\Demo"));  // its parent is not the section's
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});

  // Started again: the product's key is gone, so nothing happens.
  Uninstall();
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
}

TEST_F(UninstallTest, SharedFilesAreCountedDownAndUnregisteredAtTheLastUse) {
  const std::string libs = KESTREL_SELFREG_DIR;
  fs::create_directories(Native("C:\\Demo"));
  fs::copy_file(libs + "/selfreg_ok.so", Native("C:\\Demo\\two.dll"));
  fs::copy_file(libs + "/selfreg_ok.so", Native("C:\\Demo\\zero.dll"));
  fs::copy_file(libs + "/selfreg_ok.so", Native("C:\\Demo\\last.dll"));
  fs::copy_file(libs + "/selfreg_fails.so", Native("C:\\Demo\\fails.dll"));
  fs::copy_file(libs + "/noentry.so", Native("C:\\Demo\\noentry.dll"));
  fs::copy_file(libs + "/selfreg_ok.so", Native("C:\\Demo\\others.dll"));
  fs::copy_file(libs + "/selfreg_ok.so", Native("C:\\Demo\\kept.dll"));
  SetShared("C:\\Demo\\two.dll", 2);
  SetShared("C:\\Demo\\zero.dll", 0);
  SetShared("C:\\Demo\\last.dll", 1);
  SetShared("C:\\Demo\\others.dll", 1);
  Script(std::string("NumDllToReg=7\r\nNumRegKeys=1\r\n") + kRecordKey +
             "[RegDll1]\r\nDest=C:\\Demo\\two.dll\r\nShared=true\r\nRegFile=true\r\n"
             "[RegDll2]\r\nDest=C:\\Demo\\zero.dll\r\nShared=true\r\nRegFile=true\r\n"
             "[RegDll3]\r\nDest=C:\\Demo\\last.dll\r\nShared=true\r\nRegFile=true\r\nChangeDir=true\r\nDir=C:\\Demo\r\n"
             "[RegDll4]\r\nDest=C:\\Demo\\fails.dll\r\nRegFile=true\r\n"
             "[RegDll5]\r\nDest=C:\\Demo\\noentry.dll\r\nRegFile=true\r\n"
             "[RegDll6]\r\nDest=C:\\Demo\\others.dll\r\nRegFile=true\r\n"
             "[RegDll7]\r\nDest=C:\\Demo\\kept.dll\r\nRegFile=true\r\nNoDelete=true\r\n"
             "[RegDll8]\r\nDest=C:\\Demo\\notmine.dll\r\nRegFile=true\r\n",
         kMain);
  fs::copy_file(libs + "/selfreg_ok.so", Native("C:\\Demo\\notmine.dll"));
  // Recorded as installed without running the install (its own copies and
  // counts are not what this case is about): its manifest names every file
  // but notmine.dll, which was there before.
  fs::copy_file(disc + "/install.ini", NativeWindowsFolder() + "demo.ini");
  Manifest made;
  for (const char *dll : {"two", "zero", "last", "fails", "noentry", "others", "kept"})
    made.AddFile(Native("C:\\Demo\\" + std::string(dll) + ".dll"));
  made.AddFile(Native("C:\\Demo\\notmine.dll"), true);
  ASSERT_TRUE(made.Save(ManifestFileFor("C:\\windows", "demo.ini")));
  TRegistry(HKEY_LOCAL_MACHINE).OpenKey("\\Software\\Brightmoor\\Demo", true);
  Uninstall();
  EXPECT_EQ(SharedCount("C:\\Demo\\two.dll"), 1);
  EXPECT_TRUE(fs::exists(Native("C:\\Demo\\two.dll")));
  EXPECT_EQ(SharedCount("C:\\Demo\\zero.dll"), -1);
  EXPECT_TRUE(fs::exists(Native("C:\\Demo\\zero.dll")));
  EXPECT_EQ(SharedCount("C:\\Demo\\last.dll"), -999);  // the value went with the last use
  EXPECT_FALSE(fs::exists(Native("C:\\Demo\\last.dll")));
  EXPECT_FALSE(fs::exists(Native("C:\\Demo\\fails.dll")));
  EXPECT_FALSE(fs::exists(Native("C:\\Demo\\noentry.dll")));
  // Counted by another product: neither unregistered nor deleted.
  EXPECT_TRUE(fs::exists(Native("C:\\Demo\\others.dll")));
  EXPECT_EQ(SharedCount("C:\\Demo\\others.dll"), 1);
  EXPECT_TRUE(fs::exists(Native("C:\\Demo\\kept.dll")));
  // Not made by the install: neither unregistered nor deleted.
  EXPECT_TRUE(fs::exists(Native("C:\\Demo\\notmine.dll")));
  EXPECT_EQ(Read(Native("C:\\Demo\\unregistered.mark")), "unregistered\nunregistered\n");
  EXPECT_EQ(messages, (std::vector<std::string>{"C:\\Demo\\fails.dll Unregister failed",
                                                "Error Getting ProcAddress C:\\Demo\\noentry.dll"}));
}

// Groups whose Dest names more than the install made: nothing outside the
// manifest is deleted, with or without one.
TEST_F(UninstallTest, HostileGroupsDeleteNothingOutsideTheManifest) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("prefix/drive_c/Program Files/Other/other.exe", "other");
  scratch.Write("host/home/notes.txt", "mine");
  Script("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n" +
             std::string(kRecordKey),
         kMain);
  ASSERT_EQ(Install("C:\\Program Files\\Demo"), RunEnd::Completed);
  // The script copy is changed to name other folders for its groups.
  const std::string hostile =
      "[Main]\r\nProgram Name=Demo\r\nKey=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nNumGroups=8\r\nNumRegKeys=2\r\n"
      "[Group1]\r\nDest=<SystemDir>\r\n[Group2]\r\nDest=<WindowsDir>\\\r\n[Group3]\r\nDest=C:\\Program Files\r\n"
      "[Group4]\r\nDest=Z:\\home\r\n[Group5]\r\nDest=C:\\Program Files\\..\\..\r\n[Group6]\r\nDest=<InstallDir>\\..\r\n"
      "[Group7]\r\nDest=\\\r\n[Group8]\r\nDest=C:\r\n"
      "[RegKey1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\r\nX=1\r\n"
      "[RegKey2]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Microsoft\\Windows\r\nX=1\r\n";
  std::ofstream(NativeWindowsFolder() + "demo.ini", std::ios::trunc) << hostile;
  // The uninstall makes the user's trash when it is missing; nothing else
  // of the host changes.
  const std::vector<std::string> trash = {"home/.local"};
  const auto before = Snapshot(scratch.Path("host"), trash);
  const std::vector<std::string> ignored = {"drive_c/windows/demo.ini.manifest", "HKEY_LOCAL_MACHINE.reg",
                                            "HKEY_LOCAL_MACHINE.reg.lock"};
  const auto prefixBefore = Snapshot(scratch.Path("prefix"), ignored);
  Manifest made;
  ASSERT_TRUE(made.Load(ManifestFileFor("C:\\windows", "demo.ini")));
  std::set<std::string> listed;
  for (const auto &e : made.Entries()) listed.insert(fs::path(e.path).lexically_relative(scratch.Path("prefix")).string());
  Uninstall();
  EXPECT_EQ(Snapshot(scratch.Path("host"), trash), before);
  // "C:\Program Files" lies outside the system folders: of it only what the
  // install made went; everything else in the prefix is as it was.
  const auto prefixAfter = Snapshot(scratch.Path("prefix"), ignored);
  for (const auto &[path, content] : prefixBefore) {
    auto after = prefixAfter.find(path);
    if (after == prefixAfter.end())
      EXPECT_TRUE(listed.count(path)) << path << " was deleted but the install did not make it";
    else
      EXPECT_EQ(after->second, content) << path;
  }
  EXPECT_TRUE(fs::exists(DriveC() + "Program Files/Other/other.exe"));
  EXPECT_FALSE(fs::exists(DriveC() + "Program Files/Demo/lantern"));
  // Keys of fewer than three levels, or holding others' values, stay.
  EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));

  // Without a manifest (an older installation, or one deleted) nothing at
  // all is removed, and an empty install folder deletes nothing either.
  std::error_code ec;
  fs::remove(NativeWindowsFolder() + "demo.ini.manifest", ec);
  TRegistry r2(HKEY_LOCAL_MACHINE);
  r2.OpenKey("\\Software\\Brightmoor\\Demo", true);
  r2.WriteString("InstallDir", "C:\\Program Files\\Demo");
  std::ofstream(NativeWindowsFolder() + "demo.ini", std::ios::trunc) << hostile;
  shell.trashed.clear();
  Uninstall();
  r2.WriteString("InstallDir", "");
  std::ofstream(NativeWindowsFolder() + "demo.ini", std::ios::trunc)
      << "[Main]\r\nProgram Name=Demo\r\nKey=\\Software\\Brightmoor\\Demo\r\nString=InstallDir\r\nNumGroups=2\r\n"
         "[Group1]\r\nDest=<InstallDir>\r\n[Group2]\r\nDest=<InstallDir>\\\r\n";
  Uninstall();
  EXPECT_EQ(Snapshot(scratch.Path("host"), trash), before);
  EXPECT_TRUE(fs::exists(DriveC() + "Program Files/Other/other.exe"));
  EXPECT_TRUE(fs::exists(NativeSystemFolder()));
  EXPECT_TRUE(shell.trashed.empty());
}

TEST_F(UninstallTest, UpdateCopiesOnlyNewerFilesIntoTheRegisteredFolder) {
  scratch.Write("disc/lib/a.dll", "disc a");
  scratch.Write("disc/lib/b.dll", "disc b");
  scratch.Write("disc/lib/c.dll", "disc c");
  scratch.Write("disc/lib/d.dll", "disc d");
  scratch.Write("prefix/drive_c/Elsewhere/a.dll", "old a");
  scratch.Write("prefix/drive_c/Elsewhere/b.dll", "old b");
  scratch.Write("prefix/drive_c/Elsewhere/d.dll", "old d");
  Script("NumDllToReg=4\r\n"
         "[Updating files1]\r\nDescription=Checking a\r\n"
         "[RegDll1]\r\nSource=\\lib\\a.dll\r\nDest=<InstallDir>\\a.dll\r\nCheckVersion=true\r\n"
         "[RegDll2]\r\nSource=\\lib\\b.dll\r\nDest=<InstallDir>\\b.dll\r\nCheckVersion=true\r\n"
         "[RegDll3]\r\nSource=\\lib\\c.dll\r\nDest=<InstallDir>\\c.dll\r\nCheckVersion=true\r\n"
         "[RegDll4]\r\nSource=\\lib\\d.dll\r\nDest=<InstallDir>\\d.dll\r\nCheckVersion=false\r\n");
  struct VersionHost : TestHost {
    std::string FileVersionText(const std::string &f) override {
      const bool onDisc = f.find("/disc/") != std::string::npos;
      if (f.find("a.dll") != std::string::npos) return onDisc ? "2.0.0.5" : "1.9.9.9";
      if (f.find("b.dll") != std::string::npos) return onDisc ? "2.9.9.9" : "3.0.0.0";
      return "";
    }
  } versions;
  state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
  RunUpdate(state, versions, "C:\\Elsewhere");
  EXPECT_EQ(Read(Native("C:\\Elsewhere\\a.dll")), "disc a");  // newer: copied
  EXPECT_EQ(Read(Native("C:\\Elsewhere\\b.dll")), "old b");   // older: left
  EXPECT_EQ(Read(Native("C:\\Elsewhere\\c.dll")), "disc c");  // missing: copied without versions
  EXPECT_EQ(Read(Native("C:\\Elsewhere\\d.dll")), "old d");   // not checked: left alone
  EXPECT_FALSE(fs::exists(Native("C:\\Program Files\\Demo")));
  EXPECT_EQ(versions.captions, (std::vector<std::string>{"Checking a", "", "", ""}));
  EXPECT_TRUE(messages.empty());
}

// The desktop's own trash, as a user without ~/.local/share has it: made
// where the trash rules put it, or, when it cannot be made, nothing is
// removed and the user is told; the folder the uninstaller runs in is never
// written to.
TEST_F(UninstallTest, WithoutATrashFolderItIsMadeOrNothingIsRemoved) {
  scratch.Write("disc/files/a.txt", "a");
  Script(std::string("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\r\n") +
             kRecordKey,
         kMain);
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string installed = Native("C:\\Program Files\\Demo\\a.txt");
  const std::string start = scratch.Path("start");
  fs::create_directories(start);
  fs::current_path(start);
  ASSERT_FALSE(fs::exists(home + "/.local"));

  // A file where the data folder should be: the trash cannot be made.
  const std::string blocked = home + "/blocked";
  std::ofstream(blocked) << "x";
  setenv("XDG_DATA_HOME", (blocked + "/share").c_str(), 1);
  messages.clear();
  TInstallerState first;
  RunUninstall(first, host, "demo.ini");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("The desktop's trash cannot be made (cannot make ", 0), 0u) << messages[0];
  EXPECT_EQ(first.Stopped, messages[0]);
  EXPECT_EQ(Read(installed), "a");
  EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo"));
  EXPECT_TRUE(Snapshot(start).empty());

  // No data folder at all: the trash is made there, mode 0700.
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  messages.clear();
  TInstallerState second;
  RunUninstall(second, host, "demo.ini");
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(fs::exists(installed));
  for (const char *folder : {"", "/files", "/info"}) {
    struct stat st{};
    ASSERT_EQ(stat((home + "/.local/share/Trash" + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_FALSE(Snapshot(home + "/.local/share/Trash/files").empty());
  EXPECT_TRUE(Snapshot(start).empty());
}

// The manifest is the uninstall's only guide: without it, or with one that
// cannot be read, nothing is removed (the learners' data, the install's own
// files and another product's files in a shared folder all stay byte for
// byte), the uninstall says why and keeps its entry, so it can be run again
// once the manifest is back. With it, the data folder still stays, and a
// second uninstall finds nothing more to remove.
TEST_F(UninstallTest, WithoutItsManifestNothingIsRemovedAndTheEntryStays) {
  OtherProduct other;
  other.Lay();
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/data/Users.dbf", "learners");
  scratch.Write("disc/shared/ours.txt", "ours");
  scratch.Write("prefix/drive_c/Program Files/Common Files/Shared/theirs.txt", "theirs");
  Script(std::string("NumGroups=3\r\nNumRegKeys=1\r\nNumLinks=1\r\n"
                     "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
                     "[Group2]\r\nSource=\\data\\*.*\r\nDest=<InstallDir>\\Data\r\n"
                     "[Group3]\r\nSource=\\shared\\*.*\r\nDest=C:\\Program Files\\Common Files\\Shared\r\n"
                     "[Link1]\r\nDest=\\Demo\r\nLinkName=\\Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n") +
             kRecordKey,
         kMain);
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string manifest = ManifestFileFor("C:\\windows", "demo.ini");
  const std::string saved = Read(manifest);
  const std::string dir = Native("C:\\Program Files\\Demo");
  const std::string shortcut = DefaultStartMenuFolder() + "/Demo/Lantern.desktop";
  ASSERT_TRUE(fs::exists(shortcut));
  const struct {
    const char *what;
    const char *content;  // null: no manifest
  } cases[] = {{"is missing", nullptr}, {"is damaged", "F 12 x C:/half a line\n"}, {"is damaged", "V HKEY\n"},
                 {"is damaged", "V HKEY_LOCAL_MACHINE\t\\Software\\Demo\tSize\td:12x\t\n"}};
  for (const auto &c : cases) {
    std::error_code ec;
    fs::remove(manifest, ec);
    if (c.content) std::ofstream(manifest, std::ios::binary) << c.content;
    const auto prefixBefore = Snapshot(scratch.Path("prefix"));
    const auto homeBefore = Snapshot(home);
    const auto otherBefore = other.Whole();
    messages.clear();
    TInstallerState u;
    {
      ScopedShell useShell(shell);
      RunUninstall(u, host, "demo.ini");
    }
    EXPECT_EQ(u.Stopped, "The record of what the install of Demo made, C:\\windows\\demo.ini.manifest, " +
                             std::string(c.what) +
                             ", so nothing was removed; run the uninstall again once it is back as the install wrote it.");
    EXPECT_EQ(messages, std::vector<std::string>{u.Stopped});
    EXPECT_EQ(Snapshot(scratch.Path("prefix")), prefixBefore) << c.what;
    EXPECT_EQ(Snapshot(home), homeBefore) << c.what;
    EXPECT_EQ(other.Whole(), otherBefore);
    EXPECT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo"));
  }

  // The manifest put back: what the install made goes, but the data folder
  // and the other product's file in the shared folder.
  std::ofstream(manifest, std::ios::binary | std::ios::trunc) << saved;
  messages.clear();
  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(fs::exists(dir + "/lantern"));
  EXPECT_FALSE(fs::exists(shortcut));
  EXPECT_EQ(Read(dir + "/Data/Users.dbf"), "learners");
  EXPECT_FALSE(fs::exists(DriveC() + "Program Files/Common Files/Shared/ours.txt"));
  EXPECT_EQ(Read(DriveC() + "Program Files/Common Files/Shared/theirs.txt"), "theirs");
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Demo"));

  // Run again with the product's key back (as another install left it): the
  // manifest lists only what stayed, and nothing more goes.
  TRegistry key(HKEY_LOCAL_MACHINE);
  key.OpenKey("\\Software\\Brightmoor\\Demo", true);
  key.WriteString("InstallDir", "C:\\Program Files\\Demo");
  const auto prefixBefore = Snapshot(scratch.Path("prefix"), {"HKEY_LOCAL_MACHINE.reg", "drive_c/windows/demo.ini.manifest"});
  shell.trashed.clear();
  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_TRUE(shell.trashed.empty());
  EXPECT_EQ(Snapshot(scratch.Path("prefix"), {"HKEY_LOCAL_MACHINE.reg", "drive_c/windows/demo.ini.manifest"}),
            prefixBefore);
}

// Entries naming what another product owns: its shortcut is not replaced,
// its shared file (named by another path text) keeps its count and is not
// unregistered or deleted, its own file is not unlinked, and its registry
// value gets back what it held. After install and uninstall the other
// product is as it was.
TEST_F(UninstallTest, AnotherProductsShortcutSharedFileAndValuesStayAsTheyWere) {
  OtherProduct other;
  other.Lay();
  scratch.Write("prefix/drive_c/Other/plugin.dll", "other plugin");
  const std::string theirLink = DefaultStartMenuFolder() + "/otherprod.desktop";
  scratch.Write("host/home/.local/share/applications/otherprod.desktop",
                "[Desktop Entry]\nType=Application\nName=Other\nExec=/opt/other/run\n");
  ASSERT_TRUE(fs::exists(theirLink)) << theirLink;
  scratch.Write("disc/lib/other.dll", "our copy");
  scratch.Write("disc/lib/plugin.dll", "our plugin");
  host.versions = {{"other.dll", "1.0.0.0"}, {"plugin.dll", "1.0.0.0"}};
  Script(std::string("NumDllToReg=2\r\nNumLinks=1\r\nNumRegKeys=2\r\nNumCourseItems=1\r\n"
                     "[RegDll1]\r\nSource=\\lib\\other.dll\r\nDest=C:\\WINDOWS\\SYSTEM\\.\\other.dll\r\n"
                     "Shared=true\r\nCheckVersion=true\r\nRegAnyway=false\r\nRegFile=true\r\n"
                     "[RegDll2]\r\nSource=\\lib\\plugin.dll\r\nDest=C:\\Other\\plugin.dll\r\n"
                     "CheckVersion=true\r\nRegAnyway=true\r\nRegFile=true\r\n"
                     "[Link1]\r\nDest=\\\r\nLinkName=otherprod.desktop\r\nFileName=<InstallDir>\\lantern\r\n"
                     "[RegKey2]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Other\\Tool\r\nInstallDir=<InstallDir>\r\n"
                     "[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Other\\Tool\r\n"
                     "InstallDir=<CurrentDrive>:\\course\r\nCourse=1\r\n") +
             kRecordKey,
         kMain);
  const auto before = other.Whole();
  const std::string linkBefore = Read(theirLink);
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(Read(theirLink), linkBefore);
  EXPECT_EQ(SharedCount("C:\\windows\\system\\other.dll"), 2);
  EXPECT_EQ(SharedCount("C:\\WINDOWS\\SYSTEM\\.\\other.dll"), -999);  // one count per file
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Error Getting ProcAddress C:\\Other\\plugin.dll",
                          "Cannot make the shortcut " + ShownPaths(theirLink) +
                              ": it is another program's shortcut (it starts /opt/other/run); it was left as it is.",
                          "Install Complete"}));
  messages.clear();
  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(other.Whole(), before);
  EXPECT_EQ(Read(theirLink), linkBefore);
  TRegistry key(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(key.OpenKey(OtherProduct::kKey, false));
  EXPECT_FALSE(key.ValueExists("Course"));  // the value the install added went
}

// A newer disc's course settings written by the update into another
// product's key: recorded as the install's are, so that the uninstall gives
// that key back what it held.
TEST_F(UninstallTest, AnUpdatesCourseSettingsInAnotherProductsKeyAreUndone) {
  OtherProduct other;
  other.Lay();
  Script(kRecordKey + std::string(), std::string(kMain) + "NumRegKeys=1\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  const auto before = other.Whole();
  Script("[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Other\\Tool\r\nInstallDir=<CurrentDrive>:\\c2\r\n",
         std::string(kMain) + "NumCourseItems=1\r\n");
  state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
  CompleteUpdate(state, host);
  TRegistry key(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(key.OpenKey(OtherProduct::kKey, false));
  EXPECT_EQ(key.ReadString("InstallDir"), "D:\\c2");
  messages.clear();
  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(other.Whole(), before);
}

// A shortcut starts the player of the prefix it was installed into. An
// install into a second prefix leaves the first one's entry as it is (and
// says so), the second's uninstall leaves it too, and the first's removes it.
TEST_F(UninstallTest, ShortcutsBelongToTheirPrefix) {
  scratch.Write("disc/program/lantern", "ELF");
  Script(std::string("NumGroups=1\r\nNumLinks=1\r\nNumRegKeys=1\r\n"
                     "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
                     "[Link1]\r\nDest=\\Demo\r\nLinkName=\\Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n") +
             kRecordKey,
         kMain);
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string entry = DefaultStartMenuFolder() + "/Demo/Lantern.desktop";
  const std::string first = scratch.Path("prefix");
  const std::string firstPlayer = Native("C:\\Program Files\\Demo\\lantern");
  EXPECT_EQ(ExecCommand(ReadDesktopEntryExec(entry)),
            (std::vector<std::string>{"env", "KESTREL_PREFIX=" + first, firstPlayer}));
  const std::string text = Read(entry);

  const std::string second = scratch.Path("second prefix");
  setenv("KESTREL_PREFIX", second.c_str(), 1);
  ResetPrefix();
  EnsureShellFolders();
  messages.clear();
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_TRUE(fs::exists(Native("C:\\Program Files\\Demo\\lantern")));
  EXPECT_EQ(Read(entry), text);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Cannot make the shortcut " + entry + ": it is another program's shortcut (it starts " +
                             firstPlayer + "); it was left as it is.");
  Uninstall();
  EXPECT_EQ(Read(entry), text);

  setenv("KESTREL_PREFIX", first.c_str(), 1);
  ResetPrefix();
  Uninstall();
  EXPECT_FALSE(fs::exists(entry));
}

// What the trash does not take stays, named, at install and at uninstall;
// the uninstall then keeps its entry, the product's key and the shared
// files' counts, so that run again once the trash takes it, it removes the
// rest.
TEST_F(UninstallTest, WhatTheTrashDoesNotTakeIsNamedAndARunAgainRemovesIt) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/help.txt", "h");
  scratch.Write("disc/docs/manual.txt", "m");
  fs::create_directories(disc + "/lib");
  fs::copy_file(std::string(KESTREL_SELFREG_DIR) + "/selfreg_ok.so", disc + "/lib/engine.so");
  scratch.Write("prefix/drive_c/Old/old.txt", "old");
  scratch.Write("prefix/drive_c/Old/older.txt", "older");
  Script(std::string("NumDeletes=2\r\nNumGroups=2\r\nNumLinks=1\r\nNumDllToReg=1\r\nNumRegKeys=1\r\n"
                     "[Delete1]\r\nSource=C:\\Old\\old.txt\r\n[Delete2]\r\nSource=C:\\Old\\older.txt\r\n"
                     "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
                     "[Group2]\r\nSource=\\docs\\*.*\r\nDest=C:\\Manuals\r\n"
                     "[Link1]\r\nDest=\\Demo\r\nLinkName=\\Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n"
                     "[RegDll1]\r\nSource=\\lib\\engine.so\r\nDest=C:\\Shared\\engine.so\r\nShared=true\r\n"
                     "RegFile=true\r\nChangeDir=true\r\nDir=C:\\Shared\r\n") +
             kRecordKey,
         kMain);
  shell.trashRefuses = {"old.txt"};
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(messages, (std::vector<std::string>{"Cannot delete 1 file or folder, which stays:\n"
                                                "C:\\Old\\old.txt: it could not be moved to the trash",
                                                "Install Complete"}));
  EXPECT_EQ(Read(Native("C:\\Old\\old.txt")), "old");
  EXPECT_FALSE(fs::exists(Native("C:\\Old\\older.txt")));

  const std::string dir = Native("C:\\Program Files\\Demo");
  scratch.Write("prefix/drive_c/Program Files/Demo/mine.txt", "learner's");
  shell.trashRefuses = {"lantern", "Manuals"};
  messages.clear();
  Uninstall();
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Cannot remove 2 files and folders of Demo; they stay, and so does the uninstall entry, "
                          "so that the uninstall can be run again to remove them:\n"
                          "C:\\Program Files\\Demo\\lantern: it could not be moved to the trash\n"
                          "C:\\Manuals: it could not be moved to the trash"});
  EXPECT_TRUE(fs::exists(dir + "/lantern"));
  EXPECT_TRUE(fs::exists(Native("C:\\Manuals\\manual.txt")));
  EXPECT_FALSE(fs::exists(dir + "/help.txt"));
  EXPECT_FALSE(fs::exists(DefaultStartMenuFolder() + "/Demo/Lantern.desktop"));
  EXPECT_TRUE(HasEntry());
  EXPECT_EQ(ProductKeyValue(), "C:\\Program Files\\Demo");
  EXPECT_EQ(SharedCount("C:\\Shared\\engine.so"), 1);
  EXPECT_TRUE(fs::exists(Native("C:\\Shared\\engine.so")));

  shell.trashRefuses.clear();
  messages.clear();
  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(fs::exists(dir + "/lantern"));
  EXPECT_FALSE(fs::exists(Native("C:\\Manuals")));
  EXPECT_EQ(Read(dir + "/mine.txt"), "learner's");
  EXPECT_FALSE(HasEntry());
  EXPECT_EQ(ProductKeyValue(), "<no key>");
  EXPECT_EQ(SharedCount("C:\\Shared\\engine.so"), -999);
  EXPECT_FALSE(fs::exists(Native("C:\\Shared\\engine.so")));
  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// The product's key or its folder value gone (removed by hand, emptied by
// another program): the folder its uninstall entry names stands in. With
// neither, nothing of what the install copied can be removed: while the
// manifest lists files of the product that are there, the run names them
// and keeps the key, the entry and the manifest as they are, so that once
// the key is put back the uninstall removes the rest. A product whose
// record is gone, or that was never installed, ends silently.
TEST_F(UninstallTest, WithoutTheFolderOfTheProductWhatIsLeftIsNamed) {
  scratch.Write("disc/program/lantern", "ELF");
  Script(std::string("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n") +
             kRecordKey,
         kMain);
  const std::string missing =
      "The registry key HKEY_LOCAL_MACHINE\\Software\\Brightmoor\\Demo, which names the folder Demo was installed "
      "to, is missing";
  const std::string listed = "; nothing of Demo was removed, though the record of its install, "
                             "C:\\windows\\demo.ini.manifest, lists 1 file of it that is still there:\n"
                             "C:\\Program Files\\Demo\\lantern";
  const std::string unreached =
      "Cannot remove 1 file that the install of Demo made: the folder it was installed to is recorded neither in the "
      "registry key HKEY_LOCAL_MACHINE\\Software\\Brightmoor\\Demo nor in its uninstall entry, so nothing below that "
      "folder was removed; it stays, and so do the uninstall entry and the record of the install, so that the "
      "uninstall can be run again to remove it:\nC:\\Program Files\\Demo\\lantern";
  enum Key { kGone, kNoValue, kEmpty };
  const struct {
    Key key;
    bool entry, location;  // the uninstall entry, its InstallLocation
    std::string said;      // empty: the uninstall removes it all
  } cases[] = {
      {kNoValue, true, true, ""},
      {kEmpty, true, true, ""},
      {kGone, true, false, missing + listed},
      {kGone, false, false, missing + ", and so is its uninstall entry" + listed},
      {kNoValue, true, false, unreached},
      {kEmpty, true, false, unreached},
  };
  const std::string file = Native("C:\\Program Files\\Demo\\lantern");
  const std::string manifest = ManifestFileFor("C:\\windows", "demo.ini");
  for (const auto &c : cases) {
    const std::string name = std::to_string(c.key) + (c.entry ? " entry" : "") + (c.location ? " location" : "");
    messages.clear();
    ASSERT_EQ(Install(), RunEnd::Completed) << name;
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (c.key == kGone) reg.DeleteKey("\\Software\\Brightmoor\\Demo");
    ASSERT_TRUE(c.key == kGone || reg.OpenKey("\\Software\\Brightmoor\\Demo", false));
    if (c.key == kNoValue) reg.DeleteValue("InstallDir");
    if (c.key == kEmpty) reg.WriteString("InstallDir", "");
    reg.CloseKey();
    if (!c.entry) reg.DeleteKey(std::string(kUninstallKey) + "Demo");
    ASSERT_TRUE(!c.entry || reg.OpenKey(std::string(kUninstallKey) + "Demo", false));
    if (!c.location) reg.DeleteValue("InstallLocation");
    reg.CloseKey();
    const std::string record = Read(manifest);

    messages.clear();
    Uninstall();
    if (c.said.empty()) {
      EXPECT_TRUE(messages.empty()) << name << ": " << messages.front();
      EXPECT_FALSE(fs::exists(file)) << name;
      EXPECT_FALSE(HasEntry()) << name;
      // A value changed since the install wrote it stays, as another's.
      EXPECT_EQ(ProductKeyValue(), c.key == kEmpty ? "" : "<no key>") << name;
      reg.DeleteKey("\\Software\\Brightmoor\\Demo");
      continue;
    }
    EXPECT_EQ(messages, std::vector<std::string>{c.said}) << name;
    EXPECT_TRUE(fs::exists(file)) << name;
    EXPECT_EQ(HasEntry(), c.entry) << name;
    EXPECT_EQ(ProductKeyValue(), c.key == kGone ? "<no key>" : c.key == kEmpty ? "" : "<no value>") << name;
    EXPECT_EQ(Read(manifest), record) << name;
    // The key put back, as the user is told to, the uninstall removes it.
    reg.OpenKey("\\Software\\Brightmoor\\Demo", true);
    reg.WriteString("InstallDir", "C:\\Program Files\\Demo");
    reg.CloseKey();
    messages.clear();
    Uninstall();
    EXPECT_TRUE(messages.empty()) << name << ": " << messages.front();
    EXPECT_FALSE(fs::exists(file)) << name;
    EXPECT_FALSE(HasEntry()) << name;
  }

  // With its record gone, and for a product never installed (a script copy
  // alone), there is nothing to say.
  for (int run = 0; run < 2; ++run) {
    messages.clear();
    Uninstall();
    EXPECT_TRUE(messages.empty()) << messages.front();
    fs::remove(manifest);
  }
}

// An install that ends after its copies, before it writes the product's key
// and its manifest (the disk filled up, the process was killed): each file
// copied is on record as it was made, the uninstall entry names the
// folder, and the uninstall removes all of it.
TEST_F(UninstallTest, AnInstallThatEndedAfterItsCopiesIsRemovedWhole) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/skins/blue/scheme.ini", "[s]");
  scratch.Write("disc/lib/engine.so", "lib");
  Script(std::string("NumGroups=1\r\nNumDllToReg=1\r\nNumRegKeys=1\r\n"
                     "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
                     "[RegDll1]\r\nDescription=Shared\r\nSource=\\lib\\engine.so\r\nDest=C:\\Shared\\engine.so\r\n") +
             kRecordKey,
         kMain);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct EndsAtTheSharedFiles : TestHost {
      void SetCaption(const std::string &text) override {
        if (text == "Shared") _exit(0);  // no destructor runs, nothing more is written
        TestHost::SetCaption(text);
      }
    } ends;
    state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
    const ScriptMain m = ReadScriptMain(*state.Script);
    state.ProgramName = m.programName;
    state.UninstallIniName = m.uninstallIniName;
    ScopedShell useShell(shell);
    ScopedWindowFinder useFinder(finder);
    RunInstall(state, ends, "C:\\Program Files\\Demo", limits);
    _exit(1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string dir = Native("C:\\Program Files\\Demo");
  ASSERT_TRUE(fs::exists(dir + "/skins/blue/scheme.ini"));
  ASSERT_EQ(ProductKeyValue(), "<no key>");

  Uninstall();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(HasEntry());
}

// The player's data folder is the install folder, holds it, or is its Data
// folder: the program files and the movie index the groups copied go; the
// learners' tables, the tables the disc shipped, and what the pre-install
// made there stay.
TEST_F(UninstallTest, InTheDataFolderOnlyWhatTheGroupsCopiedGoes) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/skins/blue/scheme.ini", "[s]");
  scratch.Write("disc/index/index.dbf", "movies");
  scratch.Write("disc/tables/Courses.dbf", "shipped");
  const struct {
    const char *installDir, *data;
  } cases[] = {{"C:\\Apps\\Demo1", "<InstallDir>\\Data"},
               {"C:\\Apps\\Demo2", "<InstallDir>\\"},
               {"C:\\Apps\\Demo3", "<InstallDir>"},
               {"C:\\Apps\\Demo4", "C:\\Apps"}};
  for (const auto &c : cases) {
    std::string data = c.data;
    const std::string join = data.back() == '\\' ? "" : "\\";
    Script(std::string("NumGroups=3\r\nNumRegKeys=1\r\n"
                       "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
                       "[Group2]\r\nSource=\\index\\*.*\r\nDest=") +
               data + join + "KST101\r\n[Group3]\r\nSource=\\tables\\*.*\r\nDest=" + data + "\r\n" + kRecordKey +
               "CourseDatabase=" + data + "\r\n",
           std::string(kMain) +
               "DatabaseRoot=HKEY_LOCAL_MACHINE\r\nDatabaseKey=\\Software\\Brightmoor\\Demo\r\n"
               "DatabaseString=CourseDatabase\r\n");
    messages.clear();
    ASSERT_EQ(Install(c.installDir), RunEnd::Completed) << c.data;
    const std::string dir = Native(c.installDir);
    const std::string tables = Native(data.find("<InstallDir>") == 0 ? c.installDir + data.substr(12) : data);
    // The player's tables and the pre-install's test, made since.
    fs::create_directories(tables + "/KST101T");
    std::ofstream(tables + "/Users.dbf") << "learners";
    std::ofstream(tables + "/KST101T/KSTQ.dbf") << "test";
    Uninstall();
    EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"}) << c.data;
    EXPECT_FALSE(fs::exists(dir + "/lantern")) << c.data;
    EXPECT_FALSE(fs::exists(dir + "/skins")) << c.data;
    EXPECT_FALSE(fs::exists(tables + "/KST101")) << c.data;
    EXPECT_EQ(Read(tables + "/Courses.dbf"), "shipped") << c.data;
    EXPECT_EQ(Read(tables + "/Users.dbf"), "learners") << c.data;
    EXPECT_EQ(Read(tables + "/KST101T/KSTQ.dbf"), "test") << c.data;
    EXPECT_FALSE(HasEntry()) << c.data;
  }
}

// Manifest lines written inside the install's folder that lead out of it,
// by ".." or by a link made since: nothing they name is touched, and one
// message says so.
TEST_F(UninstallTest, ManifestLinesAreJudgedWhereTheyLead) {
  scratch.Write("disc/program/lantern", "ELF");
  Script(std::string("NumGroups=1\r\nNumRegKeys=1\r\n[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n") +
             kRecordKey,
         kMain);
  ASSERT_EQ(Install("C:\\Program Files\\Hostile"), RunEnd::Completed);
  scratch.Write("prefix/drive_c/Other/keep.txt", "other's");
  scratch.Write("prefix/drive_c/Other/linked.txt", "other's too");
  fs::create_directories(DriveC() + "Other/empty");
  const std::string dir = Native("C:\\Program Files\\Hostile");
  fs::create_directory_symlink(DriveC() + "Other", dir + "/link");
  const auto line = [](const std::string &file, const std::string &written) {
    struct stat st{};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return "F " + std::to_string(st.st_size) + " " +
           std::to_string(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + " " +
           written + "\n";
  };
  std::ofstream(ManifestFileFor("C:\\windows", "demo.ini"), std::ios::app)
      << line(DriveC() + "Other/keep.txt", dir + "/../../Other/keep.txt") << "D 0 0 " << dir << "/../../Other/empty\n"
      << line(DriveC() + "Other/linked.txt", dir + "/link/linked.txt");
  const auto before = Snapshot(DriveC() + "Other");
  messages.clear();
  Uninstall();
  EXPECT_EQ(Snapshot(DriveC() + "Other"), before);
  EXPECT_FALSE(fs::exists(dir + "/lantern"));
  EXPECT_EQ(messages, std::vector<std::string>{
                          "The record of what the install of Demo made, C:\\windows\\demo.ini.manifest, names 3 "
                          "paths in the folders the install made that lead out of them; they were left as they are:\n"
                          "C:\\Other\\empty\nC:\\Other\\keep.txt\nC:\\Other\\linked.txt"});
}

}  // namespace
}  // namespace kestrel::testing
