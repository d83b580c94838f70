// Support for the tests of the installer's runs: a case of its own with a
// prefix, a home, a disc folder as the current folder, a mapped host folder
// standing for the rest of the machine, a scripted shell and window finder,
// and a host whose clock moves only when the run waits.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "InstallRun.h"
#include "InstallScript.h"
#include "Messages.h"
#include "Paths.h"
#include "Prefix.h"
#include "Registry.h"
#include "RunHost.h"
#include "ScratchFolder.h"
#include "Shell.h"
#include "ShellFolders.h"
#include "WindowFinder.h"

namespace kestrel::testing {

namespace fs = std::filesystem;

// Captions, messages and programs started, in the order they happened.
class TestHost : public RunHost {
 public:
  void SetCaption(const std::string &text) override {
    caption = text;
    captions.push_back(text);
  }
  std::string Caption() const override { return caption; }
  void ProcessMessages() override { ++processed; }
  std::string FileVersionText(const std::string &nativeFile) override {
    auto it = versions.find(fs::path(nativeFile).filename().string());
    return it == versions.end() ? std::string() : it->second;
  }
  void Sleep(int ms) override {
    now += ms;
    slept += ms;
  }
  std::int64_t NowMs() override { return now; }

  std::string caption;
  std::vector<std::string> captions;
  int processed = 0;
  std::int64_t now = 0;
  std::int64_t slept = 0;
  // File name -> version text the reader gives; absent: no version resource.
  std::map<std::string, std::string> versions;
};

// A shell that records what it starts in the shared event list.
class EventShell : public FakeShell {
 public:
  explicit EventShell(std::vector<std::string> &events) : events_(events) {}
  std::int64_t StartDetached(const std::string &program, const std::vector<std::string> &args,
                             const std::string &workingDir) override {
    events_.push_back("start " + fs::path(program).filename().string());
    return FakeShell::StartDetached(program, args, workingDir);
  }
  // What the trash does not take, by last part of the path, as a trash on
  // another file system or one that is full would not.
  bool MoveToTrash(const std::string &nativePath) override {
    if (trashRefuses.count(fs::path(nativePath).filename().string())) return false;
    return FakeShell::MoveToTrash(nativePath);
  }

  std::set<std::string> trashRefuses;

 private:
  std::vector<std::string> &events_;
};

// A file tree as paths with their kind and contents, to compare before and
// after a run.
inline std::map<std::string, std::string> Snapshot(const fs::path &root,
                                                   const std::vector<std::string> &ignored = {}) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    bool skip = false;
    for (const std::string &i : ignored) skip = skip || rel == i || rel.rfind(i + "/", 0) == 0;
    if (skip) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      // Large files by size and hash, so a failed comparison prints briefly.
      const std::string bytes = s.str();
      out[rel] = bytes.size() <= 256 ? "file " + bytes
                                     : "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                                           std::to_string(std::hash<std::string>()(bytes));
    }
  }
  return out;
}

// Another product installed beside ours: its folder on drive C:, an INI
// file and a shared DLL in the Windows folders, its registry key, its
// shared-DLL count and its uninstall entry. Whole() is what a run must
// leave exactly as it was.
struct OtherProduct {
  static constexpr const char *kKey = "\\Software\\Other\\Tool";

  void Lay() {
    const std::string c = NativeDriveC();
    fs::create_directories(c + "Other/data");
    std::ofstream(c + "Other/other.exe") << "other program";
    std::ofstream(c + "Other/data/notes.txt") << "other data";
    std::ofstream(NativeWindowsFolder() + "other.ini") << "[Other]\r\nPath=C:\\Other\r\n";
    std::ofstream(NativeSystemFolder() + "other.dll") << "other library";
    TRegistry key(HKEY_LOCAL_MACHINE);
    key.OpenKey(kKey, true);
    key.WriteString("InstallDir", "C:\\Other");
    key.CloseKey();
    TRegistry entry(HKEY_LOCAL_MACHINE);
    entry.OpenKey(std::string(kUninstallKey) + "Other", true);
    entry.WriteString("UninstallString", "C:\\windows\\otherun.exe");
    entry.WriteString("InstallLocation", "C:\\Other");
    entry.CloseKey();
    TRegistry shared(HKEY_LOCAL_MACHINE);
    shared.OpenKey(kSharedDllsKey, true);
    shared.WriteInteger("C:\\windows\\system\\other.dll", 1);
    shared.CloseKey();
  }

  // Its files with their contents and its registry values.
  std::map<std::string, std::string> Whole() const {
    std::map<std::string, std::string> all;
    const std::string c = NativeDriveC();
    for (const auto &[path, what] : Snapshot(c + "Other")) all["Other/" + path] = what;
    for (const char *file : {"windows/other.ini", "windows/system/other.dll"}) {
      std::ifstream in(c + file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      all[file] = in ? text.str() : "<missing>";
    }
    auto value = [&](const std::string &key, const std::string &name, bool integer) {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      if (!reg.OpenKey(key, false) || !reg.ValueExists(name)) return std::string("<missing>");
      return integer ? std::to_string(reg.ReadInteger(name)) : reg.ReadString(name);
    };
    all["key InstallDir"] = value(kKey, "InstallDir", false);
    all["uninstall entry"] = value(std::string(kUninstallKey) + "Other", "UninstallString", false);
    all["shared count"] = value(kSharedDllsKey, "C:\\windows\\system\\other.dll", true);
    return all;
  }
};

// The user's own files in the home folder, which no run may change: Whole()
// is the home as it is, but for the trash, which removals fill.
struct UserHome {
  std::string home;

  void Lay() const {
    fs::create_directories(home + "/Documents");
    fs::create_directories(home + "/.ssh");
    fs::create_directories(home + "/.config/autostart");
    std::ofstream(home + "/Documents/thesis.txt") << "four years of work";
    std::ofstream(home + "/Documents/index.html") << "<p>mine</p>";
    std::ofstream(home + "/.ssh/authorized_keys") << "ssh-ed25519 AAAA user@host";
    std::ofstream(home + "/.bashrc") << "export PS1='$ '";
  }

  std::map<std::string, std::string> Whole() const { return Snapshot(home, {".local/share/Trash"}); }
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sharedPrefix.empty()) {
      setenv("KESTREL_PREFIX", sharedPrefix.c_str(), 1);
      ResetPrefix();
    }
    home = scratch.Path("host/home");
    fs::create_directories(home);
    savedHome_ = Env("HOME");
    savedData_ = Env("XDG_DATA_HOME");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    disc = scratch.Path("disc");
    fs::create_directories(disc);
    savedCwd_ = fs::current_path();
    fs::current_path(disc);
    // The rest of the machine, reachable as drive Z: as a prefix may map it.
    MapDrive('Z', scratch.Path("host"));
    EnsureShellFolders();
    shell.trashFolder = scratch.Path("trash");
    previousHandler_ = SetMessageHandler([this](const std::string &t) {
      messages.push_back(t);
      events.push_back("message " + t);
    });
  }

  void TearDown() override {
    SetMessageHandler(previousHandler_);
    fs::current_path(savedCwd_);
    Restore("HOME", savedHome_);
    Restore("XDG_DATA_HOME", savedData_);
  }

  // The script of the disc, with [Main] names every case needs ahead of
  // `rest`.
  void Script(const std::string &rest, const std::string &main = "") {
    std::ofstream(disc + "/install.ini") << "[Main]\r\nProgram Name=Demo\r\nVersion=1.0\r\n"
                                         << "Setup Name=setup.exe\r\nUninstallIni Name=demo.ini\r\n"
                                         << main << rest;
  }

  // Starts the run as the Install button does, with the script on the disc.
  RunEnd Install(const std::string &installDir = "C:\\Program Files\\Demo") {
    state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
    const ScriptMain m = ReadScriptMain(*state.Script);
    state.ProgramName = m.programName;
    state.Version = m.version;
    state.SetupName = m.setupName;
    state.UninstallIniName = m.uninstallIniName;
    ScopedShell useShell(shell);
    ScopedWindowFinder useFinder(finder);
    return RunInstall(state, host, installDir, limits);
  }

  std::string Native(const std::string &windowsPath) { return NativePath(windowsPath); }
  std::string DriveC() { return NativeDriveC(); }

  static std::string Read(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The engine library keeps the first prefix it saw for as long as it stays
  // loaded; tests that use it through table objects share one prefix
  // folder, emptied before each case (see SharedPrefix).
  static std::string SharedPrefix() {
    static const std::string folder = [] {
      std::string pattern = (fs::temp_directory_path() / "kestrel-shared-prefix-XXXXXX").string();
      if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make the shared prefix";
      return pattern;
    }();
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
    return folder;
  }

  ScratchFolder scratch;
  std::string sharedPrefix;  // empty: the scratch folder's own prefix
  std::string home, disc;
  TInstallerState state;
  TestHost host;
  std::vector<std::string> events;
  EventShell shell{events};
  FakeWindowFinder finder;
  WaitLimits limits{2000, 5000};
  std::vector<std::string> messages;

 private:
  static std::optional<std::string> Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Restore(const char *name, const std::optional<std::string> &v) {
    if (v)
      setenv(name, v->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> savedHome_, savedData_;
  fs::path savedCwd_;
  MessageHandler previousHandler_;
};

}  // namespace kestrel::testing
