#include "InstallRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "CaseFold.h"
#include "DesktopEntry.h"
#include "DirMacros.h"
#include "DynLib.h"
#include "FileIo.h"
#include "InstallScript.h"
#include "Messages.h"
#include "Paths.h"
#include "PathGuard.h"
#include "Prefix.h"
#include "RootKeys.h"
#include "Shell.h"
#include "ShellFolders.h"
#include "WindowFinder.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

constexpr int kPollMs = 50;

std::string ProgramFile() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// The current folder, resolved.
std::string CurrentNativeFolder() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

// "C:" + "\a\b" for a native path below a drive's folder.
std::optional<std::string> OnDrive(const std::string &native, char letter) {
  const std::string root = DriveFolder(letter);
  if (root.empty()) return std::nullopt;
  const std::string r = Resolved(root);
  if (r == "/" || !IsSameOrAncestor(r, native)) return std::nullopt;
  std::string rest = native.substr(r.size());
  for (char &c : rest)
    if (c == '/') c = '\\';
  return std::string(1, letter) + ":" + rest;
}

// The text of a failure to record `what` before it is made (errno set).
std::string RecordFailure(const std::string &what) {
  const int err = errno;
  return "Cannot record " + what + " in the record of what was installed (" + std::strerror(err) +
         "); it was not made.";
}

// Records in `made` (when given) the key `key` of `reg`'s root before it is
// created, unless it is there already; `what` names it in the message
// when it cannot be recorded (RegistryError), and it is then not made.
void RecordNewKey(TRegistry &reg, const std::string &key, const std::string &what, Manifest *made) {
  if (made && !reg.KeyExists(key) && !made->AddKey(RootKeyName(reg.RootKey()), key))
    throw RegistryError(RecordFailure(what + " " + RootKeyName(reg.RootKey()) + key));
}

// Records in `made` (when given) the value `name` of the open key `reg`
// (`key` as the script names it) before it is written: `written` as a
// manifest records it, with what it holds now. What cannot be recorded is
// not written (RegistryError).
void RecordValue(TRegistry &reg, const std::string &key, const std::string &name, const std::string &written,
                 Manifest *made) {
  if (!made) return;
  const std::string root = RootKeyName(reg.RootKey());
  if (!made->AddValue({root, key, name, written, RegistryValueText(reg, name)}))
    throw RegistryError(
        RecordFailure("the registry value " + (name.empty() ? std::string("(Default)") : name) + " of " + root + key));
}

// A string value of the open key `reg`, recorded in `made` first.
void WriteRecordedString(TRegistry &reg, const std::string &key, const std::string &name, const std::string &value,
                         Manifest *made) {
  RecordValue(reg, key, name, "s:" + value, made);
  reg.WriteString(name, value);
}

std::string Seconds(std::int64_t ms) { return std::to_string((ms + 999) / 1000); }

// A bare file name: no folder, no drive, no "..".
bool IsBareFileName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

class Run {
 public:
  Run(TInstallerState &s, RunHost &host, const WaitLimits &limits)
      : s_(s), host_(host), limits_(limits), finder_(TheWindowFinder()) {}

  ~Run() {
    // What was made so far is recorded whatever ends the run.
    if (!manifestFile_.empty() && !manifest_.Empty()) SaveManifest(manifest_, manifestFile_);
  }

  RunEnd Go(const std::string &installDir);

 private:
  // Shows why the run ends before changing anything.
  RunEnd Stop(const std::string &text) {
    s_.Stopped = text;
    ShowMessage(text);
    return RunEnd::Stopped;
  }

  void Caption(const std::string &text) {
    host_.SetCaption(text);
    host_.ProcessMessages();
  }

  // Copies with the progress line showing the count every quarter second.
  CopyResult Copy(const std::string &from, const std::string &to, bool filesOnly, Manifest *manifest) {
    const std::string base = host_.Caption();
    std::int64_t last = host_.NowMs();
    CopyProgress progress = [&](const CopyResult &r) {
      const std::int64_t now = host_.NowMs();
      if (now - last < 250) return;
      last = now;
      host_.SetCaption(base + (base.empty() ? "" : " ") + "(" + std::to_string(r.files) +
                       (r.files == 1 ? " file copied)" : " files copied)"));
      host_.ProcessMessages();
    };
    CopyResult r = CopyEntries(from, to, filesOnly, manifest, progress, DiscFolder(s_));
    if (host_.Caption() != base) host_.SetCaption(base);
    return r;
  }

  // The numbers of the family's sections the run visits: those the script
  // holds up to its count. Where it lacks some that the count names, whose
  // defaults would only be refused, one message says so.
  std::vector<std::int32_t> Sections(const char *prefix, const char *countKey, bool reportMissing) {
    const std::int32_t n = Count(prefix, countKey);
    std::vector<std::int32_t> present = PresentSections(*s_.Script, prefix, n);
    if (reportMissing && n > 0 && static_cast<std::int64_t>(present.size()) < n)
      ShowMessage("The install script's [Main] " + std::string(countKey) + " is " + std::to_string(n) +
                  ", but it holds only " + std::to_string(present.size()) + " of the [" + prefix +
                  "<i>] sections it counts; the missing ones were passed over.");
    return present;
  }

  // A family's count; one below 0 counts nothing, as 0 does, but says so:
  // the script is damaged there.
  std::int32_t Count(const char *prefix, const char *countKey) {
    const std::int32_t n = ReadScriptCount(*s_.Script, countKey);
    if (n < 0)
      ShowMessage("The install script's [Main] " + std::string(countKey) + " is " + std::to_string(n) +
                  ", which counts no [" + prefix + "<i>] sections; none of them was run.");
    return n;
  }

  struct OwnPlaces {
    std::string installFolder;             // empty when it is no folder of its own
    std::vector<std::string> madeFolders;  // folders an earlier install made
    std::set<std::string> made;            // everything it made
    // This installation's uninstaller, its script copy and its manifest: no
    // [Delete<i>] reaches them, or the recorded uninstall command would fail.
    std::vector<std::string> uninstaller;
  };
  OwnPlaces OwnFolders() const;
  std::string InstallFolderFault() const;
  std::int64_t Launch(const std::string &setupExe, const std::string &source);
  void WaitForEnd(std::int64_t pid, const std::string &className, const std::string &caption);
  bool WaitForWindow(const std::string &className, std::int64_t launched);
  bool ChooseUninstallName();

  void UninstallEntry();
  bool UninstallerCopies();
  void WaitForApps();
  void Deletes();
  void Groups();
  void SharedFiles();
  void IniValues();
  void Links();

  TInstallerState &s_;
  RunHost &host_;
  WaitLimits limits_;
  WindowFinder &finder_;
  Manifest manifest_;
  Manifest earlier_;  // what an earlier install or update of this product made
  std::string manifestFile_;
  bool deferred_ = false;
  std::string deferredExe_, deferredSource_;
};

RunEnd Run::Go(const std::string &installDir) {
  // Step 2: the macro values of this run.
  s_.SourceDir = CurrentSourceFolder();
  s_.CurrentDrive = s_.SourceDir.substr(0, 1);
  s_.InstallDir = installDir;
  s_.SystemDir = SystemFolder();
  s_.WindowsDir = WindowsFolder();

  // Step 3: the user's Start Menu.
  {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(kShellFoldersKey, false))
      return Stop(std::string("registry couldn't be opened: HKEY_CURRENT_USER") + kShellFoldersKey);
    s_.StartMenuDir = reg.ReadString("Start Menu");
    reg.CloseKey();
  }

  // The names the uninstall entry and the Windows folder's copies are made
  // from: refused before anything changes when they would reach beyond
  // this product's own entry and files.
  if (s_.ProgramName.empty() || s_.ProgramName.find('\\') != std::string::npos) {
    return Stop("The install script names no usable program (its [Main] Program Name is \"" + s_.ProgramName +
                "\"); nothing was installed.");
  }
  if (!IsBareFileName(s_.UninstallIniName) || s_.UninstallIniName.find(' ') != std::string::npos) {
    return Stop("The install script's [Main] UninstallIni Name \"" + s_.UninstallIniName +
                "\" is not a plain file name without blanks; nothing was installed.");
  }
  if (!ChooseUninstallName()) return RunEnd::Stopped;
  if (const std::string why = InstallFolderFault(); !why.empty())
    return Stop(RefusalText("install into", s_.InstallDir, why) + " Choose a folder of " + s_.ProgramName +
                "'s own; nothing was installed.");
  // The uninstaller, its script and the manifest go into the Windows folder.
  for (const std::string &name : {std::string(kUninstallerName), s_.UninstallIniName, s_.UninstallIniName + ".manifest"}) {
    const std::string file = s_.WindowsDir + "\\" + name;
    if (const PathCheck check = CheckScriptPath(file, PathUse::Write); !check.allowed)
      return Stop(RefusalText("write the uninstaller's file", file, check.reason) + " Nothing was installed.");
  }
  manifestFile_ = ManifestFileFor(s_.WindowsDir, s_.UninstallIniName);
  earlier_.Load(manifestFile_);
  // Everything is on record before it is made, whatever ends the run after
  // it (a full disk, a signal).
  manifest_.RecordAsAdded(manifestFile_);
  ShowLeftTemporaries(RemoveLeftTemporaries(earlier_, {manifestFile_, NativePath(s_.WindowsDir + "\\" + s_.UninstallIniName)}));

  // Step 5 before step 4: the uninstall entry names the uninstaller, so it
  // is written once the uninstaller is in place; without it nothing of the
  // product is installed, as nothing could remove it.
  if (!UninstallerCopies()) return RunEnd::Stopped;
  UninstallEntry();       // step 4
  WaitForApps();          // step 6
  Deletes();              // step 7
  Groups();               // step 8
  SharedFiles();          // step 9
  IniValues();            // step 10
  Links();                // step 11

  // Steps 12 and 13: registry keys and course settings.
  Caption("Making Registry Entries");
  for (std::int32_t i = 1, n = Count(kRegKeySection, kNumRegKeys); i <= n; ++i)
    WritePositionalSection(s_, NumberedSection(kRegKeySection, i), &manifest_);
  Caption("Making Registry Entries");
  for (std::int32_t i = 1, n = Count(kCourseItemSection, kNumCourseItems); i <= n; ++i)
    WritePositionalSection(s_, NumberedSection(kCourseItemSection, i), &manifest_);

  // Step 14.
  if (ReadPreInstallFlag(*s_.Script) != 0) PreInstallCourses(s_, &manifest_);

  // Step 15.
  SaveManifest(manifest_, manifestFile_);
  manifest_ = Manifest();
  ShowMessage("Install Complete");
  if (deferred_) Launch(deferredExe_, deferredSource_);
  return RunEnd::Completed;
}

// Another product's script copy of the same name is never overwritten: this
// product's copy then gets a number added to its name ("kestrel2.ini").
bool Run::ChooseUninstallName() {
  const std::string wanted = s_.UninstallIniName;
  const size_t dot = wanted.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : wanted.substr(dot);
  std::string name = wanted;
  for (int n = 2; n < 1000; ++n) {
    const std::string native = NativePath(s_.WindowsDir + "\\" + name);
    std::error_code ec;
    if (!fs::exists(native, ec)) break;
    if (TIniFile(native).ReadString("Main", "Program Name", "Undefined") == s_.ProgramName) break;
    name = stem + std::to_string(n) + ext;
  }
  s_.UninstallIniName = name;
  return true;
}

void Run::UninstallEntry() {
  // Recorded as any key the run makes, value by value, so that the
  // uninstall finds it whatever ended the run while it was written.
  const std::string key = kUninstallKey + s_.ProgramName;
  TRegistry reg(HKEY_LOCAL_MACHINE);
  RecordNewKey(reg, key, "the uninstall entry", &manifest_);
  reg.OpenKey(key, true);
  WriteRecordedString(reg, key, "DisplayName", s_.ProgramName + " " + s_.Version, &manifest_);
  WriteRecordedString(reg, key, "UninstallString", s_.WindowsDir + "\\" + kUninstallerName + " -u" + s_.UninstallIniName,
                      &manifest_);
  // The install folder, for an uninstall after a run that ended before it
  // wrote the product's own key (a full disk).
  WriteRecordedString(reg, key, "InstallLocation", s_.InstallDir, &manifest_);
  reg.CloseKey();
}

// False, having said why, when the uninstaller or its script cannot be put
// in place.
bool Run::UninstallerCopies() {
  // The uninstaller is this very program: it runs from wherever it is
  // copied, and in its uninstall mode needs nothing from the disc. Neither
  // copy is the product's (the uninstall leaves both), but their
  // temporaries are recorded.
  const std::string program = ProgramFile();
  const std::string uninstaller = NativePath(s_.WindowsDir + "\\" + kUninstallerName);
  auto stop = [&](const std::string &why) {
    Stop(ShownPaths("Cannot put the uninstaller in place (" + why + "); nothing of " + s_.ProgramName +
                    " was installed, as nothing could remove it."));
    return false;
  };
  // Each copy goes as that very file: a folder of its name would take it
  // in, where the uninstall entry's command does not find it.
  auto inTheWay = [](const std::string &from, const std::string &to) {
    std::error_code ec;
    return fs::is_directory(to, ec) ? "cannot copy " + from + " to " + to + ": a folder of that name is in the way"
                                    : std::string();
  };
  if (const std::string why = inTheWay(program, uninstaller); !why.empty()) return stop(why);
  if (const CopyResult r = CopyEntries(program, uninstaller, false, &manifest_, {}, {}, true); !r.errors.empty())
    return stop(r.errors.front());
  host_.ProcessMessages();
  std::string error;
  const std::optional<std::string> script = TryNativePath(s_.SourceDir + "\\Install.ini", &error);
  const std::string copy = NativePath(s_.WindowsDir + "\\" + s_.UninstallIniName);
  if (!script) return stop("cannot copy " + s_.SourceDir + "\\Install.ini to " + copy + ": " + error);
  if (const std::string why = inTheWay(*script, copy); !why.empty()) return stop(why);
  if (const CopyResult r = CopyEntries(*script, copy, false, &manifest_, {}, DiscFolder(s_), true); !r.errors.empty())
    return stop(r.errors.front());
  host_.ProcessMessages();
  return true;
}

void Run::WaitForEnd(std::int64_t pid, const std::string &className, const std::string &caption) {
  const std::int64_t start = host_.NowMs();
  while (finder_.ProcessRunning(pid)) {
    if (!caption.empty()) host_.SetCaption(caption);
    host_.ProcessMessages();
    host_.Sleep(kPollMs);
    if (host_.NowMs() - start >= limits_.programEndsMs) {
      Caption("Stopped waiting for " + className + " after " + Seconds(limits_.programEndsMs) + " seconds");
      return;
    }
  }
}

void Run::WaitForApps() {
  for (const std::int32_t i : Sections("WaitForApps", kNumWaitForApps, false)) {
    const WaitForAppsSection w = ReadWaitForApps(*s_.Script, i);
    if (w.windowClassName.empty()) continue;
    const std::optional<std::int64_t> pid = finder_.WindowProcess(w.windowClassName);
    if (!pid) continue;
    WaitForEnd(*pid, w.windowClassName, w.description);
  }
}

// Where a wildcard of a [Delete<i>] may match: below the install folder
// anything, and in the folders an earlier install of this product made (its
// manifest) what that install made there; each as it resolves, never a
// protected folder. With them, resolved once for the whole step, the
// uninstaller's files that no entry reaches.
Run::OwnPlaces Run::OwnFolders() const {
  OwnPlaces own;
  if (const PathCheck install = CheckScriptPath(s_.InstallDir, PathUse::Write); install.allowed)
    own.installFolder = Resolved(install.native);
  for (const Manifest::Entry &e : earlier_.Entries()) {
    if (e.replaced || IsProtectedFolder(e.path)) continue;
    if (e.folder) own.madeFolders.push_back(Resolved(e.path));
    own.made.insert(Resolved(e.path));
  }
  for (const std::string &name : {std::string(kUninstallerName), s_.UninstallIniName, s_.UninstallIniName + ".manifest"})
    own.uninstaller.push_back(Resolved(NativeWindowsFolder() + name));
  return own;
}

// The folders every product shares, by name on any drive and by place on
// drive C:.
constexpr const char *kSharedFolderNames[] = {"Program Files", "Common Files"};
constexpr const char *kSharedFolders[] = {"C:\\Program Files", "C:\\Program Files\\Common Files"};

std::string Run::InstallFolderFault() const {
  const PathCheck check = CheckScriptPath(s_.InstallDir, PathUse::Write);
  if (!check.allowed) return check.reason;
  const std::string folder = Resolved(check.native);
  std::string name = s_.InstallDir;
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  name = name.substr(name.find_last_of("\\/:") + 1);
  for (const char *shared : kSharedFolderNames)
    if (SameTextAnsi(name, shared)) return "it is the folder " + name + " that every product shares";
  std::vector<std::string> shared(std::begin(kSharedFolders), std::end(kSharedFolders));
  shared.push_back(s_.WindowsDir);
  shared.push_back(s_.SystemDir);
  for (const std::string &place : shared)
    if (const std::optional<std::string> n = TryNativePath(place); n && Resolved(*n) == folder)
      return "it is the folder " + place + " that every product shares";
  for (const auto &[product, other] : OtherInstallFolders(s_))
    if (const std::optional<std::string> n = TryNativePath(other); n && IsSameOrAncestor(folder, Resolved(*n)))
      return "it holds " + other + ", where " + product + " is installed";
  return {};
}

void Run::Deletes() {
  const OwnPlaces own = OwnFolders();
  bool trashReady = false;
  // What the trash did not take stays where it is, named with the reason in
  // one message.
  std::vector<std::string> stayed;
  auto sayStayed = [&stayed] {
    if (stayed.empty()) return;
    ShowMessage("Cannot delete " + std::to_string(stayed.size()) +
                (stayed.size() == 1 ? " file or folder, which stays:" : " files and folders, which stay:") +
                ShownLines(stayed));
  };
  for (const std::int32_t i : Sections("Delete", kNumDeletes, false)) {
    const DeleteSection d = ReadDelete(*s_.Script, i);
    Caption(d.description);
    if (d.NothingToDelete()) continue;
    const std::string path = s_.ExpandDirMacros(d.source);
    const PathCheck check = CheckScriptPath(path, PathUse::Delete);
    if (!check.allowed) {
      ShowMessage(RefusalText("delete", path, check.reason));
      continue;
    }
    // A wildcard matches only inside this product's folders; elsewhere an
    // entry names one file.
    std::string native = check.native;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const size_t slash = native.find_last_of('/');
    const bool wildcard = HasWildcard(native.substr(slash + 1));
    const std::string folder = Resolved(wildcard ? native.substr(0, slash) : native);
    const bool belowInstall = !own.installFolder.empty() && IsSameOrAncestor(own.installFolder, folder);
    bool inMade = false;
    for (const std::string &made : own.madeFolders) inMade = inMade || IsSameOrAncestor(made, folder);
    if (wildcard && !belowInstall && !inMade) {
      ShowMessage(RefusalText("delete", path, "a wildcard may only match inside the folders this product installed"));
      continue;
    }
    for (const std::string &match : MatchEntries(native)) {
      std::string why;
      std::error_code ec;
      const bool isFolder = fs::is_directory(fs::symlink_status(match, ec));
      const std::string resolved = Resolved(match);
      if (IsProtectedFolder(match, &why)) {
      } else if (std::find(own.uninstaller.begin(), own.uninstaller.end(), resolved) != own.uninstaller.end()) {
        why = "it is this installation's uninstaller";
      } else if (wildcard && !belowInstall && !own.made.count(resolved)) {
        why = "this product did not install it";
      } else if (!wildcard && !belowInstall && !inMade && isFolder) {
        why = "outside the folders this product installed only single files are deleted";
      } else {
        // What is deleted goes to the trash; without one nothing is.
        if (std::string trashFault; !trashReady && !EnsureTrash(&trashFault)) {
          ShowMessage("The desktop's trash cannot be used (" + trashFault + "); " + ShownPaths(match) +
                      " and the deletes after it were not carried out.");
          return;
        }
        trashReady = true;
        if (std::string trashFault; !MoveToTrash(match, &trashFault)) stayed.push_back(match + ": " + trashFault);
        continue;
      }
      ShowMessage(RefusalText("delete", ShownPaths(match), why));
    }
    host_.ProcessMessages();
  }
  sayStayed();
}

std::int64_t Run::Launch(const std::string &setupExe, const std::string &source) {
  std::string error;
  const std::optional<std::string> folder = TryNativePath(s_.SourceDir + source, &error);
  const std::optional<std::string> file = TryNativePath(s_.SourceDir + source + "\\" + setupExe, &error);
  if (!folder || !file) {
    ShowMessage("Cannot start " + setupExe + ": " + error);
    return 0;
  }
  std::int64_t pid = 0;
  if (StartProgram(*file, {}, *folder, &pid) == StartResult::NotExecutable) OpenDocument(*file);
  return pid;
}

// False when the window never showed (the caption says why).
bool Run::WaitForWindow(const std::string &className, std::int64_t launched) {
  const std::int64_t start = host_.NowMs();
  while (!finder_.WindowExists(className)) {
    if (launched > 0 && !finder_.ProcessRunning(launched) && !finder_.WindowExists(className)) {
      Caption("Stopped waiting for " + className + ": the setup program ended without opening its window");
      return false;
    }
    if (host_.NowMs() - start >= limits_.windowAppearsMs) {
      Caption("Stopped waiting for " + className + ": no such window appeared within " +
              Seconds(limits_.windowAppearsMs) + " seconds");
      return false;
    }
    host_.Sleep(kPollMs);
    host_.ProcessMessages();
  }
  return true;
}

void Run::Groups() {
  for (const std::int32_t i : Sections("Group", kNumGroups, true)) {
    const GroupSection g = ReadGroup(*s_.Script, i);
    Caption(g.description);
    if (!g.IsSetupProgram()) {
      const std::string dest = s_.ExpandDirMacros(g.dest);
      const PathCheck check = CheckScriptPath(dest, PathUse::Write);
      if (!check.allowed) {
        ShowMessage(RefusalText("copy files to", dest, check.reason));
        continue;
      }
      std::string error;
      const std::optional<std::string> from = TryNativePath(s_.SourceDir + g.source, &error);
      if (!from) {
        ShowMessage("Cannot copy " + s_.SourceDir + g.source + ": " + error);
        continue;
      }
      ReportCopyErrors(Copy(*from, check.native, g.CopiesFilesOnly(), &manifest_), *from, check.native);
      host_.ProcessMessages();
      continue;
    }
    if (g.RunsAfterInstall()) {
      deferred_ = true;
      deferredExe_ = g.setupExe;
      deferredSource_ = g.source;
      continue;
    }
    const std::int64_t pid = Launch(g.setupExe, g.source);
    if (!g.WaitsForSetup()) continue;
    if (WaitForWindow(g.windowClassName, pid)) {
      if (const std::optional<std::int64_t> owner = finder_.WindowProcess(g.windowClassName))
        WaitForEnd(*owner, g.windowClassName, std::string());
    }
    host_.ProcessMessages();
    if (g.pauseAfterFinish > 0) host_.Sleep(g.pauseAfterFinish);
    host_.ProcessMessages();
    if (!g.alternateWindowClassName.empty()) {
      if (const std::optional<std::int64_t> owner = finder_.WindowProcess(g.alternateWindowClassName))
        WaitForEnd(*owner, g.alternateWindowClassName, g.alternateDescription);
    }
  }
}

void Run::SharedFiles() {
  for (const std::int32_t i : Sections("RegDll", kNumDllToReg, true)) {
    const RegDllSection r = ReadRegDll(*s_.Script, i);
    Caption(r.description);
    const std::string target = s_.ExpandDirMacros(r.dest);
    const PathCheck check = CheckScriptPath(target, PathUse::Write);
    if (!check.allowed) {
      ShowMessage(RefusalText("install the shared file", target, check.reason));
      continue;
    }
    if (r.KeepsSharedCount()) {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      reg.OpenKey(kSharedDllsKey, true);
      const std::string name = SharedCountName(reg, target);
      reg.WriteInteger(name, reg.ValueExists(name) ? reg.ReadInteger(name) + 1 : 1);
      reg.CloseKey();
    }
    std::string error;
    const std::optional<std::string> source = TryNativePath(s_.SourceDir + r.source, &error);
    bool copy = true;
    std::error_code ec;
    if (r.ChecksVersion() && fs::exists(check.native, ec)) {
      const std::string newVersion = source ? host_.FileVersionText(*source) : std::string();
      const std::string oldVersion = host_.FileVersionText(check.native);
      if (newVersion.empty() || oldVersion.empty()) {
        ShowMessage("Cannot compare the versions of " + target + ": " +
                    (newVersion.empty() ? s_.SourceDir + r.source : target) + " has no version resource.");
        continue;
      }
      copy = CompareVersionsOf(target, newVersion, oldVersion) > 0;
      if (!copy && r.SkipsRegisterWhenNotCopied()) continue;
    }
    if (copy) {
      if (!source)
        ShowMessage("Cannot copy " + s_.SourceDir + r.source + ": " + error);
      else
        ReportCopyErrors(CopyEntries(*source, check.native, false, &manifest_, {}, DiscFolder(s_)), *source,
                         check.native);
    }
    if (r.ChangesDir()) {
      const std::string dir = NativePath(s_.ExpandDirMacros(r.dir));
      if (chdir(dir.c_str()) != 0)
        throw PathError("cannot make " + s_.ExpandDirMacros(r.dir) + " the current folder: " + std::strerror(errno));
    }
    host_.ProcessMessages();
    if (!r.RegistersAtInstall()) continue;
    ModuleHandle library = LoadLibrary(check.native);
    using Entry = std::int32_t (*)();
    auto registerServer = reinterpret_cast<Entry>(GetProcAddress(library, "DllRegisterServer"));
    if (!registerServer)
      ShowMessage("Error Getting ProcAddress " + target);
    else if (registerServer() != 0)
      ShowMessage(target + " registered failed");
    FreeLibrary(library);
  }
}

void Run::IniValues() {
  for (const std::int32_t i : Sections("Ini", kNumInis, true)) {
    const IniSection ini = ReadIni(*s_.Script, i);
    const std::string file = s_.ExpandDirMacros(ini.fileName);
    const PathCheck check = CheckScriptPath(file, PathUse::IniFile);
    if (!check.allowed) {
      ShowMessage(RefusalText("write the INI file", file, check.reason));
      continue;
    }
    // Long names are their own short form here; a value naming no file is
    // written as it stands, never a text left from another entry.
    const std::string value = s_.ExpandDirMacros(ini.value);
    ShowLeftTemporaries(fileio::RemoveLeftTemporaries(Resolved(check.native)));
    try {
      TIniFile(check.native).WriteString(ini.section, ini.key, value);
    } catch (const std::exception &e) {
      ShowMessage(ShownPaths("Cannot write [" + ini.section + "] " + ini.key + " into the INI file " + file + ": " +
                             e.what()));
    }
  }
}

void Run::Links() {
  for (const std::int32_t i : Sections("Link", kNumLinks, true)) {
    const LinkSection l = ReadLink(*s_.Script, i);
    Caption(l.descr);
    const std::string below = l.dest + l.linkName;
    const std::string shown = ShownShortcut(s_.StartMenuDir, below);
    bool usable = !l.linkName.empty() && below.find("..") == std::string::npos &&
                  below.find(':') == std::string::npos && !s_.StartMenuDir.empty();
    for (char c : below) usable = usable && static_cast<unsigned char>(c) >= 0x20;
    if (!usable) {
      ShowMessage(RefusalText("make the shortcut", shown, "its folder or name is not plain"));
      continue;
    }
    // The Start Menu, each folder level and the shortcut file must lie in
    // the desktop's folder of menu entries, wherever the registry says the
    // Start Menu is.
    const std::optional<std::string> menu = TryNativePath(s_.StartMenuDir);
    const std::optional<std::string> file = TryNativePath(DesktopFileName(s_.StartMenuDir + below));
    std::string fault = !menu ? "the Start Menu folder cannot be found" : MenuPathFault(*menu, true);
    if (fault.empty() && file) fault = MenuPathFault(*file);
    if (!fault.empty()) {
      ShowMessage(RefusalText("make the shortcut", shown, fault));
      continue;
    }
    // The Start Menu itself may not be there yet on a fresh desktop.
    {
      std::error_code ec;
      fs::create_directories(*menu, ec);
    }
    // The folder levels of Dest, outermost first; its first character
    // separates the Start Menu from the first name.
    std::string level = s_.StartMenuDir;
    std::string name;
    const std::string dest = l.dest.size() > 1 ? l.dest.substr(1) : std::string();
    for (size_t pos = 0; pos <= dest.size(); ++pos) {
      if (pos < dest.size() && dest[pos] != '\\' && dest[pos] != '/') {
        name += dest[pos];
        continue;
      }
      if (name.empty()) continue;
      level += "\\" + name;
      name.clear();
      if (const std::optional<std::string> folder = TryNativePath(level); folder && MenuPathFault(*folder).empty()) {
        std::error_code ec;
        fs::create_directory(*folder, ec);  // one that exists or cannot be made is passed over
      }
    }
    std::string error;
    const std::string targetText = s_.ExpandDirMacros(l.fileName);
    const std::optional<std::string> target = TryNativePath(targetText, &error);
    if (!file || !target) {
      ShowMessage("Cannot make the shortcut " + shown + ": " + error);
      continue;
    }
    // What a run that ended while writing this shortcut left beside it.
    ShowLeftTemporaries(fileio::RemoveLeftTemporaries(*file));
    // A shortcut already there is replaced only when it is this product's
    // (an earlier install made it) or starts this prefix's own program;
    // another program's, or another prefix's, stays as it is.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(*file, ec))) {
      const Manifest::Entry *mine = earlier_.FindFile(*file);
      const std::string program = ShortcutProgram(*file);
      const bool same = ShortcutOfThisPrefix(*file) && program == *target;
      if (!(mine && !mine->replaced) && !same) {
        ShowMessage("Cannot make the shortcut " + shown + ": it is another program's shortcut" +
                    (program.empty() ? std::string() : " (it starts " + program + ")") + "; it was left as it is.");
        continue;
      }
    }
    DesktopEntry entry = ShortcutFor(*target);
    // The menu shows the link's name without its extension.
    entry.name = l.linkName.substr(std::min(l.linkName.find_first_not_of("\\/"), l.linkName.size()));
    if (const size_t dot = entry.name.rfind('.'); dot != std::string::npos && dot > 0) entry.name.resize(dot);
    entry.comment = l.description;
    entry.args = SplitCommandLine(l.params);
    if (!l.workingDir.empty())
      if (const std::optional<std::string> wd = TryNativePath(s_.ExpandDirMacros(l.workingDir))) entry.workingDir = *wd;
    // On record, as it will stand, before it gets its name.
    Manifest::Entry made;
    made.path = *file;
    const bool written = WriteDesktopEntry(*file, entry, [&](const struct stat &st) {
      made.size = static_cast<std::uint64_t>(st.st_size);
      made.mtimeNs = MtimeNs(st);
      return manifest_.AddPending(made);
    });
    if (written)
      manifest_.Add(made);
    else
      ShowMessage("Cannot make the shortcut " + shown + ": it cannot be written (" + std::strerror(errno) + ").");
  }
}

}  // namespace

std::string ShownPaths(const std::string &text) {
  // Each drive's folder as the drive table names it and as it resolves,
  // the longest first, so that a drive inside another's folder wins.
  std::vector<std::pair<std::string, char>> roots;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string folder = DriveFolder(letter);
    if (folder.empty()) continue;
    for (std::string root : {folder, Resolved(folder)})
      if (root.size() > 1) roots.emplace_back(root, letter);
  }
  std::sort(roots.begin(), roots.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto &[root, letter] : roots) {
      if ((i > 0 && text[i - 1] != ' ') || text.compare(i, root.size(), root) != 0) continue;
      const size_t after = i + root.size();
      if (after < text.size() && text[after] != '/' && text[after] != ':') continue;
      const size_t end = std::min({text.find(": ", after), text.find(" to ", after), text.size()});
      std::string rest = text.substr(after, end - after);
      std::replace(rest.begin(), rest.end(), '/', '\\');
      shown += std::string(1, letter) + ":" + (rest.empty() ? "\\" : rest);
      i = end;
      replaced = true;
      break;
    }
    if (!replaced) shown += text[i++];
  }
  return shown;
}

std::string ShownLines(const std::vector<std::string> &paths) {
  std::string text;
  for (const std::string &path : paths) text += "\n" + ShownPaths(path);
  return text;
}

void ReportCopyErrors(const CopyResult &r, const std::string &from, const std::string &to) {
  if (r.errors.empty()) return;
  // A failure of the very copy asked for is said once, with its cause.
  std::string first = r.errors.front();
  const std::string same = "cannot copy " + from + " to " + to + ": ";
  if (first.compare(0, same.size(), same) == 0) first.erase(0, same.size());
  std::string text = "Cannot copy " + from + " to " + to + ": " + first;
  if (r.errors.size() > 1) text += " (and " + std::to_string(r.errors.size() - 1) + " more)";
  ShowMessage(ShownPaths(text));
}

std::string CurrentSourceFolder() {
  const std::string here = Resolved(CurrentNativeFolder());
  SetSourceFolder(here);
  // A disc mapped for an earlier run from another folder is out of the tray.
  ReleaseOtherDisc(here);
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (std::optional<std::string> w = OnDrive(here, letter)) {
      while (w->size() > 2 && w->back() == '\\') w->pop_back();
      return *w;
    }
  // A folder on no drive is mapped as a drive of its own, as a disc would be.
  return std::string(1, MapDiscDrive(here)) + ":";
}

std::string DiscFolder(const TInstallerState &state) {
  const std::optional<std::string> native = TryNativePath(state.SourceDir + "\\");
  return native ? Resolved(*native) : std::string();
}

std::vector<std::pair<std::string, std::string>> OtherInstallFolders(const TInstallerState &state) {
  std::vector<std::pair<std::string, std::string>> found;
  TRegistry entries(HKEY_LOCAL_MACHINE);
  if (!entries.OpenKeyReadOnly(kUninstallKey)) return found;
  const std::vector<std::string> products = entries.GetKeyNames();
  entries.CloseKey();
  auto read = [](TRegistry &reg, const std::string &name) {
    try {
      return reg.ReadString(name);
    } catch (const RegistryError &) {
      return std::string();  // a value of another type names no folder
    }
  };
  const std::string marker = std::string("\\") + kUninstallerName + " -u";
  for (const std::string &product : products) {
    if (SameTextAnsi(product, state.ProgramName)) continue;
    TRegistry entry(HKEY_LOCAL_MACHINE);
    if (!entry.OpenKeyReadOnly(kUninstallKey + product)) continue;
    if (const std::string location = read(entry, "InstallLocation"); !location.empty())
      found.emplace_back(product, location);
    const std::string command = read(entry, "UninstallString");
    const size_t at = command.rfind(marker);
    if (at == std::string::npos) continue;
    const std::string script = command.substr(at + marker.size());
    const std::optional<std::string> copy = TryNativePath(state.WindowsDir + "\\" + script);
    std::error_code ec;
    if (!IsBareFileName(script) || !copy || !fs::is_regular_file(*copy, ec)) continue;
    const ScriptMain main = ReadScriptMain(TIniFile(*copy));
    TRegistry key(state.ScriptRoot(main.uninstallDirRoot));
    if (main.key.empty() || !key.OpenKeyReadOnly(main.key)) continue;
    if (const std::string folder = read(key, main.folderValueName); !folder.empty()) found.emplace_back(product, folder);
  }
  return found;
}

std::string ManifestFileFor(const std::string &windowsDir, const std::string &uninstallIniName) {
  return NativePath(windowsDir + "\\" + uninstallIniName + ".manifest");
}

void SaveManifest(const Manifest &made, const std::string &nativeFile) {
  // Every line already in the journal: a record that cannot be written
  // again in short (a full disk) still holds all of it.
  if (made.Save(nativeFile) || made.Journaled()) return;
  const int err = errno;
  ShowMessage(ShownPaths("Cannot write the record of what was installed, " + nativeFile + ": " +
                         std::strerror(err) + "; the uninstall will remove only what it already holds."));
}

std::vector<std::string> RemoveLeftTemporaries(const Manifest &record, const std::vector<std::string> &nativeFiles) {
  std::vector<std::string> stayed = RemoveLeftRegistryTemporaries();
  for (const std::string &s : RemoveLeftPrefixTemporaries()) stayed.push_back(s);
  for (const std::string &temp : record.Temporaries()) {
    const long owner = CopyTemporaryOwner(fs::path(temp).filename().string());
    if (owner == 0 || fileio::ProcessRuns(owner)) continue;
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) stayed.push_back(temp + ": " + std::strerror(errno));
  }
  for (const std::string &file : nativeFiles)
    for (const std::string &s : fileio::RemoveLeftTemporaries(file)) stayed.push_back(s);
  return stayed;
}

void ShowLeftTemporaries(const std::vector<std::string> &stayed) {
  if (!stayed.empty())
    ShowMessage("Cannot remove " + std::to_string(stayed.size()) +
                (stayed.size() == 1 ? " temporary file" : " temporary files") +
                " that an earlier run left while writing:" + ShownLines(stayed));
}

std::string ShownShortcut(const std::string &startMenuDir, const std::string &below) {
  std::string file = DesktopFileName(startMenuDir + below);
  if (!startMenuDir.empty() && startMenuDir[0] == '/') {
    std::replace(file.begin() + static_cast<long>(startMenuDir.size()), file.end(), '\\', '/');
    return ShownPaths(file);
  }
  std::replace(file.begin(), file.end(), '/', '\\');
  return file;
}

int CompareVersions(const std::string &a, const std::string &b) {
  auto parts = [](const std::string &text) {
    std::int64_t p[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t dot = i < 3 ? text.find('.', pos) : std::string::npos;
      const std::string number = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      if (i < 3 && dot == std::string::npos) throw ScriptError("'" + text + "' is not a version of four numbers");
      p[i] = StrToInt(number);
      pos = dot + 1;
    }
    return std::array<std::int64_t, 4>{p[0], p[1], p[2], p[3]};
  };
  const auto x = parts(a), y = parts(b);
  for (int i = 0; i < 4; ++i)
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  return 0;
}

int CompareVersionsOf(const std::string &target, const std::string &disc, const std::string &installed) {
  try {
    return CompareVersions(disc, installed);
  } catch (const ScriptError &e) {
    throw ScriptError(std::string(e.what()) + " (the versions of " + target + ")");
  }
}

void WritePositionalSection(TInstallerState &state, const std::string &section, Manifest *made) {
  const PositionalSection p = ReadPositionalSection(*state.Script, section);
  const HKEY root = state.ScriptRoot(p.rootName);
  TRegistry reg(root);
  RecordNewKey(reg, p.keyPath, "the registry key", made);
  reg.OpenKey(p.keyPath, true);
  for (const RegistryEntry &v : p.values) {
    const std::string name = v.IsInteger() ? v.name : v.ValueName();
    if (!v.IsInteger()) {
      WriteRecordedString(reg, p.keyPath, name, state.ExpandDirMacros(v.value), made);
      continue;
    }
    std::int32_t number = 0;
    try {
      number = v.Integer();
    } catch (const ScriptError &e) {
      throw ScriptError(std::string(e.what()) + " for " + v.name + " in [" + section + "] of the install script");
    }
    RecordValue(reg, p.keyPath, name, "d:" + std::to_string(number), made);
    reg.WriteInteger(name, number);
  }
  reg.CloseKey();
}

std::string RegistryValueText(TRegistry &reg, const std::string &name) {
  if (!reg.ValueExists(name)) return {};
  try {
    return "s:" + reg.ReadString(name);
  } catch (const RegistryError &) {
    return "d:" + std::to_string(reg.ReadInteger(name));
  }
}

void RestoreRegistryValue(TRegistry &reg, const std::string &name, const std::string &text) {
  if (text.compare(0, 2, "s:") == 0)
    reg.WriteString(name, text.substr(2));
  else if (text.compare(0, 2, "d:") == 0)
    reg.WriteInteger(name, static_cast<std::int32_t>(std::stoll(text.substr(2))));
  else
    reg.DeleteValue(name);
}

std::string SharedCountName(TRegistry &sharedDlls, const std::string &target) {
  const std::optional<std::string> native = TryNativePath(target);
  if (!native) return target;
  const std::string file = Resolved(*native);
  for (const std::string &name : sharedDlls.GetValueNames()) {
    const std::optional<std::string> other = TryNativePath(name);
    if (other && Resolved(*other) == file) return name;
  }
  if (!target.empty())
    if (std::optional<std::string> shown = OnDrive(file, static_cast<char>(std::toupper(static_cast<unsigned char>(target[0])))))
      return *shown;
  return target;
}

DesktopEntry ShortcutFor(const std::string &program) {
  DesktopEntry entry;
  entry.program = program;
  const std::string prefix = Resolved(PrefixFolder());
  if (prefix != Resolved(DefaultPrefixFolder())) entry.environment.push_back("KESTREL_PREFIX=" + prefix);
  return entry;
}

std::string ShortcutProgram(const std::string &nativeFile) {
  const std::vector<std::string> starts = ExecCommand(ReadDesktopEntryExec(nativeFile));
  size_t at = 0;
  if (!starts.empty() && starts[0] == "env")
    for (at = 1; at < starts.size() && starts[at].find('=') != std::string::npos;) ++at;
  return at < starts.size() ? starts[at] : std::string();
}

bool ShortcutOfThisPrefix(const std::string &nativeFile) {
  const std::vector<std::string> starts = ExecCommand(ReadDesktopEntryExec(nativeFile));
  if (starts.empty()) return false;
  std::string prefix = DefaultPrefixFolder();
  if (starts.size() >= 2 && starts[0] == "env" && starts[1].compare(0, 15, "KESTREL_PREFIX=") == 0)
    prefix = starts[1].substr(15);
  return Resolved(prefix) == Resolved(PrefixFolder());
}

RunEnd RunInstall(TInstallerState &state, RunHost &host, const std::string &installDir, const WaitLimits &limits) {
  Run run(state, host, limits);
  return run.Go(installDir);
}

}  // namespace kestrel
