#include "UninstallRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "CaseFold.h"
#include "DesktopEntry.h"
#include "DynLib.h"
#include "FileOps.h"
#include "InstallRun.h"
#include "InstallScript.h"
#include "Messages.h"
#include "PathGuard.h"
#include "Paths.h"
#include "Prefix.h"
#include "Registry.h"
#include "Shell.h"
#include "ShellFolders.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The guard the uninstall run keeps for file groups whatever else holds: an
// empty path, "\" alone and a drive's root are never deleted.
bool IsRootOrEmpty(const std::string &path) {
  if (path.empty() || path == "\\") return true;
  if (path.size() >= 2 && path[1] == ':' && (path.size() == 2 || (path.size() == 3 && IsSeparator(path[2]))))
    return true;
  return false;
}

bool Unchanged(const Manifest::Entry &e) {
  struct stat st{};
  if (lstat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return static_cast<std::uint64_t>(st.st_size) == e.size && mtime == e.mtimeNs;
}

std::string Trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Number of key levels below the root ("\Software\A\B" has three).
int KeyDepth(const std::string &key) {
  int depth = 0;
  bool inName = false;
  for (char c : key) {
    if (c == '\\') {
      inName = false;
    } else if (!inName) {
      inName = true;
      ++depth;
    }
  }
  return depth;
}

class Uninstall {
 public:
  Uninstall(TInstallerState &s, RunHost &host) : s_(s), host_(host) {}
  void Go(const std::string &scriptName);

 private:
  bool LoadManifest(const std::string &scriptName);
  void DataFolders(const ScriptMain &main);
  void FileGroups();
  void RemoveGroup(const std::string &native);
  // The manifest's entry for a file the install made (not one it replaced)
  // that is unchanged since; null otherwise.
  const Manifest::Entry *MadeAndUnchanged(const std::string &native) const;
  void SharedFiles();
  void RegistryKeys(const char *family, const char *countKey);
  void EmptiedKeys();
  void DeleteMadeKey(HKEY root, const std::string &key);
  void Shortcuts();

  TInstallerState &s_;
  RunHost &host_;
  Manifest manifest_;
  std::string manifestFile_;
  std::vector<std::string> kept_;  // native folders of the groups that stay, and the data folders
  std::set<std::string> removed_;  // manifest paths gone
  std::set<const Manifest::Value *> valuesDone_;  // put back, removed, or changed since
  std::set<const Manifest::Key *> keysGone_;
  std::vector<std::pair<HKEY, std::string>> keptKeys_;  // keys that held more than their sections wrote
};

void Uninstall::Go(const std::string &scriptName) {
  s_.Finished = true;
  s_.SystemDir = SystemFolder();
  s_.WindowsDir = WindowsFolder();
  s_.CurrentDrive.clear();
  // The name comes from the command line: a plain file of the Windows folder.
  // A name of no file would read as all defaults, with no manifest: there
  // is nothing it could remove, and the user is told so.
  std::error_code ec;
  if (scriptName.empty() || scriptName.find_first_of("\\/:") != std::string::npos || scriptName == "." ||
      scriptName == ".." || !fs::is_regular_file(NativePath(s_.WindowsDir + "\\" + scriptName), ec)) {
    s_.Stopped = "\"" + scriptName + "\" names no uninstall script of the Windows folder; nothing was removed.";
    ShowMessage(s_.Stopped);
    return;
  }
  s_.Script = std::make_unique<TIniFile>(s_.WindowsDir + "\\" + scriptName);
  {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(kShellFoldersKey, false)) {
      s_.Stopped = std::string("registry couldn't be opened: HKEY_CURRENT_USER") + kShellFoldersKey;
      ShowMessage(s_.Stopped);
      return;
    }
    s_.DesktopDir = reg.ReadString("Desktop");
    s_.StartMenuDir = reg.ReadString("Start Menu");
    reg.CloseKey();
  }
  const ScriptMain main = ReadScriptMain(*s_.Script);
  s_.ProgramName = main.programName;
  {
    TRegistry reg(s_.ScriptRoot(main.uninstallDirRoot));
    if (!reg.OpenKey(main.key, false)) return;
    s_.InstallDir = reg.ReadString(main.folderValueName);
    reg.CloseKey();
  }
  // Only what the manifest names is removed: without it (or with one that
  // cannot be read) nothing is, and the uninstall entry stays, so that the
  // uninstall can be run again once the manifest is back.
  if (!LoadManifest(scriptName)) return;
  // What goes, goes to the trash: without one nothing is removed, so that
  // the uninstall can be run again once it can be made.
  if (std::string why; !EnsureTrash(&why)) {
    s_.Stopped = "The desktop's trash cannot be made (" + why + "); nothing of " + s_.ProgramName +
                 " was removed.";
    ShowMessage(s_.Stopped);
    return;
  }
  DataFolders(main);
  // The product's own uninstall entry; an empty name would be the parent
  // of every product's entry.
  if (!s_.ProgramName.empty() && s_.ProgramName.find('\\') == std::string::npos)
    TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(kUninstallKey + s_.ProgramName);

  FileGroups();
  SharedFiles();
  RegistryKeys(kRegKeySection, kNumRegKeys);
  RegistryKeys(kCourseItemSection, kNumCourseItems);
  EmptiedKeys();
  Shortcuts();

  // What the manifest still lists was kept (changed since, or not named by
  // a section); what went is dropped from it. An uninstall run again finds
  // what is left, which may be nothing.
  Manifest rest;
  for (const Manifest::Entry &e : manifest_.Entries()) {
    if (removed_.count(e.path)) continue;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(e.path, ec))) continue;
    rest.Add(e);
  }
  for (const Manifest::Value &v : manifest_.Values())
    if (!valuesDone_.count(&v)) rest.AddValue(v);
  for (const Manifest::Key &k : manifest_.Keys())
    if (!keysGone_.count(&k)) rest.AddKey(k.root, k.key);
  if (!rest.Write(manifestFile_))
    ShowMessage("Cannot write " + s_.WindowsDir + "\\" + scriptName + ".manifest" +
                ", the record of what is left of " + s_.ProgramName + ": " + std::strerror(errno));
  s_.Script.reset();
}

bool Uninstall::LoadManifest(const std::string &scriptName) {
  manifestFile_ = ManifestFileFor(s_.WindowsDir, scriptName);
  const std::string shown = s_.WindowsDir + "\\" + scriptName + ".manifest";
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(manifestFile_, ec));
  if (exists && manifest_.Load(manifestFile_)) return true;
  s_.Stopped = "The record of what the install of " + s_.ProgramName + " made, " + shown + ", " +
               (exists ? "is damaged" : "is missing") +
               ", so nothing was removed; run the uninstall again once it is back as the install wrote it.";
  ShowMessage(s_.Stopped);
  return false;
}

// The learners' tables stay whatever the groups say: the player's data
// folder as the script registers it, and the install folder's Data.
void Uninstall::DataFolders(const ScriptMain &main) {
  std::vector<std::string> folders;
  if (!main.databaseKey.empty()) {
    TRegistry reg(s_.ScriptRoot(main.databaseRoot));
    if (reg.OpenKey(main.databaseKey, false)) {
      folders.push_back(reg.ReadString(main.databaseString));
      reg.CloseKey();
    }
  }
  if (!s_.InstallDir.empty()) folders.push_back(s_.InstallDir + "\\Data");
  for (const std::string &folder : folders) {
    if (folder.empty()) continue;
    if (const std::optional<std::string> native = TryNativePath(folder)) {
      kept_.push_back(Trimmed(*native));
      kept_.push_back(Resolved(*native));
    }
  }
}

const Manifest::Entry *Uninstall::MadeAndUnchanged(const std::string &native) const {
  const std::string file = Resolved(native);
  for (const Manifest::Entry &e : manifest_.Entries())
    if (!e.folder && !e.replaced && (e.path == native || Resolved(e.path) == file) && Unchanged(e)) return &e;
  return nullptr;
}

void Uninstall::FileGroups() {
  // Missing sections read as defaults, which delete nothing.
  const std::vector<std::int32_t> present = PresentSections(*s_.Script, "Group", ReadScriptCount(*s_.Script, kNumGroups));
  // A group that stays keeps its files also when another group's folder
  // holds them.
  for (const std::int32_t i : present) {
    const GroupSection g = ReadGroup(*s_.Script, i);
    if (!g.KeptAtUninstall() || FlagIsTrue(g.setupOnly)) continue;
    if (const std::optional<std::string> native = TryNativePath(s_.ExpandDirMacros(g.dest)))
      kept_.push_back(Trimmed(*native));
  }
  for (const std::int32_t i : present) {
    const GroupSection g = ReadGroup(*s_.Script, i);
    if (g.KeptAtUninstall()) continue;
    const std::string path = s_.ExpandDirMacros(g.dest);
    if (IsRootOrEmpty(path)) continue;
    // With no registered folder left (an uninstall run again), a path of
    // the install folder names no drive: nothing of it is there to remove.
    if (s_.InstallDir.empty() && IsSeparator(path[0])) continue;
    const PathCheck check = CheckScriptPath(path, PathUse::Delete);
    if (!check.allowed) {
      ShowMessage(RefusalText("delete", path, check.reason));
      continue;
    }
    RemoveGroup(Trimmed(check.native));
    host_.ProcessMessages();
  }
}

// Only what the install made below the path (not files it replaced), and
// files only while unchanged; folders when nothing else is left in them. A group
// whose whole tree is the install's own goes to the trash as one folder.
void Uninstall::RemoveGroup(const std::string &native) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(native, ec))) return;
  std::map<std::string, const Manifest::Entry *> own;
  bool holdsKept = false;
  for (const std::string &k : kept_) holdsKept = holdsKept || IsSameOrAncestor(native, k);
  for (const Manifest::Entry &e : manifest_.Entries()) {
    bool inKept = false;
    for (const std::string &k : kept_) inKept = inKept || IsSameOrAncestor(k, e.path);
    if (IsSameOrAncestor(native, e.path) && !inKept && !e.replaced) own[e.path] = &e;
  }
  if (own.empty()) return;

  bool whole = !holdsKept && own.count(native) && own[native]->folder;
  if (whole) {
    for (auto it = fs::recursive_directory_iterator(native, fs::directory_options::none, ec);
         whole && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string p = it->path().string();
      auto found = own.find(p);
      if (found == own.end() || (it->is_symlink() || !it->is_directory() ? !Unchanged(*found->second)
                                                                          : !found->second->folder))
        whole = false;
    }
    if (ec) whole = false;
  }
  if (whole) {
    if (MoveToTrash(native))
      for (const auto &entry : own) removed_.insert(entry.first);
    return;
  }
  for (const auto &[path, entry] : own) {
    if (entry->folder || !Unchanged(*entry)) continue;
    // A folder on the way may have become a link since the install.
    if (const PathCheck check = CheckNativePath(path, PathUse::Delete); !check.allowed) {
      ShowMessage(RefusalText("delete", path, check.reason));
      continue;
    }
    if (MoveToTrash(path)) removed_.insert(path);
  }
  // Folders deepest first, each only when empty now.
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    if (!it->second->folder) continue;
    if (fs::is_directory(it->first, ec) && fs::is_empty(it->first, ec) &&
        CheckNativePath(it->first, PathUse::Delete).allowed && fs::remove(it->first, ec))
      removed_.insert(it->first);
  }
}

void Uninstall::SharedFiles() {
  for (const std::int32_t i : PresentSections(*s_.Script, "RegDll", ReadScriptCount(*s_.Script, kNumDllToReg))) {
    const RegDllSection r = ReadRegDll(*s_.Script, i);
    if (r.LeftByUninstall()) continue;
    const std::string path = s_.ExpandDirMacros(r.dest);
    std::int32_t remaining = 0;
    bool usedByOthers = false;
    {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      reg.OpenKey(kSharedDllsKey, true);
      // Every product's count of the file, whatever path text names it.
      const std::string name = SharedCountName(reg, path);
      if (reg.ValueExists(name)) {
        if (r.KeepsSharedCount()) {
          reg.WriteInteger(name, reg.ReadInteger(name) - 1);
          remaining = reg.ReadInteger(name);
          if (remaining == 0) reg.DeleteValue(name);
        } else {
          // Not counted by this product, but counted by others: theirs.
          usedByOthers = reg.ReadInteger(name) > 0;
        }
      }
      reg.CloseKey();
    }
    if (r.ChangesDir()) {
      const std::string dir = NativePath(s_.ExpandDirMacros(r.dir));
      if (chdir(dir.c_str()) != 0)
        throw PathError("cannot make " + s_.ExpandDirMacros(r.dir) + " the current folder: " + std::strerror(errno));
    }
    host_.ProcessMessages();
    if (!r.UnregistersAtUninstall() || remaining != 0 || usedByOthers) continue;
    const PathCheck check = CheckScriptPath(path, PathUse::Delete);
    if (!check.allowed) {
      ShowMessage(RefusalText("delete the shared file", path, check.reason));
      continue;
    }
    // Only a file this product's install made, unchanged since: one that was
    // there before (another product's) is neither unregistered nor deleted.
    if (!MadeAndUnchanged(check.native)) continue;
    ModuleHandle library = LoadLibrary(check.native);
    using Entry = std::int32_t (*)();
    auto unregister = reinterpret_cast<Entry>(GetProcAddress(library, "DllUnregisterServer"));
    if (!unregister)
      ShowMessage("Error Getting ProcAddress " + path);
    else if (unregister() != 0)
      ShowMessage(path + " Unregister failed");
    FreeLibrary(library);
    if (unlink(check.native.c_str()) == 0) removed_.insert(check.native);
  }
}

// The values the section wrote go; the key itself only when nothing else
// is left in it, and never one fewer than three levels below its root.
void Uninstall::RegistryKeys(const char *family, const char *countKey) {
  for (std::int32_t i = 1, n = ReadScriptCount(*s_.Script, countKey); i <= n; ++i) {
    const PositionalSection p = ReadPositionalSection(*s_.Script, NumberedSection(family, i));
    if (p.keyPath.empty() || p.keyPath == "\\") continue;
    const HKEY root = s_.ScriptRoot(p.rootName);
    const std::string rootName = RootKeyName(root);
    TRegistry reg(root);
    if (!reg.OpenKey(p.keyPath, false)) continue;
    // A value the install wrote, while it still holds what was written: it
    // gets back what it held before (another product's), or goes.
    for (const RegistryEntry &v : p.values) {
      const std::string name = v.IsInteger() ? v.name : v.ValueName();
      const Manifest::Value *written = manifest_.FindValue(rootName, p.keyPath, name);
      if (!written || valuesDone_.count(written)) continue;
      if (RegistryValueText(reg, name) == written->written) RestoreRegistryValue(reg, name, written->before);
      valuesDone_.insert(written);
    }
    const bool empty = reg.GetKeyNames().empty() && reg.GetValueNames().empty();
    reg.CloseKey();
    if (KeyDepth(p.keyPath) < 3 || !manifest_.HasKey(rootName, p.keyPath)) continue;
    if (empty)
      DeleteMadeKey(root, p.keyPath);
    else
      keptKeys_.emplace_back(root, p.keyPath);
  }
}

// A key that still held a later section's subkey goes once that section's
// key went and nothing else is left in it; deepest first.
void Uninstall::EmptiedKeys() {
  std::sort(keptKeys_.begin(), keptKeys_.end(),
            [](const auto &a, const auto &b) { return KeyDepth(a.second) > KeyDepth(b.second); });
  for (const auto &[root, key] : keptKeys_) {
    TRegistry reg(root);
    if (!reg.OpenKey(key, false)) continue;
    const bool empty = reg.GetKeyNames().empty() && reg.GetValueNames().empty();
    reg.CloseKey();
    if (empty) DeleteMadeKey(root, key);
  }
}

void Uninstall::DeleteMadeKey(HKEY root, const std::string &key) {
  if (!TRegistry(root).DeleteKey(key)) return;
  for (const Manifest::Key &k : manifest_.Keys())
    if (k.root == RootKeyName(root) && SameTextAnsi(k.key, key)) keysGone_.insert(&k);
}

void Uninstall::Shortcuts() {
  for (const std::int32_t i : PresentSections(*s_.Script, "Link", ReadScriptCount(*s_.Script, kNumLinks))) {
    const LinkSection l = ReadLink(*s_.Script, i);
    const std::string below = l.dest + l.linkName;
    if (l.linkName.empty() || below.find("..") != std::string::npos || below.find(':') != std::string::npos ||
        s_.StartMenuDir.empty())
      continue;
    if (const std::optional<std::string> file =
            TryNativePath(DesktopFileName(s_.StartMenuDir + l.dest + l.linkName))) {
      if (const std::string fault = MenuPathFault(*file); !fault.empty()) {
        ShowMessage(RefusalText("remove the shortcut", s_.StartMenuDir + l.dest + l.linkName, fault));
        continue;
      }
      // Only the entry this install made, unchanged, and still starting
      // this prefix's program: another program's or another prefix's stays.
      if (!MadeAndUnchanged(*file) || !ShortcutOfThisPrefix(*file)) continue;
      if (unlink(file->c_str()) == 0) removed_.insert(*file);
    }
  }
}

}  // namespace

void RunUninstall(TInstallerState &state, RunHost &host, const std::string &scriptName) {
  Uninstall(state, host).Go(scriptName);
}

}  // namespace kestrel
