#include "InstallScript.h"

#include <limits>

namespace kestrel {
namespace {

constexpr const char *kMain = "Main";
constexpr const char *kUndefined = "Undefined";
constexpr const char *kRootDefault = "HKEY_LOCAL_MACHINE";

// The key names a section list holds in the Windows calls' 8192-byte buffer:
// each name with its NUL, and one more NUL at the end.
constexpr size_t kSectionNamesBuffer = 8192;

}  // namespace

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

ScriptMain ReadScriptMain(const TIniFile &script) {
  ScriptMain m;
  m.licenseTxt = script.ReadString(kMain, "LicenseTxt", "");
  m.version = script.ReadString(kMain, "Version", kUndefined);
  m.programName = script.ReadString(kMain, "Program Name", kUndefined);
  m.setupName = script.ReadString(kMain, "Setup Name", kUndefined);
  m.uninstallIniName = script.ReadString(kMain, "UninstallIni Name", kUndefined);
  m.defaultInstallDir = script.ReadString(kMain, "DefaultInstallDir", "c:\\program files\\" + m.programName);
  m.installDirRoot = script.ReadString(kMain, "InstallDirRoot", kRootDefault);
  m.uninstallDirRoot = script.ReadString(kMain, "Install Dir Root", kRootDefault);
  m.key = script.ReadString(kMain, "Key", "");
  m.folderValueName = script.ReadString(kMain, "String", "");
  m.outDatedString = script.ReadString(kMain, "OutDatedString", "");
  m.outDatedExe = script.ReadString(kMain, "OutDatedExe", "");
  m.exeName = script.ReadString(kMain, "ExeName", "");
  m.databaseRoot = script.ReadString(kMain, "DatabaseRoot", kRootDefault);
  m.databaseKey = script.ReadString(kMain, "DatabaseKey", "");
  m.databaseString = script.ReadString(kMain, "DatabaseString", "");
  return m;
}

std::int32_t ReadScriptCount(const TIniFile &script, const char *countKey) {
  return StrToInt(script.ReadString(kMain, countKey, "0"));
}

std::int32_t ReadPreInstallFlag(const TIniFile &script) {
  return script.ReadInteger(kMain, kNumPreInstalledCourses, 0);
}

std::string ReadPreInstallCourseId(const TIniFile &script, std::int32_t i) {
  return script.ReadString(kMain, NumberedSection("Pre", i), "0");
}

WaitForAppsSection ReadWaitForApps(const TIniFile &script, std::int32_t i) {
  const std::string s = NumberedSection("WaitForApps", i);
  return {script.ReadString(s, "WindowClassName", ""), script.ReadString(s, "Description", "")};
}

DeleteSection ReadDelete(const TIniFile &script, std::int32_t i) {
  const std::string s = NumberedSection("Delete", i);
  return {script.ReadString(s, "Description", ""), script.ReadString(s, "Source", "\\")};
}

GroupSection ReadGroup(const TIniFile &script, std::int32_t i) {
  const std::string s = NumberedSection("Group", i);
  GroupSection g;
  g.description = script.ReadString(s, "Description", "");
  g.setupOnly = script.ReadString(s, "SetupOnly", "false");
  g.filesOnly = script.ReadString(s, "FilesOnly", "false");
  // The install run reads Source with the default of the kind it has decided on.
  g.source = script.ReadString(s, "Source", g.IsSetupProgram() ? "blah" : "\\");
  g.dest = script.ReadString(s, "Dest", "\\");
  g.dontDelete = script.ReadString(s, "DontDelete", "false");
  g.windowClassName = script.ReadString(s, "WindowClassName", "blah");
  g.setupExe = script.ReadString(s, "SetupExe", "blah");
  g.waitTillFinished = script.ReadString(s, "WaitTillFinished", "false");
  g.runBeforeExit = script.ReadString(s, "RunBeforeExit", "false");
  g.pauseAfterFinish = script.ReadInteger(s, "PauseAfterFinish", 0);
  g.alternateWindowClassName = script.ReadString(s, "AlternateWindowClassName", "");
  g.alternateDescription = script.ReadString(s, "AlternateDescription", "");
  return g;
}

RegDllSection ReadRegDll(const TIniFile &script, std::int32_t i) {
  const std::string s = NumberedSection("RegDll", i);
  RegDllSection r;
  r.description = script.ReadString(s, "Description", "");
  r.source = script.ReadString(s, "Source", "\\");
  r.dest = script.ReadString(s, "Dest", "\\");
  r.shared = script.ReadString(s, "Shared", "false");
  r.checkVersion = script.ReadString(s, "CheckVersion", "false");
  r.regAnyway = script.ReadString(s, "RegAnyway", "false");
  r.changeDir = script.ReadString(s, "ChangeDir", "false");
  r.dir = script.ReadString(s, "Dir", "\\");
  r.regFile = script.ReadString(s, "RegFile", "false");
  r.noDelete = script.ReadString(s, "NoDelete", "false");
  return r;
}

std::string ReadUpdatingFilesDescription(const TIniFile &script, std::int32_t i) {
  return script.ReadString(NumberedSection("Updating files", i), "Description", "");
}

IniSection ReadIni(const TIniFile &script, std::int32_t i) {
  const std::string s = NumberedSection("Ini", i);
  return {script.ReadString(s, "FileName", ""), script.ReadString(s, "Value", ""),
          script.ReadString(s, "String", ""), script.ReadString(s, "Group", "")};
}

LinkSection ReadLink(const TIniFile &script, std::int32_t i) {
  const std::string s = NumberedSection("Link", i);
  LinkSection l;
  l.descr = script.ReadString(s, "Descr", "");
  l.dest = script.ReadString(s, "Dest", "");
  l.fileName = script.ReadString(s, "FileName", "");
  l.workingDir = script.ReadString(s, "WorkingDir", "");
  l.description = script.ReadString(s, "Description", "");
  l.params = script.ReadString(s, "Params", "");
  l.linkName = script.ReadString(s, "LinkName", "");
  return l;
}

std::int32_t RegistryEntry::Integer() const { return StrToInt(value.size() > 8 ? value.substr(8) : std::string()); }

PositionalSection ReadPositionalSection(const TIniFile &script, const std::string &section) {
  std::vector<std::string> names;
  size_t used = 1;  // the closing NUL
  for (std::string &name : script.ReadSection(section)) {
    if (used + name.size() + 1 > kSectionNamesBuffer) break;
    used += name.size() + 1;
    names.push_back(std::move(name));
  }
  if (names.size() < 2) throw ScriptError("List index out of bounds (" + std::to_string(names.size()) + ")");
  PositionalSection p;
  // A name given twice reads the first entry's value both times.
  p.rootName = script.ReadString(section, names[0], "");
  p.keyPath = script.ReadString(section, names[1], "");
  for (size_t i = 2; i < names.size(); ++i) p.values.push_back({names[i], script.ReadString(section, names[i], "")});
  return p;
}

}  // namespace kestrel
