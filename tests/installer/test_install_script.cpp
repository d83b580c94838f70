// install.ini read into its structs: defaults, flags compared exactly, counts,
// numbered and positional sections; the folder macros and the root names.
#include "DirMacros.h"
#include "InstallScript.h"
#include "Registry.h"
#include "RootKeys.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::ScratchFolder;

// Each case gives a path and the string expected back. Macro names match in any case, and only the
// first "<...>" in a path is replaced, so a second macro stays as written. An unknown or empty
// name drops everything up to and including the first ">". For "a>b<InstallDir>", that first ">"
// stands before any "<", so only "b<InstallDir>" remains. A "<" with no ">" anywhere leaves the
// path unchanged.
TEST(DirMacros, ExpandsTheFirstMacroOnly) {
  // The four fields feed <InstallDir>, <WindowsDir>, <SystemDir> and <CurrentDrive>, in that
  // order, as the cases below show.
  const DirMacroValues v{"C:\\Program Files\\Kestrel", "C:\\windows", "C:\\windows\\system", "D"};
  const struct {
    const char *path, *expanded;
  } cases[] = {
      {"<InstallDir>\\Lantern.exe", "C:\\Program Files\\Kestrel\\Lantern.exe"},
      {"<installdir>\\a.dll", "C:\\Program Files\\Kestrel\\a.dll"},
      {"<WINDOWSDIR>\\win.ini", "C:\\windows\\win.ini"},
      {"<SystemDir>\\x.ocx", "C:\\windows\\system\\x.ocx"},
      {"<CurrentDrive>:\\setup", "D:\\setup"},
      {"pre<InstallDir>post", "preC:\\Program Files\\Kestrel" "post"},
      {"<InstallDir>\\<SystemDir>", "C:\\Program Files\\Kestrel\\<SystemDir>"},  // two macros
      {"C:\\<Unknown>\\file.txt", "\\file.txt"},  // unknown: dropped with what stands before it
      {"C:\\<InstallDir\\file.txt", "C:\\<InstallDir\\file.txt"},  // "<" without ">"
      {"a>b<InstallDir>", "b<InstallDir>"},  // the first ">" before the first "<"
      {"<>rest", "rest"},
      {"no macro at all", "no macro at all"},
      {"", ""},
  };
  // The input path is streamed into the failure message, so a failing case names itself.
  for (const auto &c : cases) EXPECT_EQ(ExpandDirMacros(c.path, v), c.expanded) << c.path;
  EXPECT_EQ(ExpandDirMacros("<InstallDir>\\x", DirMacroValues{}), "\\x");  // an empty field expands to nothing
}

// Names are compared without regard to case but are not trimmed or abbreviated. A trailing blank,
// "HKLM" or an empty string each give kUnknownRootKey.
TEST(RootKeys, TheSevenNamesInAnyCaseAndNothingElse) {
  const struct {
    const char *name;
    HKEY root;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},     {"hkey_current_user", HKEY_CURRENT_USER},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},       {"Hkey_Users", HKEY_USERS},
      {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA}, {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
      {"HKEY_DYN_DATA", HKEY_DYN_DATA},               {"HKLM", kUnknownRootKey},
      {"HKEY_LOCAL_MACHINE ", kUnknownRootKey},       {"", kUnknownRootKey},
  };
  for (const auto &c : cases) EXPECT_EQ(RootKeyFromName(c.name), c.root) << c.name;
}

// An unknown root must fail loudly and not fall back to a real one.
TEST(RootKeys, AnUnknownRootReachesNoRegistryFile) {
  ScratchFolder scratch;
  TRegistry reg(RootKeyFromName("HKEY_NOWHERE"));
  // The second argument asks for the key to be created, yet the call still throws rather than
  // writing anywhere.
  EXPECT_THROW(reg.OpenKey("\\Software\\Kestrel", true), RegistryError);
  EXPECT_THROW(reg.DeleteKey("\\Software"), RegistryError);
  // The failed calls above must have left "\Software\Kestrel" under none of the four common real
  // roots.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS}) {
    TRegistry real(root);
    EXPECT_FALSE(real.KeyExists("\\Software\\Kestrel"));
  }
}

// The file is never written, so every reader returns its own default.
TEST(InstallScript, AMissingScriptReadsAsAllDefaults) {
  ScratchFolder scratch;
  const TIniFile script(scratch.Path("install.ini"));
  const ScriptMain m = ReadScriptMain(script);
  EXPECT_EQ(m.licenseTxt, "");
  EXPECT_EQ(m.programName, "Undefined");
  EXPECT_EQ(m.version, "Undefined");
  EXPECT_EQ(m.setupName, "Undefined");
  EXPECT_EQ(m.uninstallIniName, "Undefined");
  // The default folder is "c:\program files\" followed by the program name, which here is itself
  // the default "Undefined".
  EXPECT_EQ(m.defaultInstallDir, "c:\\program files\\Undefined");
  EXPECT_EQ(m.installDirRoot, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(m.uninstallDirRoot, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(m.databaseRoot, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(m.key, "");
  // Each of the nine counts reads as 0 when absent.
  for (const char *count : {kNumWaitForApps, kNumDeletes, kNumGroups, kNumDllToReg, kNumInis, kNumLinks,
                            kNumRegKeys, kNumCourseItems, kNumPreInstalledCourses})
    EXPECT_EQ(ReadScriptCount(script, count), 0) << count;
  EXPECT_EQ(ReadPreInstallFlag(script), 0);
  // The course id is read as a string, so its default is the text "0".
  EXPECT_EQ(ReadPreInstallCourseId(script, 1), "0");

  // A plain file group defaults to "\" for source and dest. "blah" fills the window class and
  // setup program fields.
  const GroupSection g = ReadGroup(script, 1);
  EXPECT_FALSE(g.IsSetupProgram());
  EXPECT_EQ(g.source, "\\");
  EXPECT_EQ(g.dest, "\\");
  EXPECT_EQ(g.windowClassName, "blah");
  EXPECT_EQ(g.setupExe, "blah");
  EXPECT_TRUE(ReadDelete(script, 1).NothingToDelete());
  const RegDllSection r = ReadRegDll(script, 1);
  EXPECT_EQ(r.dir, "\\");
  // With RegAnyway absent, the section skips registering a DLL that was not copied, and it does
  // not register at install.
  EXPECT_TRUE(r.SkipsRegisterWhenNotCopied());
  EXPECT_FALSE(r.RegistersAtInstall());
  EXPECT_EQ(ReadLink(script, 1).linkName, "");
}

// The section "[main]" is found although it is written in lower case. Blanks around the key,
// blanks after the value and the quotes around "2.1" are removed. Keys may contain a blank, as
// "Program Name" does.
TEST(InstallScript, ReadsMainAndNumberedSections) {
  ScratchFolder scratch;
  const TIniFile script(scratch.Write("install.ini",
                                      "[main]\r\n"
                                      "Program Name=Kestrel Player\r\n"
                                      "version = \"2.1\" \r\n"
                                      "LicenseTxt=\\license.rtf\r\n"
                                      "NumGroups=10\r\n"
                                      "NumPreInstalledCourses=0x0\r\n"
                                      "Pre1=CRS1\r\n"
                                      "[Group10]\r\n"
                                      "SetupOnly=false\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\r\n"
                                      "[Group010]\r\nDest=never read\r\n"
                                      "[Group2]\r\nSetupOnly=true\r\nPauseAfterFinish=0x10\r\n"
                                      "[Updating files3]\r\nDescription=Checking the engine\r\n"
                                      "[Link1]\r\nDescr=Shortcuts\r\nDest=\\Kestrel\r\nLinkName=\\Lantern.lnk\r\n"));
  const ScriptMain m = ReadScriptMain(script);
  EXPECT_EQ(m.programName, "Kestrel Player");
  EXPECT_EQ(m.version, "2.1");
  EXPECT_EQ(m.licenseTxt, "\\license.rtf");
  // The default folder follows the program name read above.
  EXPECT_EQ(m.defaultInstallDir, "c:\\program files\\Kestrel Player");
  EXPECT_EQ(ReadScriptCount(script, kNumGroups), 10);
  // The flag reading accepts hexadecimal. ReadScriptCount rejects "0x10" (see the test of invalid
  // counts).
  EXPECT_EQ(ReadPreInstallFlag(script), 0);  // zero written in hexadecimal
  EXPECT_EQ(ReadPreInstallCourseId(script, 1), "CRS1");

  const GroupSection tenth = ReadGroup(script, 10);
  EXPECT_EQ(tenth.source, "\\files\\*.*");
  EXPECT_EQ(tenth.dest, "<InstallDir>");
  // No zero padding is added, so "[Group010]" is a separate section that reading group 10 never
  // touches.
  EXPECT_EQ(NumberedSection("Group", 10), "Group10");
  const GroupSection second = ReadGroup(script, 2);
  EXPECT_TRUE(second.IsSetupProgram());
  // Compare the plain group's default of "\" in the test of a missing script.
  EXPECT_EQ(second.source, "blah");  // a setup program's default folder
  // "0x10" is read as hexadecimal: 16.
  EXPECT_EQ(second.pauseAfterFinish, 16);
  EXPECT_EQ(ReadUpdatingFilesDescription(script, 3), "Checking the engine");
  // LinkName begins with a backslash, so dest followed by linkName already forms the full path.
  EXPECT_EQ(ReadLink(script, 1).dest + ReadLink(script, 1).linkName, "\\Kestrel\\Lantern.lnk");
}

// Each flag is compared against one exact lowercase word. Some count as set unless the value is
// exactly "false"; others count as set only when it is exactly "true".
TEST(InstallScript, FlagsAreComparedExactlyWithCase) {
  ScratchFolder scratch;
  const TIniFile script(scratch.Write("install.ini",
                                      "[Group1]\nSetupOnly=True\n"
                                      "[Group2]\nSetupOnly=true\n"
                                      "[Group3]\nDontDelete=true\nFilesOnly=FALSE\nWaitTillFinished=TRUE\n"
                                      "[RegDll1]\nRegFile=yes\nRegAnyway=False\nShared=1\nCheckVersion=true\n"
                                      "[RegDll2]\nRegFile=true\nNoDelete=true\nChangeDir=true\n"));
  const GroupSection capitalT = ReadGroup(script, 1);
  // For IsSetupProgram, any SetupOnly value other than exactly "false" counts, so "True" does.
  EXPECT_TRUE(capitalT.IsSetupProgram());   // not "false": the install run starts it
  EXPECT_FALSE(capitalT.KeptAtUninstall());  // not "true": the uninstall run deletes it as a file group
  EXPECT_TRUE(ReadGroup(script, 2).KeptAtUninstall());
  const GroupSection third = ReadGroup(script, 3);
  EXPECT_TRUE(third.KeptAtUninstall());
  // FilesOnly=FALSE is not exactly "false", so it counts as set. WaitTillFinished=TRUE is not
  // exactly "true", so it does not.
  EXPECT_TRUE(third.CopiesFilesOnly());
  EXPECT_FALSE(third.WaitsForSetup());

  // RegFile=yes registers at install because it is not "false". It does not unregister at
  // uninstall because that needs exactly "true". RegAnyway=False clears the skip that an absent
  // entry sets. Shared=1 is not "true".
  const RegDllSection yes = ReadRegDll(script, 1);
  EXPECT_TRUE(yes.RegistersAtInstall());
  EXPECT_FALSE(yes.UnregistersAtUninstall());
  EXPECT_FALSE(yes.SkipsRegisterWhenNotCopied());
  EXPECT_FALSE(yes.KeepsSharedCount());
  EXPECT_TRUE(yes.ChecksVersion());
  const RegDllSection exact = ReadRegDll(script, 2);
  EXPECT_TRUE(exact.UnregistersAtUninstall());
  EXPECT_TRUE(exact.LeftByUninstall());
  EXPECT_TRUE(exact.ChangesDir());
}

// Counts must be plain decimal numbers that fit an int. Words, hex, an empty value, 99999999999
// and "4 5" each throw, while a leading "-" or "+" is accepted.
TEST(InstallScript, CountsThatAreNoDecimalNumbersThrow) {
  ScratchFolder scratch;
  const TIniFile script(scratch.Write("install.ini",
                                      "[Main]\nNumGroups=two\nNumLinks=0x10\nNumInis=-3\nNumRegKeys=\n"
                                      "NumDeletes=99999999999\nNumDllToReg=+7\nNumCourseItems=4 5\n"
                                      "NumPreInstalledCourses=many\n"));
  EXPECT_THROW(ReadScriptCount(script, kNumGroups), ScriptError);
  EXPECT_THROW(ReadScriptCount(script, kNumLinks), ScriptError);
  EXPECT_THROW(ReadScriptCount(script, kNumRegKeys), ScriptError);  // present but empty
  EXPECT_THROW(ReadScriptCount(script, kNumDeletes), ScriptError);
  EXPECT_THROW(ReadScriptCount(script, kNumCourseItems), ScriptError);
  EXPECT_EQ(ReadScriptCount(script, kNumInis), -3);
  EXPECT_EQ(ReadScriptCount(script, kNumDllToReg), 7);
  EXPECT_EQ(ReadPreInstallFlag(script), 0);  // the integer reading: no number gives 0
  // The message must quote the bad value and name both the section and the key.
  try {
    ReadScriptCount(script, kNumGroups);
  } catch (const ScriptError &e) {
    EXPECT_STREQ(e.what(), "'two' is not a valid integer value for [Main] NumGroups of the install script");
  }
}

// Whatever their names, the first two entries of a section are the root and the key path. Every
// later entry becomes a value, kept in file order.
TEST(InstallScript, PositionalSectionsTakeEntriesInFileOrder) {
  ScratchFolder scratch;
  const TIniFile script(scratch.Write("install.ini",
                                      "[CourseItem1]\n"
                                      "Root=HKEY_LOCAL_MACHINE\n"
                                      "Path=\\Software\\Kestrel\\CRS1\n"
                                      "StreamDir=<InstallDir>\\movies\\\n"
                                      "(Default)=course\n"
                                      "Pages=integer:42\n"
                                      "Bad=integer:4x\n"
                                      "Late=xinteger:5\n"
                                      "StreamDir=second\n"
                                      "[CourseItem2]\nA=HKEY_CURRENT_USER\nB=\\Software\\Two\n"
                                      "[CourseItem3]\nA=HKEY_CURRENT_USER\nB=\\Software\\Three\n(Default)=integer:-7\nBlank=integer: 12\n"
                                      "[RegKey1]\nOnly=HKEY_LOCAL_MACHINE\n"
                                      "[RegKey2]\n"));
  const PositionalSection p = ReadPositionalSection(script, NumberedSection(kCourseItemSection, 1));
  EXPECT_EQ(p.rootName, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(p.keyPath, "\\Software\\Kestrel\\CRS1");
  // Seven entries follow the root and the path, and six of them (both StreamDir lines included)
  // are values.
  ASSERT_EQ(p.values.size(), 6u);
  EXPECT_EQ(p.values[0].name, "StreamDir");
  EXPECT_FALSE(p.values[0].IsInteger());
  // A string entry named "(Default)" maps to the empty value name.
  EXPECT_EQ(p.values[1].ValueName(), "");  // the key's default value
  EXPECT_TRUE(p.values[2].IsInteger());
  EXPECT_EQ(p.values[2].Integer(), 42);
  // "4x" after "integer:" is no whole number, so reading it throws.
  EXPECT_THROW(p.values[3].Integer(), ScriptError);
  EXPECT_TRUE(p.values[4].IsInteger());  // "integer:" not at the start: no number from the ninth character
  EXPECT_THROW(p.values[4].Integer(), ScriptError);
  EXPECT_EQ(p.values[5].value, "<InstallDir>\\movies\\");  // a repeated name reads the first entry

  // Section A holds the root and B the key path. The two entries after them are values.
  const PositionalSection three = ReadPositionalSection(script, "CourseItem3");
  ASSERT_EQ(three.values.size(), 2u);
  EXPECT_EQ(three.values[0].ValueName(), "(Default)");  // an integer named "(Default)" keeps that name
  EXPECT_EQ(three.values[0].Integer(), -7);
  EXPECT_EQ(three.values[1].Integer(), 12);  // blanks before the number are passed over

  // The section name is matched without regard to case.
  const PositionalSection two = ReadPositionalSection(script, "courseitem2");
  EXPECT_EQ(two.keyPath, "\\Software\\Two");
  // With only a root and a path, the section has no values.
  EXPECT_TRUE(two.values.empty());
  // Fewer than two entries throws: RegKey1 has one, RegKey2 none, and RegKey3 does not exist at
  // all.
  EXPECT_THROW(ReadPositionalSection(script, "RegKey1"), ScriptError);
  EXPECT_THROW(ReadPositionalSection(script, "RegKey2"), ScriptError);
  EXPECT_THROW(ReadPositionalSection(script, "RegKey3"), ScriptError);
}

// The entry names come in a list of 8192 bytes (each name and its NUL, and
// one NUL more): names that no longer fit whole are not read, nor any after.
TEST(InstallScript, PositionalSectionsReadTheNamesThatFitTheirList) {
  // The names R and P take 2 bytes each in the list, NUL included.
  std::string text = "[RegKey1]\nR=HKEY_CURRENT_USER\nP=\\Software\\Long\n";
  std::vector<std::string> names;
  // 95 letters plus four digits plus a NUL make 100 bytes. The digits keep the 81 names distinct.
  for (int i = 0; i < 81; ++i) names.push_back(std::string(95, 'v') + std::to_string(1000 + i));  // 100 bytes each
  names.push_back(std::string(86, 'l'));  // 87 bytes: 1 + 2 + 2 + 8100 + 87 = 8192, the list is full
  // "x" needs 2 more bytes, and the list has none left. The 40-letter name after it is dropped as
  // well.
  names.push_back("x");
  names.push_back(std::string(40, 'y'));
  for (const std::string &name : names) text += name + "=1\n";
  ScratchFolder scratch;
  const TIniFile script(scratch.Write("install.ini", text));
  const PositionalSection p = ReadPositionalSection(script, "RegKey1");
  EXPECT_EQ(p.keyPath, "\\Software\\Long");
  // 81 long names plus the 86-letter one. R and P become the root and the path, not values.
  ASSERT_EQ(p.values.size(), 82u);
  EXPECT_EQ(p.values.back().name, names[81]);
}

}  // namespace
}  // namespace kestrel
