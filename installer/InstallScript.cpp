/*
 * Turns the install script, an INI file, into typed records for the install and update runs.
 * Numbers go through StrToInt, which takes only a whole, in-range integer and throws ScriptError
 * for anything else. Numbered sections such as [Group3] are found by scanning the script's section
 * or key names against a prefix and a count from [Main], not by trying each number. ReadScriptMain
 * and the per-section readers fill every missing key with a fixed default. ReadPositionalSection
 * reads a section by key order rather than key name.
 */
#include "InstallScript.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "CaseFold.h"

namespace kestrel {
namespace {

constexpr const char *kMain = "Main";
constexpr const char *kUndefined = "Undefined";
// The root used by InstallDirRoot, Install Dir Root and DatabaseRoot when the script names none.
constexpr const char *kRootDefault = "HKEY_LOCAL_MACHINE";

// The key names a section list holds in the Windows calls' 8192-byte buffer:
// each name with its NUL, and one more NUL at the end.
constexpr size_t kSectionNamesBuffer = 8192;

}  // namespace

// Rejects empty text, a lone sign and any character after the digits, trailing blanks included: "
// -12" gives -12, but "12 " throws because the scan stops at the blank.
std::int32_t StrToInt(const std::string &text) {
  // Blanks before the number are passed over, as "integer: 12" is meant.
  size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string::npos) pos = text.size();
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  const bool hasDigits = pos < text.size();
  std::int64_t n = 0;
  for (; hasDigits && pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Stopping one past the int32 maximum keeps the int64 sum from overflowing and still lets
    // "-2147483648" through. "2147483648" throws at the range check, and a longer run breaks
    // early, leaving pos short of the end, so it also throws.
    if (n > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) break;
  }
  if (negative) n = -n;
  if (!hasDigits || pos != text.size() || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max())
    throw ScriptError("'" + text + "' is not a valid integer value");
  return static_cast<std::int32_t>(n);
}

std::string NumberedSection(const std::string &prefix, std::int32_t number) {
  return prefix + std::to_string(number);
}

// Any missing name reads as "Undefined", and any missing root as HKEY_LOCAL_MACHINE.
ScriptMain ReadScriptMain(const TIniFile &script) {
  const TIniFile::Section main = script.OpenSection(kMain);
  ScriptMain m;
  m.licenseTxt = main.ReadString("LicenseTxt", "");
  m.version = main.ReadString("Version", kUndefined);
  m.programName = main.ReadString("Program Name", kUndefined);
  m.setupName = main.ReadString("Setup Name", kUndefined);
  m.uninstallIniName = main.ReadString("UninstallIni Name", kUndefined);
  // Must follow the read of Program Name: with "Kestrel" the default becomes "c:\program
  // files\Kestrel", and with no Program Name it becomes "c:\program files\Undefined".
  m.defaultInstallDir = main.ReadString("DefaultInstallDir", "c:\\program files\\" + m.programName);
  m.installDirRoot = main.ReadString("InstallDirRoot", kRootDefault);
  // "InstallDirRoot" and "Install Dir Root" are two separate keys that fill two separate fields.
  m.uninstallDirRoot = main.ReadString("Install Dir Root", kRootDefault);
  m.key = main.ReadString("Key", "");
  m.folderValueName = main.ReadString("String", "");
  m.outDatedString = main.ReadString("OutDatedString", "");
  m.outDatedExe = main.ReadString("OutDatedExe", "");
  m.exeName = main.ReadString("ExeName", "");
  m.databaseRoot = main.ReadString("DatabaseRoot", kRootDefault);
  m.databaseKey = main.ReadString("DatabaseKey", "");
  m.databaseString = main.ReadString("DatabaseString", "");
  return m;
}

// A missing count reads as "0" and so gives 0. A value that is not a number rethrows with the
// [Main] key named.
std::int32_t ReadScriptCount(const TIniFile &script, const char *countKey) {
  try {
    return StrToInt(script.ReadString(kMain, countKey, "0"));
  } catch (const ScriptError &e) {
    throw ScriptError(std::string(e.what()) + " for [Main] " + countKey + " of the install script");
  }
}

namespace {

// i for a name that is `prefix` followed by i in decimal without leading
// zeros, 1 <= i <= count; 0 otherwise.
std::int32_t NumberAfter(const std::string &name, const std::string &prefix, std::int32_t count) {
  // The prefix is compared case-insensitively, and the name must be longer than it, so digits[0]
  // below always exists.
  if (name.size() <= prefix.size() || !SameTextAnsi(std::string_view(name).substr(0, prefix.size()), prefix)) return 0;
  const std::string digits = name.substr(prefix.size());
  // Leading zeros are refused, and at most 10 digits keep stoll in range. With prefix "Group" and
  // count 15, "Group12" gives 12, while "Group012", "Group0" and "Group20" each give 0.
  if (digits[0] == '0' || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const long long n = std::stoll(digits);
  return n <= count ? static_cast<std::int32_t>(n) : 0;
}

std::vector<std::int32_t> Numbers(const std::vector<std::string> &names, const std::string &prefix,
                                  std::int32_t count) {
  std::vector<std::int32_t> found;
  for (const std::string &name : names)
    if (const std::int32_t n = NumberAfter(name, prefix, count)) found.push_back(n);
  // Sorting and dropping repeats makes "Group2" and "GROUP2" count once, and returns the numbers
  // in ascending order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace

std::vector<std::int32_t> PresentSections(const TIniFile &script, const std::string &prefix, std::int32_t count) {
  // A count of zero or less returns nothing without reading the script's section list.
  if (count <= 0) return {};
  return Numbers(script.ReadSections(), prefix, count);
}

std::vector<std::int32_t> PresentPreInstallKeys(const TIniFile &script, std::int32_t count) {
  if (count <= 0) return {};
  // Pre<i> entries are keys inside [Main], not sections of their own.
  return Numbers(script.OpenSection(kMain).Keys(), "Pre", count);
}

std::int32_t ReadPreInstallFlag(const TIniFile &script) {
  return script.ReadInteger(kMain, kNumPreInstalledCourses, 0);
}

std::string ReadPreInstallCourseId(const TIniFile &script, std::int32_t i) {
  // A missing Pre<i> reads as the course id "0".
  return script.ReadString(kMain, NumberedSection("Pre", i), "0");
}

WaitForAppsSection ReadWaitForApps(const TIniFile &script, std::int32_t i) {
  const TIniFile::Section s = script.OpenSection(NumberedSection("WaitForApps", i));
  return {s.ReadString("WindowClassName", ""), s.ReadString("Description", "")};
}

DeleteSection ReadDelete(const TIniFile &script, std::int32_t i) {
  const TIniFile::Section s = script.OpenSection(NumberedSection("Delete", i));
  return {s.ReadString("Description", ""), s.ReadString("Source", "\\")};
}

GroupSection ReadGroup(const TIniFile &script, std::int32_t i) {
  const TIniFile::Section s = script.OpenSection(NumberedSection("Group", i));
  GroupSection g;
  g.description = s.ReadString("Description", "");
  g.setupOnly = s.ReadString("SetupOnly", "false");
  g.filesOnly = s.ReadString("FilesOnly", "false");
  // The install run reads Source with the default of the kind it has decided on.
  g.source = s.ReadString("Source", g.IsSetupProgram() ? "blah" : "\\");
  g.dest = s.ReadString("Dest", "\\");
  g.dontDelete = s.ReadString("DontDelete", "false");
  g.windowClassName = s.ReadString("WindowClassName", "blah");
  g.setupExe = s.ReadString("SetupExe", "blah");
  g.waitTillFinished = s.ReadString("WaitTillFinished", "false");
  g.runBeforeExit = s.ReadString("RunBeforeExit", "false");
  g.pauseAfterFinish = s.ReadInteger("PauseAfterFinish", 0);
  g.alternateWindowClassName = s.ReadString("AlternateWindowClassName", "");
  g.alternateDescription = s.ReadString("AlternateDescription", "");
  return g;
}

RegDllSection ReadRegDll(const TIniFile &script, std::int32_t i) {
  const TIniFile::Section s = script.OpenSection(NumberedSection("RegDll", i));
  RegDllSection r;
  r.description = s.ReadString("Description", "");
  r.source = s.ReadString("Source", "\\");
  r.dest = s.ReadString("Dest", "\\");
  r.shared = s.ReadString("Shared", "false");
  r.checkVersion = s.ReadString("CheckVersion", "false");
  r.regAnyway = s.ReadString("RegAnyway", "false");
  r.changeDir = s.ReadString("ChangeDir", "false");
  r.dir = s.ReadString("Dir", "\\");
  r.regFile = s.ReadString("RegFile", "false");
  r.noDelete = s.ReadString("NoDelete", "false");
  return r;
}

std::string ReadUpdatingFilesDescription(const TIniFile &script, std::int32_t i) {
  return script.ReadString(NumberedSection("Updating files", i), "Description", "");
}

IniSection ReadIni(const TIniFile &script, std::int32_t i) {
  const TIniFile::Section s = script.OpenSection(NumberedSection("Ini", i));
  return {s.ReadString("FileName", ""), s.ReadString("Value", ""),
          s.ReadString("String", ""), s.ReadString("Group", "")};
}

LinkSection ReadLink(const TIniFile &script, std::int32_t i) {
  const TIniFile::Section s = script.OpenSection(NumberedSection("Link", i));
  LinkSection l;
  l.descr = s.ReadString("Descr", "");
  l.dest = s.ReadString("Dest", "");
  l.fileName = s.ReadString("FileName", "");
  l.workingDir = s.ReadString("WorkingDir", "");
  l.description = s.ReadString("Description", "");
  l.params = s.ReadString("Params", "");
  l.linkName = s.ReadString("LinkName", "");
  return l;
}

// The first 8 characters are dropped before parsing, so "integer: 12" leaves " 12", which gives
// 12. A value of 8 characters or fewer leaves empty text, which throws.
std::int32_t RegistryEntry::Integer() const { return StrToInt(value.size() > 8 ? value.substr(8) : std::string()); }

PositionalSection ReadPositionalSection(const TIniFile &script, const std::string &section) {
  const TIniFile::Section s = script.OpenSection(section);
  std::vector<std::string> names;
  size_t used = 1;  // the closing NUL
  for (std::string &name : s.Keys()) {
    // Keys are counted in file order against the 8192-byte budget, one byte per name for its NUL
    // plus the closing NUL. The first name that would not fit ends the list, and every name after
    // it is ignored.
    if (used + name.size() + 1 > kSectionNamesBuffer) break;
    used += name.size() + 1;
    names.push_back(std::move(name));
  }
  // A section needs at least two keys, because the first one names the root and the second one
  // names the key path.
  if (names.size() < 2)
    throw ScriptError("List index out of bounds (" + std::to_string(names.size()) + ") in [" + section +
                      "] of the install script, which needs a root key and a key path");
  PositionalSection p;
  // A name given twice reads the first entry's value both times.
  p.rootName = s.ReadString(names[0], "");
  p.keyPath = s.ReadString(names[1], "");
  // Every key from the third on becomes a value to write, keeping its name and its file order.
  for (size_t i = 2; i < names.size(); ++i) p.values.push_back({names[i], s.ReadString(names[i], "")});
  return p;
}

}  // namespace kestrel
