// install.ini, the script every run of the installer follows, read into
// plain structs.
//
// Strings come through the private-profile INI layer (case-insensitive names,
// blanks and one pair of quotes stripped, at most 1023 characters). A missing
// key or section gives the default listed beside each field. Flags stay the
// text the script holds: each run compares them exactly, with case, with
// "true" or "false", and the member functions below name every such test.
// Counts and "integer:" values that are no decimal numbers, and positional
// sections with fewer than two entries, throw ScriptError: the run that reads
// them ends at that point.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "IniFile.h"

namespace kestrel {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two flag tests. Anything but the exact lower-case word ("True", "yes",
// "1") fails the first and passes the second.
inline bool FlagIsTrue(const std::string &value) { return value == "true"; }
inline bool FlagIsNotFalse(const std::string &value) { return value != "false"; }

// A signed decimal 32-bit number, or ScriptError "'x' is not a valid integer
// value".
std::int32_t StrToInt(const std::string &text);

// "Group" and 3 give "Group3": no leading zeros, no blank.
std::string NumberedSection(const std::string &prefix, std::int32_t number);

// [Main]: the product and where the runs find things.
struct ScriptMain {
  std::string licenseTxt;            // LicenseTxt, empty: agreement file after the source folder
  std::string version;               // Version, "Undefined"
  std::string programName;           // Program Name, "Undefined"
  std::string setupName;             // Setup Name, "Undefined"
  std::string uninstallIniName;      // UninstallIni Name, "Undefined"
  std::string defaultInstallDir;     // DefaultInstallDir, "c:\program files\" + Program Name
  std::string installDirRoot;        // InstallDirRoot, "HKEY_LOCAL_MACHINE" (start-up)
  std::string uninstallDirRoot;      // Install Dir Root, "HKEY_LOCAL_MACHINE" (uninstall run)
  std::string key;                   // Key, empty: the key recording the installation
  std::string folderValueName;       // String, empty: the value under Key naming the installed folder
  std::string outDatedString;        // OutDatedString, empty: the value naming an outdated product's folder
  std::string outDatedExe;           // OutDatedExe, empty: its file there shows the outdated product
  std::string exeName;               // ExeName, empty: its file in the folder shows the product installed
  std::string databaseRoot;          // DatabaseRoot, "HKEY_LOCAL_MACHINE"
  std::string databaseKey;           // DatabaseKey, empty: the key naming the player's data folder
  std::string databaseString;        // DatabaseString, empty: the player's data folder, ends in "\"
};
ScriptMain ReadScriptMain(const TIniFile &script);

// The [Main] counts, read as text with the default "0" and converted as
// decimal numbers (ScriptError otherwise); 0 or less means none.
inline constexpr const char *kNumWaitForApps = "NumWaitForApps";
inline constexpr const char *kNumDeletes = "NumDeletes";
inline constexpr const char *kNumGroups = "NumGroups";
inline constexpr const char *kNumDllToReg = "NumDllToReg";
inline constexpr const char *kNumInis = "NumInis";
inline constexpr const char *kNumLinks = "NumLinks";
inline constexpr const char *kNumRegKeys = "NumRegKeys";
inline constexpr const char *kNumCourseItems = "NumCourseItems";
inline constexpr const char *kNumPreInstalledCourses = "NumPreInstalledCourses";
std::int32_t ReadScriptCount(const TIniFile &script, const char *countKey);

// The numbers i from 1 to `count` whose section `prefix` + i the script
// holds, in order, found from the script's section names: a count far
// beyond the sections there costs no more than the script's size.
std::vector<std::int32_t> PresentSections(const TIniFile &script, const std::string &prefix, std::int32_t count);

// The same for the [Main] keys Pre<i>.
std::vector<std::int32_t> PresentPreInstallKeys(const TIniFile &script, std::int32_t count);

// NumPreInstalledCourses read as an integer instead: a value that is no
// number gives 0, "0x" starts a hexadecimal one. Non-zero: pre-install.
std::int32_t ReadPreInstallFlag(const TIniFile &script);

// [Main] Pre<i>, default "0": the ID of a course to pre-install.
std::string ReadPreInstallCourseId(const TIniFile &script, std::int32_t i);

// [WaitForApps<i>]: a program that must end before the install run changes
// anything.
struct WaitForAppsSection {
  std::string windowClassName;  // empty: skipped
  std::string description;      // empty: caption unchanged
};
WaitForAppsSection ReadWaitForApps(const TIniFile &script, std::int32_t i);

// [Delete<i>]: old files removed first.
struct DeleteSection {
  std::string description;
  std::string source = "\\";  // macros expanded, wildcards allowed
  bool NothingToDelete() const { return source == "\\"; }
};
DeleteSection ReadDelete(const TIniFile &script, std::int32_t i);

// [Group<i>]: a file group to copy (and delete at uninstall) or a setup
// program to start.
struct GroupSection {
  std::string description;
  std::string setupOnly = "false";
  std::string filesOnly = "false";
  // "\" for a file group, "blah" for a setup program; after the source folder.
  std::string source;
  std::string dest = "\\";  // macros expanded
  std::string dontDelete = "false";
  std::string windowClassName = "blah";
  std::string setupExe = "blah";
  std::string waitTillFinished = "false";
  std::string runBeforeExit = "false";
  std::int32_t pauseAfterFinish = 0;  // milliseconds, read as an integer
  std::string alternateWindowClassName;
  std::string alternateDescription;

  bool IsSetupProgram() const { return FlagIsNotFalse(setupOnly); }               // install run
  bool KeptAtUninstall() const { return FlagIsTrue(setupOnly) || FlagIsTrue(dontDelete); }
  bool CopiesFilesOnly() const { return FlagIsNotFalse(filesOnly); }
  bool WaitsForSetup() const { return FlagIsTrue(waitTillFinished); }
  bool RunsAfterInstall() const { return FlagIsTrue(runBeforeExit); }
};
GroupSection ReadGroup(const TIniFile &script, std::int32_t i);

// [RegDll<i>]: a shared file copied, counted and registered.
struct RegDllSection {
  std::string description;
  std::string source = "\\";  // after the source folder
  std::string dest = "\\";    // macros expanded; also its shared-DLL count's name
  std::string shared = "false";
  std::string checkVersion = "false";
  std::string regAnyway = "false";
  std::string changeDir = "false";
  std::string dir = "\\";  // macros expanded
  std::string regFile = "false";
  std::string noDelete = "false";

  bool KeepsSharedCount() const { return FlagIsTrue(shared); }
  bool ChecksVersion() const { return FlagIsTrue(checkVersion); }
  bool SkipsRegisterWhenNotCopied() const { return regAnyway == "false"; }
  bool ChangesDir() const { return FlagIsTrue(changeDir); }
  bool RegistersAtInstall() const { return FlagIsNotFalse(regFile); }
  bool UnregistersAtUninstall() const { return FlagIsTrue(regFile); }
  bool LeftByUninstall() const { return FlagIsTrue(noDelete); }
};
RegDllSection ReadRegDll(const TIniFile &script, std::int32_t i);

// [Updating files<i>] Description: the update run's caption for RegDll<i>.
std::string ReadUpdatingFilesDescription(const TIniFile &script, std::int32_t i);

// [Ini<i>]: one value written into another INI file.
struct IniSection {
  std::string fileName;  // FileName, empty: macros expanded
  std::string value;     // Value, empty: macros expanded, written in its short form
  std::string key;       // String, empty: the key in that file
  std::string section;   // Group, empty: the section in that file
};
IniSection ReadIni(const TIniFile &script, std::int32_t i);

// [Link<i>]: a Start Menu shortcut.
struct LinkSection {
  std::string descr;       // progress caption
  std::string dest;        // folder below the Start Menu, beginning with "\"
  std::string fileName;    // target, macros expanded
  std::string workingDir;  // macros expanded
  std::string description;
  std::string params;
  std::string linkName;  // file name with extension, joined to Dest as it stands
};
LinkSection ReadLink(const TIniFile &script, std::int32_t i);

// One registry value of a positional section.
struct RegistryEntry {
  std::string name;
  std::string value;

  // Written as a 32-bit integer when the value holds "integer:" anywhere.
  bool IsInteger() const { return value.find("integer:") != std::string::npos; }
  // The number from the value's ninth character on; ScriptError when that is
  // no decimal number (so "integer:" must stand at the start).
  std::int32_t Integer() const;
  // "(Default)", exactly so, names the key's unnamed value, for strings only.
  bool IsDefaultValue() const { return name == "(Default)" && !IsInteger(); }
  // The value name to write: "" for the default value.
  std::string ValueName() const { return IsDefaultValue() ? std::string() : name; }
};

// [RegKey<i>] and [CourseItem<i>]: the entries in file order; the first
// value is a root name, the second a key path, every further entry a value.
struct PositionalSection {
  std::string rootName;
  std::string keyPath;
  std::vector<RegistryEntry> values;
};
inline constexpr const char *kRegKeySection = "RegKey";
inline constexpr const char *kCourseItemSection = "CourseItem";
// ScriptError "List index out of bounds (n)" for fewer than two entries.
PositionalSection ReadPositionalSection(const TIniFile &script, const std::string &section);

}  // namespace kestrel
