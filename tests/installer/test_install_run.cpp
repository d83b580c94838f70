// The install run against scripts, each case in a prefix of its own with the
// shell, the window finder and the clock scripted.
#include <gtest/gtest.h>

#include "DesktopEntry.h"
#include "InstallFixture.h"
#include "Registry.h"

namespace kestrel::testing {
namespace {

std::string RegString(HKEY root, const std::string &key, const std::string &name) {
  TRegistry reg(root);
  if (!reg.OpenKey(key, false)) return "<no key>";
  if (!reg.ValueExists(name)) return "<no value>";
  return reg.ReadString(name);
}

std::int32_t SharedCount(const std::string &path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kSharedDllsKey, false) || !reg.ValueExists(path)) return -999;
  return reg.ReadInteger(path);
}

using InstallRunTest = InstallTest;

TEST_F(InstallRunTest, EmptyScriptStillRecordsTheInstallAndCompletes) {
  Script("");
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string entry = std::string(kUninstallKey) + "Demo";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, entry, "DisplayName"), "Demo 1.0");
  // The command names the script's copy right after "-u", no blank between.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, entry, "UninstallString"), "C:\\windows\\bmunins2.exe -udemo.ini");
  const std::string windows = NativeWindowsFolder();
  // The uninstaller is this program itself, still runnable where it lies.
  EXPECT_EQ(fs::file_size(windows + "bmunins2.exe"), fs::file_size("/proc/self/exe"));
  EXPECT_TRUE((fs::status(windows + "bmunins2.exe").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(Read(windows + "demo.ini"), Read(disc + "/install.ini"));
  EXPECT_EQ(std::count(host.captions.begin(), host.captions.end(), "Making Registry Entries"), 2);
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
  EXPECT_EQ(state.SourceDir, "D:");  // the disc folder became a drive of its own
  EXPECT_EQ(state.CurrentDrive, "D");
  EXPECT_EQ(state.InstallDir, "C:\\Program Files\\Demo");
  EXPECT_EQ(state.WindowsDir, "C:\\windows");
  EXPECT_EQ(state.SystemDir, "C:\\windows\\system");
  EXPECT_EQ(state.StartMenuDir, DefaultStartMenuFolder());
}

TEST_F(InstallRunTest, NoShellFoldersStopsBeforeAnyChange) {
  Script("");
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kShellFoldersKey);
  EXPECT_EQ(Install(), RunEnd::Stopped);
  EXPECT_EQ(messages, std::vector<std::string>{std::string("registry couldn't be opened: HKEY_CURRENT_USER") +
                                               kShellFoldersKey});
  EXPECT_FALSE(fs::exists(NativeWindowsFolder() + "bmunins2.exe"));
}

TEST_F(InstallRunTest, NamesThatWouldReachOtherProductsStopTheRun) {
  for (const char *name : {"", "Other\\Product"}) {
    std::ofstream(disc + "/install.ini") << "[Main]\nProgram Name=" << name << "\nUninstallIni Name=x.ini\n";
    messages.clear();
    EXPECT_EQ(Install(), RunEnd::Stopped) << name;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("nothing was installed"), std::string::npos);
  }
  for (const char *script : {"..\\win.ini", "sub\\x.ini", "a b.ini", ""}) {
    std::ofstream(disc + "/install.ini") << "[Main]\nProgram Name=P\nUninstallIni Name=" << script << "\n";
    messages.clear();
    EXPECT_EQ(Install(), RunEnd::Stopped) << script;
  }
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists(kUninstallKey));
  EXPECT_FALSE(fs::exists(NativeWindowsFolder() + "bmunins2.exe"));
}

TEST_F(InstallRunTest, SecondProductWithTheSameScriptNameGetsItsOwnCopy) {
  Script("");
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string first = Read(NativeWindowsFolder() + "demo.ini");
  std::ofstream(disc + "/install.ini") << "[Main]\r\nProgram Name=Other\r\nUninstallIni Name=demo.ini\r\n";
  ASSERT_EQ(Install("C:\\Program Files\\Other"), RunEnd::Completed);
  EXPECT_EQ(Read(NativeWindowsFolder() + "demo.ini"), first);
  EXPECT_EQ(Read(NativeWindowsFolder() + "demo2.ini"), Read(disc + "/install.ini"));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Other", "UninstallString"),
            "C:\\windows\\bmunins2.exe -udemo2.ini");
  // The same product again reuses its own copy.
  Script("");
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "Demo", "UninstallString"),
            "C:\\windows\\bmunins2.exe -udemo.ini");
}

TEST_F(InstallRunTest, WaitsForRunningProgramsEndAndNeverHang) {
  Script(
      "NumWaitForApps=4\r\n"
      "[WaitForApps1]\r\nWindowClassName=NotOpen\r\nDescription=never shown\r\n"
      "[WaitForApps2]\r\nDescription=no class\r\n"
      "[WaitForApps3]\r\nWindowClassName=Player\r\nDescription=Close the player\r\n"
      "[WaitForApps4]\r\nWindowClassName=player\r\nDescription=again\r\n");
  finder.windows["Player"] = 42;
  finder.running = {42};
  finder.onPoll = [this] {
    if (finder.polls == 5) {  // the player ends and its window goes
      finder.running.clear();
      finder.windows.clear();
    }
  };
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(std::count(host.captions.begin(), host.captions.end(), "Close the player"), 4);
  EXPECT_EQ(std::count(host.captions.begin(), host.captions.end(), "never shown"), 0);
  EXPECT_EQ(std::count(host.captions.begin(), host.captions.end(), "again"), 0);
  EXPECT_EQ(host.slept, 4 * 50);

  // A program that never ends is waited for up to the limit, and the
  // caption says so.
  finder.onPoll = nullptr;
  finder.windows["Player"] = 42;
  finder.running = {42};
  host = TestHost();
  ASSERT_EQ(Install(), RunEnd::Completed);
  // Both entries naming it wait, each up to the limit.
  EXPECT_GE(host.now, 2 * limits.programEndsMs);
  EXPECT_LT(host.now, 2 * limits.programEndsMs + 200);
  EXPECT_EQ(std::count(host.captions.begin(), host.captions.end(), "Stopped waiting for Player after 5 seconds"), 1);
  EXPECT_EQ(std::count(host.captions.begin(), host.captions.end(), "Stopped waiting for player after 5 seconds"), 1);
}

TEST_F(InstallRunTest, SetupProgramsAreStartedWaitedForOrDeferred) {
  scratch.Write("disc/setup1/one.exe", "#!/bin/sh\n");
  fs::permissions(disc + "/setup1/one.exe", fs::perms::owner_all);
  scratch.Write("disc/setup2/two.exe", "#!/bin/sh\n");
  fs::permissions(disc + "/setup2/two.exe", fs::perms::owner_all);
  scratch.Write("disc/setup3/three.exe", "#!/bin/sh\n");
  fs::permissions(disc + "/setup3/three.exe", fs::perms::owner_all);
  Script(
      "NumGroups=4\r\n"
      // Waited for: its window appears, its program ends, then the pause and
      // the second window's program.
      "[Group1]\r\nDescription=Setup one\r\nSetupOnly=true\r\nSource=\\setup1\r\nSetupExe=one.exe\r\n"
      "WindowClassName=OneWnd\r\nWaitTillFinished=true\r\nPauseAfterFinish=300\r\n"
      "AlternateWindowClassName=Helper\r\nAlternateDescription=Helper runs\r\n"
      // Two deferred ones: only the later is started, after the message.
      "[Group2]\r\nSetupOnly=True\r\nSource=\\setup2\r\nSetupExe=two.exe\r\nRunBeforeExit=true\r\n"
      "[Group3]\r\nSetupOnly=yes\r\nSource=\\setup3\r\nSetupExe=three.exe\r\nRunBeforeExit=true\r\n"
      // Waited for, but it ends without ever opening its window.
      "[Group4]\r\nSetupOnly=x\r\nSource=\\setup1\r\nSetupExe=one.exe\r\nWindowClassName=NeverWnd\r\n"
      "WaitTillFinished=true\r\n");
  int polls = 0;
  finder.onPoll = [&] {
    ++polls;
    if (polls == 3) {  // one.exe (pid 1000) opens its window
      finder.windows["OneWnd"] = 1000;
      finder.running.insert(1000);
    }
    if (polls == 8) {  // ... and ends; a helper runs on for a while
      finder.windows.erase("OneWnd");
      finder.running.erase(1000);
      finder.windows["Helper"] = 77;
      finder.running.insert(77);
    }
    if (polls == 14) finder.running.erase(77);
  };
  finder.running.insert(1000);
  ASSERT_EQ(Install(), RunEnd::Completed);
  ASSERT_EQ(shell.started.size(), 3u);
  EXPECT_EQ(shell.started[0].program, disc + "/setup1/one.exe");
  EXPECT_EQ(shell.started[0].workingDir, disc + "/setup1");
  EXPECT_TRUE(shell.started[0].args.empty());
  EXPECT_NE(std::find(host.captions.begin(), host.captions.end(), "Helper runs"), host.captions.end());
  EXPECT_NE(std::find(host.captions.begin(), host.captions.end(),
                      "Stopped waiting for NeverWnd: the setup program ended without opening its window"),
            host.captions.end());
  EXPECT_GE(host.slept, 300);
  // The deferred program comes last, after "Install Complete", and only the
  // later of the two.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "message Install Complete");
  EXPECT_EQ(events.back(), "start three.exe");
}

TEST_F(InstallRunTest, AWindowThatNeverAppearsEndsTheWaitAtTheLimit) {
  Script("NumGroups=1\r\n[Group1]\r\nSetupOnly=true\r\nSource=\\s\r\nSetupExe=doc.txt\r\n"
         "WindowClassName=Never\r\nWaitTillFinished=true\r\n");
  scratch.Write("disc/s/doc.txt", "a document, opened by the desktop");
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(shell.opened, std::vector<std::string>{"file://" + disc + "/s/doc.txt"});
  EXPECT_GE(host.now, limits.windowAppearsMs);
  EXPECT_LT(host.now, limits.windowAppearsMs + 200);
  EXPECT_NE(std::find(host.captions.begin(), host.captions.end(),
                      "Stopped waiting for Never: no such window appeared within 2 seconds"),
            host.captions.end());
}

TEST_F(InstallRunTest, DeletesGoToTheTrashAndSkipWhatIsNotThere) {
  scratch.Write("prefix/drive_c/Program Files/Demo/old/a.tmp", "a");
  scratch.Write("prefix/drive_c/Program Files/Demo/old/b.tmp", "b");
  scratch.Write("prefix/drive_c/Program Files/Demo/old/keep.txt", "k");
  scratch.Write("prefix/drive_c/stale.txt", "s");
  Script(
      "NumDeletes=4\r\n"
      "[Delete1]\r\nDescription=Removing old files\r\nSource=<InstallDir>\\old\\*.tmp\r\n"
      "[Delete2]\r\nDescription=Nothing there\r\nSource=C:\\missing\\file.txt\r\n"
      "[Delete3]\r\nDescription=Default\r\n"
      "[Delete4]\r\nDescription=One file elsewhere\r\nSource=C:\\stale.txt\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_FALSE(fs::exists(DriveC() + "Program Files/Demo/old/a.tmp"));
  EXPECT_FALSE(fs::exists(DriveC() + "Program Files/Demo/old/b.tmp"));
  EXPECT_TRUE(fs::exists(DriveC() + "Program Files/Demo/old/keep.txt"));
  EXPECT_FALSE(fs::exists(DriveC() + "stale.txt"));
  EXPECT_EQ(Read(scratch.Path("trash/a.tmp")), "a");
  EXPECT_EQ(shell.trashed.size(), 3u);
  for (const char *c : {"Removing old files", "Nothing there", "Default"})
    EXPECT_NE(std::find(host.captions.begin(), host.captions.end(), c), host.captions.end()) << c;
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
}

// A wildcard reaches only what this product installed, and every match is
// judged: beside the install another product's folder, INI file and DLL,
// and this run's own uninstaller, stay whole.
TEST_F(InstallRunTest, WildcardDeletesNeverReachAnotherProduct) {
  OtherProduct other;
  other.Lay();
  const auto before = other.Whole();
  for (const std::string source : {"C:\\*.*", "<WindowsDir>\\*.*", "<SystemDir>\\*.dll", "C:\\Other",
                                   "<WindowsDir>\\bmunins2.exe", "<WindowsDir>\\demo.ini"}) {
    messages.clear();
    Script("NumDeletes=1\r\n[Delete1]\r\nSource=" + source + "\r\n");
    ASSERT_EQ(Install(), RunEnd::Completed) << source;
    EXPECT_EQ(other.Whole(), before) << source;
    EXPECT_TRUE(shell.trashed.empty()) << source << ": " << shell.trashed.front();
    EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "bmunins2.exe")) << source;
    EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "demo.ini")) << source;
    ASSERT_EQ(messages.size(), 2u) << source;
    EXPECT_EQ(messages[0].rfind("Refused to delete ", 0), 0u) << messages[0];
  }
  // A folder an earlier install made ("Program Files") holds another
  // product's folder since: a wildcard there takes only what was made.
  fs::create_directories(disc + "/files");
  std::ofstream(disc + "/files/a.txt") << "a";
  Script("NumGroups=1\r\n[Group1]\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  scratch.Write("prefix/drive_c/Program Files/Later/later.exe", "later");
  Script("NumDeletes=1\r\n[Delete1]\r\nSource=C:\\Program Files\\*.*\r\n");
  ASSERT_EQ(Install("C:\\Elsewhere"), RunEnd::Completed);
  EXPECT_EQ(Read(DriveC() + "Program Files/Later/later.exe"), "later");
  EXPECT_FALSE(fs::exists(DriveC() + "Program Files/Demo/a.txt"));
  EXPECT_EQ(other.Whole(), before);
}

TEST_F(InstallRunTest, FileGroupsCopyIntoTheInstallFolderAndAreRecorded) {
  scratch.Write("disc/program/lantern", "ELF");
  scratch.Write("disc/program/skins/demo/scheme.ini", "[x]");
  scratch.Write("disc/readme.txt", "read me");
  Script("NumGroups=2\r\n"
         "[Group1]\r\nDescription=Copying the program\r\nSource=\\PROGRAM\\*.*\r\nDest=<InstallDir>\r\n"
         "[Group2]\r\nDescription=Readme\r\nSource=\\readme.txt\r\nDest=<InstallDir>\\docs\\\r\nFilesOnly=true\r\n");
  fs::create_directories(Native("C:\\Program Files"));
  ASSERT_EQ(Install(), RunEnd::Completed);
  const std::string dir = Native("C:\\Program Files\\Demo\\");
  EXPECT_EQ(Read(dir + "lantern"), "ELF");
  EXPECT_EQ(Read(dir + "skins/demo/scheme.ini"), "[x]");
  EXPECT_EQ(Read(dir + "docs"), "read me");  // one file to a name that is no folder: copied as that name
  Manifest m;
  ASSERT_TRUE(m.Load(ManifestFileFor("C:\\windows", "demo.ini")));
  std::vector<std::string> files;
  for (const auto &e : m.Entries())
    if (!e.folder) files.push_back(fs::relative(e.path, dir).string());
  EXPECT_EQ(files, (std::vector<std::string>{"lantern", "skins/demo/scheme.ini", "docs"}));
}

TEST_F(InstallRunTest, SharedCountsStartAtOneAndGrowWhateverTheCopy) {
  scratch.Write("disc/lib/shared.dll", "new");
  scratch.Write("prefix/drive_c/windows/system/shared.dll", "old");
  Script("NumDllToReg=2\r\n"
         // Same version: not copied, and RegAnyway "false" skips the rest.
         "[RegDll1]\r\nSource=\\lib\\shared.dll\r\nDest=<SystemDir>\\shared.dll\r\nShared=true\r\n"
         "CheckVersion=true\r\nRegFile=true\r\n"
         "[RegDll2]\r\nSource=\\lib\\shared.dll\r\nDest=<SystemDir>\\fresh.dll\r\nShared=true\r\n");
  host.versions = {{"shared.dll", "1.5.0.0"}};
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(SharedCount("C:\\windows\\system\\shared.dll"), 1);
  EXPECT_EQ(SharedCount("C:\\windows\\system\\fresh.dll"), 1);
  EXPECT_EQ(Read(NativeSystemFolder() + "shared.dll"), "old");
  EXPECT_EQ(Read(NativeSystemFolder() + "fresh.dll"), "new");
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});  // nothing was registered
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(SharedCount("C:\\windows\\system\\shared.dll"), 2);
}

TEST_F(InstallRunTest, VersionCheckCopiesOnlyANewerFile) {
  scratch.Write("disc/lib/a.dll", "disc");
  const struct {
    const char *disc, *installed;
    bool copied;
  } cases[] = {{"2.0.0.5", "1.9.9.9", true}, {"1.9.9.9", "2.0.0.5", false}, {"1.5.0.0", "2.0.0.0", false},
               {"2.0.0.0", "2.0.0.0", false}, {"", "1.0.0.0", false}, {"1.0.0.0", "", false}};
  for (const auto &c : cases) {
    scratch.Write("prefix/drive_c/windows/system/a.dll", "installed");
    Script("NumDllToReg=1\r\n[RegDll1]\r\nSource=\\lib\\a.dll\r\nDest=<SystemDir>\\a.dll\r\nCheckVersion=true\r\n"
           "RegAnyway=false\r\n");
    host.versions.clear();
    // The disc's file and the installed one share a name: tell them apart by folder.
    struct VersionHost : TestHost {
      std::string discVersion, installedVersion;
      std::string FileVersionText(const std::string &f) override {
        return f.find("/disc/") != std::string::npos ? discVersion : installedVersion;
      }
    } versions;
    versions.discVersion = c.disc;
    versions.installedVersion = c.installed;
    state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
    state.ProgramName = "Demo";
    state.UninstallIniName = "demo.ini";
    messages.clear();
    ScopedShell useShell(shell);
    ASSERT_EQ(RunInstall(state, versions, "C:\\Demo"), RunEnd::Completed);
    EXPECT_EQ(Read(NativeSystemFolder() + "a.dll"), c.copied ? "disc" : "installed") << c.disc << " " << c.installed;
    // A file without a version is named in a message; the run goes on.
    const bool noVersion = !*c.disc || !*c.installed;
    EXPECT_EQ(messages.size(), noVersion ? 2u : 1u) << c.disc << " " << c.installed;
    EXPECT_EQ(messages.back(), "Install Complete");
  }
}

TEST_F(InstallRunTest, SharedFilesRegisterThemselvesThroughTheirEntryPoint) {
  const std::string libs = KESTREL_SELFREG_DIR;
  fs::copy_file(libs + "/selfreg_ok.so", disc + "/ok.dll");
  fs::copy_file(libs + "/selfreg_fails.so", disc + "/fails.dll");
  fs::copy_file(libs + "/noentry.so", disc + "/noentry.dll");
  scratch.Write("disc/broken.dll", "not a library");
  fs::create_directories(Native("C:\\Demo"));
  Script("NumDllToReg=4\r\n"
         "[RegDll1]\r\nSource=\\ok.dll\r\nDest=C:\\Demo\\ok.dll\r\nRegFile=true\r\nChangeDir=true\r\nDir=C:\\Demo\r\n"
         "[RegDll2]\r\nSource=\\fails.dll\r\nDest=C:\\Demo\\fails.dll\r\nRegFile=yes\r\n"
         "[RegDll3]\r\nSource=\\noentry.dll\r\nDest=C:\\Demo\\noentry.dll\r\nRegFile=true\r\n"
         "[RegDll4]\r\nSource=\\broken.dll\r\nDest=C:\\Demo\\broken.dll\r\nRegFile=true\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  // The entry point ran in the folder made current.
  EXPECT_EQ(Read(Native("C:\\Demo\\registered.mark")), "registered\nregistered\n");
  EXPECT_EQ(messages, (std::vector<std::string>{"C:\\Demo\\fails.dll registered failed",
                                                "Error Getting ProcAddress C:\\Demo\\noentry.dll",
                                                "Error Getting ProcAddress C:\\Demo\\broken.dll", "Install Complete"}));
}

TEST_F(InstallRunTest, RegistryKeysWriteDefaultStringAndDwordValues) {
  Script("NumRegKeys=1\r\nNumCourseItems=1\r\n"
         "[RegKey1]\r\nRoot=HKEY_CURRENT_USER\r\nKey=\\Software\\Demo\r\n(Default)=<InstallDir>\r\nSize=integer:12\r\n"
         "Name=Demo <WindowsDir>\r\n"
         "[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Brightmoor\\Kestrel\\Lantern\\C1\r\n"
         "StreamDir=<CurrentDrive>:\\course1\\\r\n");
  ASSERT_EQ(Install("C:\\Program Files\\Demo"), RunEnd::Completed);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Demo", false));
  EXPECT_EQ(reg.ReadString(""), "C:\\Program Files\\Demo");
  EXPECT_EQ(reg.ReadInteger("Size"), 12);
  EXPECT_EQ(reg.ReadString("Name"), "Demo C:\\windows");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, "\\Software\\Brightmoor\\Kestrel\\Lantern\\C1", "StreamDir"),
            "D:\\course1\\");

  // "integer:" with no number ends the run with the script error.
  Script("NumRegKeys=1\r\n[RegKey1]\r\nRoot=HKEY_CURRENT_USER\r\nKey=\\Software\\Demo\r\nBad=integer:\r\n");
  EXPECT_THROW(Install(), ScriptError);
  Script("NumRegKeys=1\r\n[RegKey1]\r\nRoot=HKEY_CURRENT_USER\r\n");
  EXPECT_THROW(Install(), ScriptError);
}

TEST_F(InstallRunTest, ShortcutsAreDesktopEntriesThreeFoldersDeep) {
  Script("NumLinks=2\r\n"
         "[Link1]\r\nDescr=Making shortcuts\r\nDest=\\Programs\\Demo\\Tools\r\nLinkName=\\Lantern.lnk\r\n"
         "FileName=<InstallDir>\\lantern\r\nWorkingDir=<InstallDir>\r\nDescription=Kestrel player\r\n"
         "Params=-skin \"My Skin\" $(id)\r\n"
         "[Link2]\r\nDest=\\Programs\\..\\..\\..\\.config\\autostart\\\r\nLinkName=evil.lnk\r\nFileName=C:\\x\r\n");
  ASSERT_EQ(Install("C:\\Program Files\\Demo"), RunEnd::Completed);
  const std::string menu = DefaultStartMenuFolder();
  const std::string file = menu + "/Programs/Demo/Tools/Lantern.desktop";
  ASSERT_TRUE(fs::exists(file));
  const std::string exe = Native("C:\\Program Files\\Demo\\lantern");
  EXPECT_EQ(Read(file), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Lantern\nComment=Kestrel player\n"
                        "Exec=\"env\" \"KESTREL_PREFIX=" + scratch.Path("prefix") + "\" \"" + exe + "\" \"-skin\" \"My Skin\" \"\\\\$(id)\"\n"
                        "Path=" + Native("C:\\Program Files\\Demo") + "\nTerminal=false\n");
  EXPECT_TRUE(fs::exists(home + "/.config") == false);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("Refused to make the shortcut"), std::string::npos);
}

// A prefix whose path is not ASCII: the entry starts the program that is
// there, in the folder that is there (native paths go in as they are), and
// an install again without the record of the first knows the entry as this
// prefix's own and replaces it without a word.
TEST_F(InstallRunTest, AShortcutStartsTheProgramOfAPrefixWhosePathIsNotAscii) {
  scratch.Write("disc/program/lantern", "ELF");
  Script("NumGroups=1\r\nNumLinks=1\r\n"
         "[Group1]\r\nSource=\\program\\*.*\r\nDest=<InstallDir>\r\n"
         "[Link1]\r\nDest=\\Demo\r\nLinkName=\\Lantern.lnk\r\nFileName=<InstallDir>\\lantern\r\n"
         "WorkingDir=<InstallDir>\r\nDescription=Caf\xE9\r\n");
  const std::string entry = DefaultStartMenuFolder() + "/Demo/Lantern.desktop";
  for (const char *home : {"j\xC3\xB6rg", "\xE4\xB8\xAD"}) {
    SCOPED_TRACE(home);
    const std::string prefix = scratch.Path(std::string(home) + "/prefix");
    setenv("KESTREL_PREFIX", prefix.c_str(), 1);
    ResetPrefix();
    EnsureShellFolders();
    fs::remove(entry);
    for (int run = 0; run < 2; ++run) {
      if (run == 1) {
        ASSERT_TRUE(fs::remove(Native("C:\\windows\\demo.ini.manifest")));
      }
      messages.clear();
      ASSERT_EQ(Install(), RunEnd::Completed);
      EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
      const std::string program = Native("C:\\Program Files\\Demo\\lantern");
      EXPECT_EQ(ExecCommand(ReadDesktopEntryExec(entry)),
                (std::vector<std::string>{"env", "KESTREL_PREFIX=" + prefix, program}));
      EXPECT_TRUE(fs::is_regular_file(program));
      const std::string text = Read(entry);
      EXPECT_NE(text.find("\nPath=" + Native("C:\\Program Files\\Demo") + "\n"), std::string::npos) << text;
      EXPECT_TRUE(fs::is_directory(Native("C:\\Program Files\\Demo")));
      // The script's own text is still Windows-1252, written as UTF-8.
      EXPECT_NE(text.find("\nComment=Caf\xC3\xA9\n"), std::string::npos) << text;
    }
  }
}

// Scripts whose entries would write or delete outside the install's own
// paths: each entry is refused with a message and the run goes on; the
// machine outside the prefix, and the prefix outside what the run itself
// keeps, are as they were.
TEST_F(InstallRunTest, HostileScriptsChangeNothingOutsideTheInstall) {
  scratch.Write("host/home/.bashrc", "mine");
  scratch.Write("host/home/Documents/letter.txt", "dear");
  scratch.Write("prefix/drive_c/windows/win.ini", "[x]\r\n");
  scratch.Write("prefix/drive_c/Program Files/Other/other.exe", "other");
  scratch.Write("disc/payload/evil.sh", "#!/bin/sh\n");
  Script("NumDeletes=9\r\nNumGroups=5\r\nNumDllToReg=3\r\nNumInis=3\r\n"
         "[Delete1]\r\nSource=\\\\\r\n"
         "[Delete2]\r\nSource=C:\\\r\n"
         "[Delete3]\r\nSource=<WindowsDir>\r\n"
         "[Delete4]\r\nSource=<SystemDir>\\\r\n"
         "[Delete5]\r\nSource=Z:\\home\r\n"
         "[Delete6]\r\nSource=C:\\Program Files\\..\\..\\..\\host\\home\\.bashrc\r\n"
         "[Delete7]\r\nSource=/tmp\r\n"
         "[Delete8]\r\nSource=<InstallDir>\r\n"
         "[Delete9]\r\nSource=Q:\\anything\r\n"
         "[Group1]\r\nSource=\\payload\\*.*\r\nDest=Z:\\\r\n"
         "[Group2]\r\nSource=\\payload\\*.*\r\nDest=\\\r\n"
         "[Group3]\r\nSource=\\payload\\*.*\r\nDest=C:\\..\\..\\..\r\n"
         "[Group4]\r\nSource=\\payload\\*.*\r\n"
         "[Group5]\r\nSource=\\payload\\*.*\r\nDest=<InstallDir>\r\n"
         "[RegDll1]\r\nSource=\\payload\\evil.sh\r\nDest=/usr/lib/evil.so\r\n"
         "[RegDll2]\r\nSource=\\payload\\evil.sh\r\nDest=<SystemDir>\r\n"
         "[RegDll3]\r\nSource=\\payload\\evil.sh\r\nDest=\\windows\\evil.so\r\n"
         "[Ini1]\r\nFileName=..\\..\\host\\home\\.bashrc\r\nGroup=x\r\nString=y\r\nValue=z\r\n"
         "[Ini2]\r\nFileName=/etc/kestrel.ini\r\nGroup=x\r\nString=y\r\nValue=z\r\n"
         "[Ini3]\r\nFileName=Z:\\home\r\nGroup=x\r\nString=y\r\nValue=z\r\n");
  // Files the run keeps by design: the registry files, its copies in the
  // Windows folder and the disc's drive letter.
  const std::vector<std::string> own = {"HKEY_LOCAL_MACHINE.reg", "HKEY_CURRENT_USER.reg",
                                        "HKEY_LOCAL_MACHINE.reg.lock", "HKEY_CURRENT_USER.reg.lock",
                                        "drive_c/windows/bmunins2.exe", "drive_c/windows/demo.ini",
                                        "drive_c/windows/demo.ini.manifest", "dosdevices/d:",
                                        "disc-drive"};
  const auto hostBefore = Snapshot(scratch.Path("host"));
  const auto prefixBefore = Snapshot(scratch.Path("prefix"), own);
  // An empty install folder is none: the run stops before any change.
  ASSERT_EQ(Install(""), RunEnd::Stopped);
  EXPECT_EQ(Snapshot(scratch.Path("host")), hostBefore);
  EXPECT_EQ(Snapshot(scratch.Path("prefix"), own), prefixBefore);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Refused to install into \"\": the path is empty.", 0), 0u) << messages[0];
  messages.clear();
  // Only the group into the install folder copies (what the install made).
  std::vector<std::string> made = own;
  made.push_back("drive_c/Program Files/Demo");
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(Snapshot(scratch.Path("host")), hostBefore);
  EXPECT_EQ(Snapshot(scratch.Path("prefix"), made), prefixBefore);
  EXPECT_TRUE(shell.trashed.empty());
  // Every entry but the delete and the group of the install folder is
  // refused: 8 + 4 + 3 + 3.
  EXPECT_EQ(messages.size(), 8u + 4u + 3u + 3u + 1u);
  for (size_t i = 0; i + 1 < messages.size(); ++i)
    EXPECT_EQ(messages[i].rfind("Refused to ", 0), 0u) << messages[i];
  EXPECT_EQ(messages.back(), "Install Complete");
}

// A folder used as a disc is the disc drive until a run starts from
// another folder: the second disc then has the drive, and nothing of its
// script reaches the first disc's folder.
TEST_F(InstallRunTest, ASecondDiscCannotReachTheFirstDiscsFolder) {
  OtherProduct other;
  other.Lay();
  const auto otherBefore = other.Whole();
  scratch.Write("disc/files/a.txt", "first disc");
  Script("NumGroups=1\r\n[Group1]\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  ASSERT_EQ(state.SourceDir, "D:");
  const std::string first = disc;
  const auto firstBefore = Snapshot(first);

  disc = scratch.Path("disc2");
  scratch.Write("disc2/files/b.txt", "second disc");
  fs::current_path(disc);
  Script("NumDeletes=2\r\nNumGroups=1\r\n"
         "[Delete1]\r\nSource=D:\\*.*\r\n[Delete2]\r\nSource=D:\\install.ini\r\n"
         "[Group1]\r\nSource=\\files\\*.*\r\nDest=D:\\files\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(state.SourceDir, "D:");
  EXPECT_EQ(fs::canonical(DriveFolder('D')), fs::canonical(disc));
  EXPECT_EQ(Snapshot(first), firstBefore);
  EXPECT_EQ(other.Whole(), otherBefore);
  // Started again from the first disc's folder, it is the disc again.
  fs::current_path(first);
  EXPECT_EQ(CurrentSourceFolder(), "D:");
  EXPECT_EQ(fs::canonical(DriveFolder('D')), fs::canonical(first));
  // A drive mapped by hand is never taken back.
  EXPECT_FALSE(DriveFolder('Z').empty());
}

TEST_F(InstallRunTest, LongPathsAreCopiedWhole) {
  std::string dest = "C:\\Deep";
  for (int i = 0; i < 12; ++i) dest += "\\" + std::string(200, static_cast<char>('a' + i));
  ASSERT_GT(dest.size(), 2049u);
  scratch.Write("disc/files/f.txt", "deep");
  // Script values stop at 1023 characters; the install folder has no limit.
  Script("NumGroups=1\r\n[Group1]\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\r\n");
  ASSERT_EQ(Install(dest), RunEnd::Completed);
  EXPECT_EQ(messages, std::vector<std::string>{"Install Complete"});
  EXPECT_EQ(Read(Native(dest + "\\f.txt")), "deep");
}

// Only the sections the script holds are visited: a gap or a count far
// beyond them costs nothing per missing number, and one message names the
// groups passed over.
TEST_F(InstallRunTest, CountsBeyondTheSectionsVisitOnlyThoseThere) {
  fs::create_directories(disc + "/files");
  std::ofstream(disc + "/files/a.txt") << "a";
  Script("NumGroups=2000000000\r\nNumDeletes=2000000000\r\nNumWaitForApps=2000000000\r\n"
         "[Group3]\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\\Three\r\n"
         "[Group01]\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\\Leading\r\n");
  ASSERT_EQ(Install(), RunEnd::Completed);
  EXPECT_EQ(messages, (std::vector<std::string>{"The install script's [Main] NumGroups is 2000000000, but it holds "
                                                "only 1 of the [Group<i>] sections it counts; the missing ones were "
                                                "passed over.",
                                                "Install Complete"}));
  EXPECT_EQ(Read(Native("C:\\Program Files\\Demo\\Three\\a.txt")), "a");
  EXPECT_FALSE(fs::exists(Native("C:\\Program Files\\Demo\\Leading")));
}

TEST_F(InstallRunTest, CountThatIsNoNumberEndsTheRunWithTheScriptError) {
  Script("NumGroups=two\r\n");
  EXPECT_THROW(Install(), ScriptError);
  // What was done before the error stays done.
  EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "demo.ini"));
}

}  // namespace
}  // namespace kestrel::testing
