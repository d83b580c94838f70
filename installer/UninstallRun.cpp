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

// Whether the file at `place`, where the entry leads, is as the install
// left it.
bool Unchanged(const Manifest::Entry &e, const std::string &place) {
  struct stat st{};
  if (lstat(place.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return static_cast<std::uint64_t>(st.st_size) == e.size && MtimeNs(st) == e.mtimeNs;
}

// Whether `run`, an uninstall entry's UninstallString, runs this
// installer's uninstaller on the script copy `scriptName`.
bool RunsScript(const std::string &run, const std::string &scriptName) {
  const std::string command = std::string("\\") + kUninstallerName + " -u" + scriptName;
  return run.size() >= command.size() && run.compare(run.size() - command.size(), command.size(), command) == 0;
}

std::string Trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Where a manifest line leads: its folder with ".." and links followed, its
// last part as written (a link the install made is the link itself, not
// what it points to).
std::string Place(const std::string &path) {
  const fs::path p = fs::path(Trimmed(path));
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == ".." || !p.has_parent_path()) return Resolved(path);
  const std::string folder = Resolved(p.parent_path().string());
  return (folder == "/" ? "" : folder) + "/" + name;
}

// The player's own tables (its learners, their marks and test sessions, and
// the course catalogue the pre-install fills): never removed from a data
// folder, whoever copied them there.
bool IsPlayerTable(const std::string &native) {
  const fs::path p(native);
  const std::string ext = p.extension().string(), stem = p.stem().string();
  bool table = false;
  for (const char *e : {".dbf", ".cdx", ".fpt"}) table = table || SameTextAscii(ext, e);
  if (!table) return false;
  for (const char *name : {"Users", "Assign", "TestSess", "Courses", "gtest", "ptest"})
    if (SameTextAscii(stem, name)) return true;
  return false;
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
  std::optional<std::string> RecordedLocation(const std::string &scriptName) const;
  void WithoutProductKey(const ScriptMain &main, const std::string &scriptName);
  void DataFolders(const ScriptMain &main);
  void FileGroups();
  void RemoveGroup(const std::string &native);
  // The manifest's entry for a file the install made (not one it replaced)
  // that is unchanged since; null otherwise.
  const Manifest::Entry *MadeAndUnchanged(const std::string &native) const;
  void SharedFiles();
  // The shortcut file a [Link<i>] names, when its folder and name are
  // plain and the Start Menu is known.
  std::optional<std::string> ShortcutFile(const LinkSection &l) const;
  void RemoveTemporaries();
  void Unreached(const ScriptMain &main);
  // Whether everything that was to go has gone (or stays by a rule).
  bool Complete() const { return left_.empty() && unreached_.empty(); }
  void RegistryKeys(const char *family, const char *countKey, const ScriptMain &main);
  void RecordedRegistry(const ScriptMain &main);
  void EmptiedKeys(const ScriptMain &main);
  void WriteRest();
  void DeleteMadeKey(HKEY root, const std::string &key);
  bool IsProductKey(HKEY root, const std::string &key, const ScriptMain &main) const;
  // The product's key or its uninstall entry: they stay, with what they
  // hold, while something that was to go stays.
  bool KeptWhileIncomplete(HKEY root, const std::string &key, const ScriptMain &main) const {
    return !Complete() && (IsProductKey(root, key, main) ||
                           (root == HKEY_LOCAL_MACHINE && SameTextAnsi(Bare(key), Bare(kUninstallKey + s_.ProgramName))));
  }
  static std::string Bare(const std::string &k) {
    const size_t from = k.find_first_not_of('\\'), to = k.find_last_not_of('\\');
    return from == std::string::npos ? std::string() : k.substr(from, to - from + 1);
  }
  void Shortcuts();
  void Left(const std::string &native, const std::string &why) { left_.push_back(native + ": " + why); }

  TInstallerState &s_;
  RunHost &host_;
  Manifest manifest_;
  std::string scriptName_;
  std::string manifestFile_, manifestShown_;
  std::map<std::string, std::string> places_;     // manifest path -> where it leads (Place)
  std::vector<std::string> kept_;                 // resolved folders of the groups that stay
  std::vector<std::string> dataFolders_;          // resolved: the player's tables in them stay
  std::set<std::string> removed_;                 // places gone
  std::set<std::string> owned_;                   // places inside a group's folder
  std::set<std::string> strays_;                  // manifest paths written inside a group's folder that lead out of it
  std::vector<std::string> left_;                 // what was to go but could not be removed, with why
  std::vector<std::string> unreached_;            // files made that nothing of the script reaches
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
  scriptName_ = scriptName;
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
    const bool keyThere = reg.OpenKey(main.key, false);
    if (keyThere) {
      s_.InstallDir = reg.ReadString(main.folderValueName);
      reg.CloseKey();
    }
    // An install that ended before it wrote the key or the folder in it
    // (or a key emptied since): the folder its uninstall entry names.
    if (s_.InstallDir.empty())
      if (const std::optional<std::string> location = RecordedLocation(scriptName)) s_.InstallDir = *location;
    if (!keyThere && s_.InstallDir.empty()) {
      WithoutProductKey(main, scriptName);
      return;
    }
  }
  // Only what the manifest names is removed: without it (or with one that
  // cannot be read) nothing is, and the uninstall entry stays, so that the
  // uninstall can be run again once the manifest is back.
  if (!LoadManifest(scriptName)) return;
  RemoveTemporaries();
  // What goes, goes to the trash: without one nothing is removed, so that
  // the uninstall can be run again once it can be made.
  if (std::string why; !EnsureTrash(&why)) {
    s_.Stopped = "The desktop's trash cannot be made (" + why + "); nothing of " + s_.ProgramName +
                 " was removed.";
    ShowMessage(s_.Stopped);
    return;
  }
  DataFolders(main);

  FileGroups();
  Shortcuts();
  Unreached(main);
  // The counts of the shared files go down once, in the run that removes
  // the rest: a run that leaves something keeps them for the next one.
  if (Complete()) SharedFiles();
  if (!strays_.empty()) {
    std::vector<std::string> shown;
    for (const std::string &path : strays_) shown.push_back(places_[path]);
    const bool one = strays_.size() == 1;
    ShowMessage("The record of what the install of " + s_.ProgramName + " made, " + manifestShown_ + ", names " +
                (one ? std::string("a path") : std::to_string(strays_.size()) + " paths") +
                " in the folders the install made that lead" + (one ? "s" : "") + " out of them; " +
                (one ? "it was" : "they were") + " left as " + (one ? "it is:" : "they are:") + ShownLines(shown));
  }
  // Until everything that was to go has gone, the product's key (which
  // names the folder it was installed to) and its uninstall entry stay with
  // the manifest's lines, so that the uninstall can be run again.
  if (!left_.empty()) {
    const bool one = left_.size() == 1;
    ShowMessage("Cannot remove " +
                (one ? std::string("1 file or folder") : std::to_string(left_.size()) + " files and folders") + " of " +
                s_.ProgramName + "; " + (one ? "it stays" : "they stay") +
                ", and so does the uninstall entry, so that the uninstall can be run again to remove " +
                (one ? "it:" : "them:") + ShownLines(left_));
  }
  RegistryKeys(kRegKeySection, kNumRegKeys, main);
  RegistryKeys(kCourseItemSection, kNumCourseItems, main);
  RecordedRegistry(main);
  EmptiedKeys(main);
  // The product's own uninstall entry; an empty name would be the parent
  // of every product's entry.
  if (Complete() && !s_.ProgramName.empty() && s_.ProgramName.find('\\') == std::string::npos)
    DeleteMadeKey(HKEY_LOCAL_MACHINE, kUninstallKey + s_.ProgramName);
  WriteRest();
  s_.Script.reset();
}

// What the manifest still lists was kept (changed since, not named by a
// section, or left by a failure); what went is dropped from it. An
// uninstall run again finds what is left, which may be nothing. Once the
// product is removed, the files that stay by a rule of the uninstall
// (shared files, the player's tables, ...) are no longer its own: they are
// kept as files the install found there, which no later run removes or
// names.
void Uninstall::WriteRest() {
  Manifest rest;
  for (const Manifest::Entry &e : manifest_.Entries()) {
    if (removed_.count(places_[e.path])) continue;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(e.path, ec))) continue;
    Manifest::Entry kept = e;
    if (Complete() && !kept.folder) kept.replaced = true;
    rest.Add(kept);
  }
  for (const Manifest::Value &v : manifest_.Values())
    if (!valuesDone_.count(&v)) rest.AddValue(v);
  for (const Manifest::Key &k : manifest_.Keys())
    if (!keysGone_.count(&k)) rest.AddKey(k.root, k.key);
  for (const std::string &t : manifest_.Temporaries()) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(t, ec))) rest.AddTemporary(t);
  }
  if (!rest.Write(manifestFile_))
    ShowMessage("Cannot write " + manifestShown_ + ", the record of what is left of " + s_.ProgramName + ": " +
                std::strerror(errno));
}

// What runs that ended while they wrote left: not the product's, never
// trashed, removed; one that stays is named as anything else that stays.
void Uninstall::RemoveTemporaries() {
  std::vector<std::string> files = {manifestFile_};
  if (const std::optional<std::string> copy = TryNativePath(s_.WindowsDir + "\\" + scriptName_)) files.push_back(*copy);
  for (const std::int32_t i : PresentSections(*s_.Script, "Link", ReadScriptCount(*s_.Script, kNumLinks))) {
    const std::optional<std::string> file = ShortcutFile(ReadLink(*s_.Script, i));
    if (file && MenuPathFault(*file).empty()) files.push_back(*file);
  }
  for (const std::int32_t i : PresentSections(*s_.Script, "Ini", ReadScriptCount(*s_.Script, kNumInis))) {
    const PathCheck check = CheckScriptPath(s_.ExpandDirMacros(ReadIni(*s_.Script, i).fileName), PathUse::IniFile);
    if (check.allowed) files.push_back(Resolved(check.native));
  }
  for (const std::string &stayed : RemoveLeftTemporaries(manifest_, files)) left_.push_back(stayed);
}

// The files the manifest lists as made, unchanged and still there that
// nothing removed and no rule keeps: the folder their group copied to is
// not known (no folder recorded for the product), or no section of the
// script copy names them. They are named, and with them the uninstall
// entry, the product's key and the manifest's lines stay, so that the
// uninstall can be run again.
void Uninstall::Unreached(const ScriptMain &main) {
  // Kept by a rule: what a group that stays holds, the player's tables of
  // a data folder, the shared files (their counts and RegFile decide) and
  // the shortcuts (only this prefix's go).
  std::set<std::string> ruled;
  for (const std::int32_t i : PresentSections(*s_.Script, "RegDll", ReadScriptCount(*s_.Script, kNumDllToReg)))
    if (const std::optional<std::string> n = TryNativePath(s_.ExpandDirMacros(ReadRegDll(*s_.Script, i).dest)))
      ruled.insert(Place(*n));
  for (const std::int32_t i : PresentSections(*s_.Script, "Link", ReadScriptCount(*s_.Script, kNumLinks)))
    if (const std::optional<std::string> file = ShortcutFile(ReadLink(*s_.Script, i))) ruled.insert(Place(*file));
  for (const Manifest::Entry &e : manifest_.Entries()) {
    if (e.folder || e.replaced) continue;
    const std::string &place = places_[e.path];
    if (removed_.count(place) || owned_.count(place) || strays_.count(e.path) || ruled.count(place) ||
        !Unchanged(e, place))
      continue;
    bool kept = false;
    for (const std::string &k : kept_) kept = kept || IsSameOrAncestor(k, place);
    for (const std::string &d : dataFolders_) kept = kept || (IsSameOrAncestor(d, place) && IsPlayerTable(place));
    if (!kept) unreached_.push_back(place);
  }
  if (unreached_.empty()) return;
  const bool one = unreached_.size() == 1;
  const std::string files = one ? "1 file" : std::to_string(unreached_.size()) + " files";
  const std::string why =
      s_.InstallDir.empty()
          ? "the folder it was installed to is recorded neither in the registry key " +
                RootKeyName(s_.ScriptRoot(main.uninstallDirRoot)) + main.key +
                " nor in its uninstall entry, so nothing below that folder was removed"
          : "no file group of its uninstall script, " + s_.WindowsDir + "\\" + scriptName_ + ", reaches them";
  ShowMessage("Cannot remove " + files + " that the install of " + s_.ProgramName + " made: " + why + "; " +
              (one ? "it stays" : "they stay") +
              ", and so do the uninstall entry and the record of the install, so that the uninstall can be run "
              "again to remove " +
              (one ? "it:" : "them:") + ShownLines(unreached_));
}

// The install folder this product's uninstall entry records, when the entry
// is the one of this script copy.
std::optional<std::string> Uninstall::RecordedLocation(const std::string &scriptName) const {
  if (s_.ProgramName.empty() || s_.ProgramName.find('\\') != std::string::npos) return std::nullopt;
  TRegistry entry(HKEY_LOCAL_MACHINE);
  if (!entry.OpenKeyReadOnly(kUninstallKey + s_.ProgramName)) return std::nullopt;
  try {
    const std::string location = entry.ReadString("InstallLocation");
    if (!RunsScript(entry.ReadString("UninstallString"), scriptName) || location.empty()) return std::nullopt;
    return location;
  } catch (const RegistryError &) {
    return std::nullopt;  // a value of another type names no folder
  }
}

// Without the product's key and a folder in its uninstall entry the folder
// it was installed to is not known, and nothing of what the install copied
// is removed: the files the manifest lists that are still there are named.
// When none is (the product was removed, or an install ended before it
// copied anything), what is left of the record goes: the temporaries of
// runs that ended, the registry values and keys it lists, the uninstall
// entry; a product never installed ends so too, silently.
void Uninstall::WithoutProductKey(const ScriptMain &main, const std::string &scriptName) {
  manifestFile_ = ManifestFileFor(s_.WindowsDir, scriptName);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(manifestFile_, ec)) || !LoadManifest(scriptName)) return;
  RemoveTemporaries();
  std::vector<std::string> there;
  for (const Manifest::Entry &e : manifest_.Entries())
    if (!e.folder && !e.replaced && Unchanged(e, places_[e.path])) there.push_back(e.path);
  const bool named = !s_.ProgramName.empty() && s_.ProgramName.find('\\') == std::string::npos;
  if (!there.empty()) {
    const bool entry = named && TRegistry(HKEY_LOCAL_MACHINE).KeyExists(kUninstallKey + s_.ProgramName);
    unreached_ = there;
    s_.Stopped = "The registry key " + RootKeyName(s_.ScriptRoot(main.uninstallDirRoot)) + main.key +
                 ", which names the folder " + s_.ProgramName + " was installed to, is missing" +
                 (entry ? std::string() : ", and so is its uninstall entry") + "; nothing of " + s_.ProgramName +
                 " was removed, though the record of its install, " + manifestShown_ + ", lists " +
                 std::to_string(there.size()) + (there.size() == 1 ? " file of it that is" : " files of it that are") +
                 " still there:" + ShownLines(there);
    ShowMessage(s_.Stopped);
  } else if (!left_.empty()) {
    ShowMessage("Cannot remove " + std::to_string(left_.size()) + " of the temporary files runs of " + s_.ProgramName +
                " left:" + ShownLines(left_));
  } else {
    RecordedRegistry(main);
    // What the values left of an entry, unless it is another's since.
    TRegistry entry(HKEY_LOCAL_MACHINE);
    if (named && entry.OpenKeyReadOnly(kUninstallKey + s_.ProgramName)) {
      std::string run;
      try {
        run = entry.ReadString("UninstallString");
      } catch (const RegistryError &) {
        run = "?";  // a value of another type: not this installer's
      }
      if (run.empty() || RunsScript(run, scriptName)) DeleteMadeKey(HKEY_LOCAL_MACHINE, kUninstallKey + s_.ProgramName);
    }
  }
  WriteRest();
}

bool Uninstall::LoadManifest(const std::string &scriptName) {
  manifestFile_ = ManifestFileFor(s_.WindowsDir, scriptName);
  manifestShown_ = s_.WindowsDir + "\\" + scriptName + ".manifest";
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(manifestFile_, ec));
  if (exists && manifest_.Load(manifestFile_)) {
    // Anything that runs as the user can write the manifest: each line is
    // judged by where it leads, not by how it is written.
    for (const Manifest::Entry &e : manifest_.Entries()) places_.emplace(e.path, Place(e.path));
    return true;
  }
  s_.Stopped = "The record of what the install of " + s_.ProgramName + " made, " + manifestShown_ + ", " +
               (exists ? "is damaged" : "is missing") +
               ", so nothing was removed; run the uninstall again once it is back as the install wrote it.";
  ShowMessage(s_.Stopped);
  return false;
}

// The player's data folder as the script registers it, and the install
// folder's Data: the learners' tables in them stay whatever the groups say.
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
    if (const std::optional<std::string> native = TryNativePath(folder)) dataFolders_.push_back(Resolved(*native));
  }
}

const Manifest::Entry *Uninstall::MadeAndUnchanged(const std::string &native) const {
  const std::string file = Place(native);
  for (const Manifest::Entry &e : manifest_.Entries())
    if (!e.folder && !e.replaced && places_.at(e.path) == file && Unchanged(e, file)) return &e;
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
      kept_.push_back(Resolved(*native));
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
  // A line written inside a group's folder that leads out of every one of
  // them (through ".." or a link) names nothing the install made there.
  // Where a link on its way leads off the drive, the path check names it.
  for (auto it = strays_.begin(); it != strays_.end();) {
    if (owned_.count(places_[*it])) {
      it = strays_.erase(it);
    } else if (const PathCheck check = CheckNativePath(*it, PathUse::Delete); !check.allowed) {
      ShowMessage(RefusalText("delete", *it, check.reason));
      it = strays_.erase(it);
    } else {
      ++it;
    }
  }
}

// Only what the install made below the path (not files it replaced), and
// files only while unchanged; folders when nothing else is left in them;
// in a data folder never the player's tables. A group whose whole tree is
// the install's own goes to the trash as one folder.
void Uninstall::RemoveGroup(const std::string &native) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(native, ec))) return;
  const std::string folder = Resolved(native);
  std::map<std::string, const Manifest::Entry *> own;
  bool holdsKept = false;
  for (const std::string &k : kept_) holdsKept = holdsKept || IsSameOrAncestor(folder, k);
  for (const Manifest::Entry &e : manifest_.Entries()) {
    const std::string &place = places_[e.path];
    if (!IsSameOrAncestor(folder, place)) {
      if (IsSameOrAncestor(native, e.path) || IsSameOrAncestor(folder, e.path)) strays_.insert(e.path);
      continue;
    }
    owned_.insert(place);
    bool inKept = false;
    for (const std::string &k : kept_) inKept = inKept || IsSameOrAncestor(k, place);
    bool table = false;
    for (const std::string &d : dataFolders_) table = table || (IsSameOrAncestor(d, place) && IsPlayerTable(place));
    if (!inKept && !table && !e.replaced) own[place] = &e;
  }
  if (own.empty()) return;

  bool whole = !holdsKept && own.count(folder) && own[folder]->folder;
  if (whole) {
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
         whole && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string p = it->path().string();
      auto found = own.find(p);
      if (found == own.end() ||
          (it->is_symlink() || !it->is_directory() ? !Unchanged(*found->second, p) : !found->second->folder))
        whole = false;
    }
    if (ec) whole = false;
  }
  std::string why;
  if (whole) {
    if (MoveToTrash(folder, &why))
      for (const auto &entry : own) removed_.insert(entry.first);
    else
      Left(folder, why);
    return;
  }
  for (const auto &[path, entry] : own) {
    if (entry->folder || !Unchanged(*entry, path)) continue;
    // A folder on the way may have become a link since the install.
    if (const PathCheck check = CheckNativePath(path, PathUse::Delete); !check.allowed) {
      ShowMessage(RefusalText("delete", path, check.reason));
      continue;
    }
    if (MoveToTrash(path, &why))
      removed_.insert(path);
    else
      Left(path, why);
  }
  // Folders deepest first, each only when empty now.
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    if (!it->second->folder || !fs::is_directory(it->first, ec) || !fs::is_empty(it->first, ec) ||
        !CheckNativePath(it->first, PathUse::Delete).allowed)
      continue;
    if (fs::remove(it->first, ec))
      removed_.insert(it->first);
    else
      Left(it->first, ec.message());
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
    if (unlink(check.native.c_str()) == 0)
      removed_.insert(Place(check.native));
    else
      Left(check.native, std::strerror(errno));
  }
}

// The values the section wrote go; the key itself only when nothing else
// is left in it, and never one fewer than three levels below its root.
// While something that was to go stays, so does the product's key with
// what it holds.
void Uninstall::RegistryKeys(const char *family, const char *countKey, const ScriptMain &main) {
  for (std::int32_t i = 1, n = ReadScriptCount(*s_.Script, countKey); i <= n; ++i) {
    const PositionalSection p = ReadPositionalSection(*s_.Script, NumberedSection(family, i));
    if (p.keyPath.empty() || p.keyPath == "\\") continue;
    const HKEY root = s_.ScriptRoot(p.rootName);
    if (KeptWhileIncomplete(root, p.keyPath, main)) continue;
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
void Uninstall::EmptiedKeys(const ScriptMain &main) {
  std::sort(keptKeys_.begin(), keptKeys_.end(),
            [](const auto &a, const auto &b) { return KeyDepth(a.second) > KeyDepth(b.second); });
  for (const auto &[root, key] : keptKeys_) {
    if (KeptWhileIncomplete(root, key, main)) continue;
    TRegistry reg(root);
    if (!reg.OpenKey(key, false)) continue;
    const bool empty = reg.GetKeyNames().empty() && reg.GetValueNames().empty();
    reg.CloseKey();
    if (empty) DeleteMadeKey(root, key);
  }
}

// The values and keys the manifest records that no section of the script
// copy named (a run that ended before the copy named them, a key made on
// the way such as the uninstall entry): undone as the sections' are.
void Uninstall::RecordedRegistry(const ScriptMain &main) {
  for (const Manifest::Value &v : manifest_.Values()) {
    const HKEY root = s_.RootKeyFromName(v.root);
    if (valuesDone_.count(&v) || RootKeyName(root).empty() || KeptWhileIncomplete(root, v.key, main)) continue;
    TRegistry reg(root);
    if (reg.OpenKey(v.key, false) && RegistryValueText(reg, v.name) == v.written)
      RestoreRegistryValue(reg, v.name, v.before);
    valuesDone_.insert(&v);
  }
  std::vector<const Manifest::Key *> keys;
  for (const Manifest::Key &k : manifest_.Keys()) keys.push_back(&k);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Manifest::Key *a, const Manifest::Key *b) { return KeyDepth(a->key) > KeyDepth(b->key); });
  for (const Manifest::Key *k : keys) {
    const HKEY root = s_.RootKeyFromName(k->root);
    if (keysGone_.count(k) || RootKeyName(root).empty() || KeyDepth(k->key) < 3 || KeptWhileIncomplete(root, k->key, main))
      continue;
    TRegistry reg(root);
    if (!reg.OpenKey(k->key, false)) {
      keysGone_.insert(k);  // gone already
      continue;
    }
    const bool empty = reg.GetKeyNames().empty() && reg.GetValueNames().empty();
    reg.CloseKey();
    if (empty) DeleteMadeKey(root, k->key);
  }
}

void Uninstall::DeleteMadeKey(HKEY root, const std::string &key) {
  if (!TRegistry(root).DeleteKey(key)) return;
  for (const Manifest::Key &k : manifest_.Keys())
    if (k.root == RootKeyName(root) && SameTextAnsi(k.key, key)) keysGone_.insert(&k);
}

bool Uninstall::IsProductKey(HKEY root, const std::string &key, const ScriptMain &main) const {
  auto bare = [](const std::string &k) {
    const size_t from = k.find_first_not_of('\\'), to = k.find_last_not_of('\\');
    return from == std::string::npos ? std::string() : k.substr(from, to - from + 1);
  };
  return root == s_.ScriptRoot(main.uninstallDirRoot) && SameTextAnsi(bare(key), bare(main.key));
}

std::optional<std::string> Uninstall::ShortcutFile(const LinkSection &l) const {
  const std::string below = l.dest + l.linkName;
  if (l.linkName.empty() || below.find("..") != std::string::npos || below.find(':') != std::string::npos ||
      s_.StartMenuDir.empty())
    return std::nullopt;
  return TryNativePath(DesktopFileName(s_.StartMenuDir + below));
}

void Uninstall::Shortcuts() {
  for (const std::int32_t i : PresentSections(*s_.Script, "Link", ReadScriptCount(*s_.Script, kNumLinks))) {
    const LinkSection l = ReadLink(*s_.Script, i);
    if (const std::optional<std::string> file = ShortcutFile(l)) {
      if (const std::string fault = MenuPathFault(*file); !fault.empty()) {
        ShowMessage(RefusalText("remove the shortcut", s_.StartMenuDir + l.dest + l.linkName, fault));
        continue;
      }
      // Only the entry this install made, unchanged, and still starting
      // this prefix's program: another program's or another prefix's stays.
      if (!MadeAndUnchanged(*file) || !ShortcutOfThisPrefix(*file)) continue;
      if (unlink(file->c_str()) == 0)
        removed_.insert(Place(*file));
      else
        Left(*file, std::strerror(errno));
    }
  }
}

}  // namespace

void RunUninstall(TInstallerState &state, RunHost &host, const std::string &scriptName) {
  Uninstall(state, host).Go(scriptName);
}

}  // namespace kestrel
