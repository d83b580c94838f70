// The update run: its file step (shared files marked for a version check
// brought up to the disc's versions) and its courses.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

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

// Where an update records what it makes: the installed script copy (in
// the Windows form) and its manifest (native), as the product's uninstall
// command names the copy.
struct UpdateRecord {
  std::string copy, manifest;
  std::string refusal;  // why they may not be written; empty when they may
  bool Usable() const { return !copy.empty() && refusal.empty(); }
};

// No copy when the product has no uninstall entry of this installer.
UpdateRecord FindRecord(const TInstallerState &s) {
  UpdateRecord r;
  const std::string name = InstalledScriptName(s);
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return r;
  r.copy = s.WindowsDir + "\\" + name;
  r.manifest = ManifestFileFor(s.WindowsDir, name);
  for (const std::string &file : {r.copy, r.copy + ".manifest"})
    if (const PathCheck check = CheckScriptPath(file, PathUse::Write); !check.allowed && r.refusal.empty())
      r.refusal = RefusalText("record the update in", file, check.reason);
  return r;
}

// Starts recording in `made` what the run makes, as it makes it, after
// removing what an earlier run that ended while writing left.
void StartRecording(const UpdateRecord &r, Manifest &made) {
  Manifest earlier;
  earlier.Load(r.manifest);
  made.RecordAsAdded(r.manifest);
  ShowLeftTemporaries(RemoveLeftTemporaries(earlier, {r.manifest, NativePath(r.copy)}));
}

}  // namespace

void RunUpdate(TInstallerState &s, RunHost &host, const std::string &installDir) {
  s.SourceDir = CurrentSourceFolder();
  s.CurrentDrive = s.SourceDir.substr(0, 1);
  s.InstallDir = installDir;
  s.SystemDir = SystemFolder();
  s.WindowsDir = WindowsFolder();

  // What the update makes is the product's as what its install made, for
  // the shared files the installed script names; a newer disc's shared
  // file that it does not name follows no entry at the uninstall, and
  // stays there as such a shared file would: only its copy's temporary is
  // recorded.
  Manifest made;
  const UpdateRecord record = FindRecord(s);
  std::set<std::string> named;
  if (record.Usable()) {
    StartRecording(record, made);
    const TIniFile installed(record.copy);
    for (const std::int32_t i : PresentSections(installed, "RegDll", ReadScriptCount(installed, kNumDllToReg)))
      if (const std::optional<std::string> n = TryNativePath(s.ExpandDirMacros(ReadRegDll(installed, i).dest)))
        named.insert(Resolved(*n));
  }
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
    const bool ours = !record.Usable() || named.count(Resolved(check.native)) > 0;
    ReportCopyErrors(CopyEntries(*source, check.native, false, &made, {}, DiscFolder(s), !ours), *source,
                     check.native);
  }
  if (made.Empty()) return;
  if (record.Usable())
    SaveManifest(made, record.manifest);
  else if (!record.refusal.empty())
    ShowMessage(record.refusal);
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
// its family, its entries in their order; the count names it only once
// all its entries stand, so that the copy never counts a part of one.
void AppendSection(const TIniFile &script, TIniFile &copy, const std::string &prefix, const char *countKey,
                   std::int32_t i) {
  const std::int32_t next = ReadScriptCount(copy, countKey) + 1;
  const std::string from = NumberedSection(prefix, i), to = NumberedSection(prefix, next);
  const TIniFile::Section section = script.OpenSection(from);
  for (const std::string &name : section.Keys()) copy.WriteString(to, name, section.ReadString(name, ""));
  copy.WriteInteger("Main", countKey, next);
}

// The root and key of every [RegKey<i>] and [CourseItem<i>] section of the
// copy, as far as a damaged copy can be read.
std::vector<std::pair<std::string, std::string>> NamedKeys(const TIniFile &copy) {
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
  return named;
}

}  // namespace

void CompleteUpdate(TInstallerState &s, RunHost &host) {
  Manifest made;
  const UpdateRecord record = FindRecord(s);
  if (!record.refusal.empty()) ShowMessage(record.refusal);
  std::unique_ptr<TIniFile> copy;
  if (record.Usable()) {
    StartRecording(record, made);
    copy = std::make_unique<TIniFile>(record.copy);
  }
  // Whatever ends the run, what was recorded so far is saved in short.
  struct SaveAtEnd {
    const Manifest &made;
    const UpdateRecord &record;
    ~SaveAtEnd() {
      if (record.Usable() && !made.Empty()) SaveManifest(made, record.manifest);
    }
  } saveAtEnd{made, record};

  if (ReadPreInstallFlag(*s.Script) != 0) PreInstallCourses(s, &made);

  // The course settings, each the copy does not name yet added to it
  // before it is written.
  if (copy) {
    std::vector<std::pair<std::string, std::string>> named = NamedKeys(*copy);
    for (const std::int32_t i :
         PresentSections(*s.Script, kCourseItemSection, ReadScriptCount(*s.Script, kNumCourseItems))) {
      const PositionalSection p = ReadPositionalSection(*s.Script, NumberedSection(kCourseItemSection, i));
      bool known = false;
      for (const auto &[root, key] : named)
        known = known || (s.RootKeyFromName(root) == s.RootKeyFromName(p.rootName) && SameTextAnsi(key, p.keyPath));
      if (known) continue;
      AppendSection(*s.Script, *copy, kCourseItemSection, kNumCourseItems, i);
      named.emplace_back(p.rootName, p.keyPath);
    }
  }
  for (std::int32_t i = 1, n = ReadScriptCount(*s.Script, kNumCourseItems); i <= n; ++i)
    WritePositionalSection(s, NumberedSection(kCourseItemSection, i), &made);
  if (!copy) return;

  // The added courses' data folders, as the install run's file groups copy
  // them; each group added to the copy before it copies.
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
    AppendSection(*s.Script, *copy, "Group", kNumGroups, i);
    ReportCopyErrors(CopyEntries(*from, check.native, g.CopiesFilesOnly(), &made, {}, DiscFolder(s)), *from,
                     check.native);
  }
  host.SetCaption("");
}

}  // namespace kestrel
