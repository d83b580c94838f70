// The file step of the update run: shared files marked for a version check
// brought up to the disc's versions.
#include <algorithm>
#include <filesystem>

#include "CaseFold.h"
#include "FileOps.h"

#include "InstallRun.h"
#include "InstallScript.h"
#include "Messages.h"
#include "PathGuard.h"
#include "Paths.h"
#include "Prefix.h"
#include "Registry.h"

namespace kestrel {
namespace {

// The installed script copy's name, from the product's uninstall command.
std::string InstalledScriptName(const TInstallerState &s) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kUninstallKey + s.ProgramName, false)) return {};
  const std::string command = reg.ReadString("UninstallString");
  const size_t at = command.rfind(" -u");
  return at == std::string::npos ? std::string() : command.substr(at + 3);
}

}  // namespace

void RunUpdate(TInstallerState &s, RunHost &host, const std::string &installDir) {
  s.SourceDir = CurrentSourceFolder();
  s.CurrentDrive = s.SourceDir.substr(0, 1);
  s.InstallDir = installDir;
  s.SystemDir = SystemFolder();
  s.WindowsDir = WindowsFolder();

  // What the update makes is the product's as what its install made.
  Manifest made;
  const std::string installed = InstalledScriptName(s);
  // A missing section is never marked for a version check.
  for (const std::int32_t i : PresentSections(*s.Script, "RegDll", ReadScriptCount(*s.Script, kNumDllToReg))) {
    host.SetCaption(ReadUpdatingFilesDescription(*s.Script, i));
    host.ProcessMessages();
    const RegDllSection r = ReadRegDll(*s.Script, i);
    if (!r.ChecksVersion()) continue;
    const std::string target = s.ExpandDirMacros(r.dest);
    const PathCheck check = CheckScriptPath(target, PathUse::Write);
    if (!check.allowed) {
      ShowMessage(RefusalText("update the shared file", target, check.reason));
      continue;
    }
    std::string error;
    const std::optional<std::string> source = TryNativePath(s.SourceDir + r.source, &error);
    if (!source) {
      ShowMessage("Cannot update " + target + ": " + error);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::exists(check.native, ec)) {
      const std::string newVersion = host.FileVersionText(*source);
      const std::string oldVersion = host.FileVersionText(check.native);
      if (newVersion.empty() || oldVersion.empty()) {
        ShowMessage("Cannot compare the versions of " + target + ": " +
                    (newVersion.empty() ? s.SourceDir + r.source : target) + " has no version resource.");
        continue;
      }
      if (CompareVersionsOf(target, newVersion, oldVersion) <= 0) continue;
    }
    ReportCopyErrors(CopyEntries(*source, check.native, false, &made, {}, DiscFolder(s)), *source, check.native);
  }
  if (!made.Empty() && !installed.empty() && installed.find_first_of("\\/:") == std::string::npos) {
    const std::string record = s.WindowsDir + "\\" + installed + ".manifest";
    if (const PathCheck check = CheckScriptPath(record, PathUse::Write); check.allowed)
      SaveManifest(made, check.native);
    else
      ShowMessage(RefusalText("record the update in", record, check.reason));
  }
}

namespace {

std::string CanonicalFolder(const std::string &windowsPath) {
  const std::optional<std::string> native = TryNativePath(windowsPath);
  if (!native) return {};
  std::error_code ec;
  std::string p = std::filesystem::weakly_canonical(*native, ec).string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Appends section `from` of the disc's script to the copy as the next of
// its family, its entries in their order.
void AppendSection(const TIniFile &script, TIniFile &copy, const std::string &prefix, const char *countKey,
                   std::int32_t i) {
  const std::int32_t next = ReadScriptCount(copy, countKey) + 1;
  const std::string from = NumberedSection(prefix, i), to = NumberedSection(prefix, next);
  const TIniFile::Section section = script.OpenSection(from);
  for (const std::string &name : section.Keys()) copy.WriteString(to, name, section.ReadString(name, ""));
  copy.WriteInteger("Main", countKey, next);
}

}  // namespace

void CompleteUpdate(TInstallerState &s, RunHost &host, const Manifest &written) {
  const std::string name = InstalledScriptName(s);
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return;
  for (const std::string &file : {s.WindowsDir + "\\" + name, s.WindowsDir + "\\" + name + ".manifest"}) {
    if (const PathCheck check = CheckScriptPath(file, PathUse::Write); !check.allowed) {
      ShowMessage(RefusalText("record the update in", file, check.reason));
      return;
    }
  }
  TIniFile copy(s.WindowsDir + "\\" + name);
  Manifest made = written;

  // The added courses' data folders, as the install run's file groups copy them.
  std::vector<std::string> wanted;
  for (const std::string &folder : s.AddedCourseFolders) {
    const std::string native = CanonicalFolder(folder);
    std::error_code ec;
    if (!native.empty() && !std::filesystem::exists(native, ec)) wanted.push_back(native);
  }
  const std::vector<std::int32_t> groups =
      wanted.empty() ? std::vector<std::int32_t>() : PresentSections(*s.Script, "Group", ReadScriptCount(*s.Script, kNumGroups));
  for (const std::int32_t i : groups) {
    const GroupSection g = ReadGroup(*s.Script, i);
    if (g.IsSetupProgram()) continue;
    const std::string dest = s.ExpandDirMacros(g.dest);
    if (std::find(wanted.begin(), wanted.end(), CanonicalFolder(dest)) == wanted.end()) continue;
    const PathCheck check = CheckScriptPath(dest, PathUse::Write);
    std::string error;
    const std::optional<std::string> from = TryNativePath(s.SourceDir + g.source, &error);
    if (!check.allowed || !from) {
      ShowMessage(check.allowed ? "Cannot copy " + s.SourceDir + g.source + ": " + error
                                : RefusalText("copy files to", dest, check.reason));
      continue;
    }
    host.SetCaption(g.description);
    host.ProcessMessages();
    ReportCopyErrors(CopyEntries(*from, check.native, g.CopiesFilesOnly(), &made, {}, DiscFolder(s)), *from,
                     check.native);
    AppendSection(*s.Script, copy, "Group", kNumGroups, i);
  }
  host.SetCaption("");

  // The course settings the copy does not name yet.
  std::vector<std::pair<std::string, std::string>> named;
  for (const char *family : {kRegKeySection, kCourseItemSection}) {
    const char *countKey = family == kRegKeySection ? kNumRegKeys : kNumCourseItems;
    try {
      for (const std::int32_t i : PresentSections(copy, family, ReadScriptCount(copy, countKey))) {
        const PositionalSection p = ReadPositionalSection(copy, NumberedSection(family, i));
        named.emplace_back(p.rootName, p.keyPath);
      }
    } catch (const ScriptError &) {
      // A damaged copy: its sections are read as far as they go.
    }
  }
  for (const std::int32_t i : PresentSections(*s.Script, kCourseItemSection, ReadScriptCount(*s.Script, kNumCourseItems))) {
    const PositionalSection p = ReadPositionalSection(*s.Script, NumberedSection(kCourseItemSection, i));
    bool known = false;
    for (const auto &[root, key] : named)
      known = known || (s.RootKeyFromName(root) == s.RootKeyFromName(p.rootName) && SameTextAnsi(key, p.keyPath));
    if (known) continue;
    AppendSection(*s.Script, copy, kCourseItemSection, kNumCourseItems, i);
    named.emplace_back(p.rootName, p.keyPath);
  }
  if (!made.Empty()) SaveManifest(made, ManifestFileFor(s.WindowsDir, name));
}

}  // namespace kestrel
