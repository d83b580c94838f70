// The demo course disc installed with the installer program itself, as
// ./run.sh does it: the player and its course end up where the player looks
// for them, and the player starts from the installed place. A learner then
// registers and gets a mark, the newer disc updates the shared libraries,
// and the uninstall takes away what the install made but the learner's data.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Codebase2.h"
#include "DesktopEntry.h"
#include "DynLib.h"
#include "InstallFixture.h"
#include "InstallRun.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTIndex.h"
#include "uTUser.h"

namespace kestrel::testing {
namespace {

constexpr const char *kPlayerKey = "\\Software\\Brightmoor\\Kestrel\\Lantern";

// Runs `program` with `args` in `folder`, with the environment given on top
// of ours; returns its exit status and what it printed.
int RunIn(const std::string &folder, const std::string &program, const std::string &args, const std::string &env,
          std::string *output) {
  const std::string log = (fs::temp_directory_path() / ("kestrel-demo-install-" + std::to_string(getpid()) + ".log")).string();
  const std::string command =
      "cd '" + folder + "' && env " + env + " '" + program + "' " + args + " > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  if (output) {
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  std::remove(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The installed engine library with one context, as the player opens the
// tables of its data folder.
struct InstalledEngine {
  explicit InstalledEngine(const std::string &library) : dll(LoadLibrary(library)) {
    if (!dll) return;
    auto init = reinterpret_cast<decltype(&::code4initP)>(GetProcAddress(dll, "code4initP"));
    if (init) context = init();
  }
  ~InstalledEngine() {
    if (context) reinterpret_cast<decltype(&::code4initUndoP)>(GetProcAddress(dll, "code4initUndoP"))(context);
    if (dll) FreeLibrary(dll);
  }
  ModuleHandle dll = nullptr;
  EngineContext context = nullptr;
};

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the disc folder holds with a copy of the disc the build made.
void InsertDisc(const std::string &built, const std::string &disc) {
  fs::remove_all(disc);
  fs::copy(built, disc, fs::copy_options::recursive);
}

using DemoInstall = InstallTest;

TEST_F(DemoInstall, InstallsThePlayerAndItsCourseWhereThePlayerLooks) {
  const std::string built = std::string(KESTREL_BINARY_DIR) + "/demo-disc";
  ASSERT_TRUE(fs::exists(built + "/install.ini")) << "the build makes the demo disc (target demo_disc)";
  const std::string newer = std::string(KESTREL_BINARY_DIR) + "/demo-disc-newer";
  ASSERT_TRUE(fs::exists(newer + "/install.ini")) << "the build makes the newer disc (target demo_disc_newer)";
  ASSERT_TRUE(fs::exists(built + "/System/kstfmt.dll")) << "the demo discs carry their shared DLLs (mingw-w64)";
  // A copy of the disc: the run must not depend on (or touch) the build's.
  InsertDisc(built, disc);
  const std::string env = "KESTREL_PREFIX='" + PrefixFolder() + "' HOME='" + home + "' XDG_DATA_HOME='" + home +
                          "/.local/share' QT_QPA_PLATFORM=offscreen KESTREL_INSTALLER_AUTO=1";
  const auto prefixBefore = Snapshot(PrefixFolder());
  const auto homeBefore = Snapshot(home);
  std::string output;
  const std::string installer = std::string(KESTREL_BINARY_DIR) + "/bin/CorvaneInstall";
  ASSERT_EQ(RunIn(disc, installer, "", env, &output), 0) << output;
  EXPECT_NE(output.find("CorvaneInstall: Install Complete"), std::string::npos) << output;
  EXPECT_EQ(output.find("Refused"), std::string::npos) << output;

  const std::string place = Native("C:\\Program Files\\Kestrel\\");
  EXPECT_EQ(access((place + "Lantern").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::exists(place + "libc4dstand.so"));
  EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "bmunins2.exe"));
  EXPECT_TRUE(fs::exists(DefaultStartMenuFolder() + "/Kestrel/Kestrel.desktop"));

  // The player's data folder, as the player reads it, lists the course.
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kPlayerKey, false));
  std::string data = reg.ReadString("DatabaseDir");
  ASSERT_FALSE(data.empty());
  if (data.back() != '\\') data += '\\';
  std::vector<std::string> titles;
  {
    auto courses = db::TCourses::CreateWithEngine(false, "", "", data);
    ASSERT_FALSE(courses->HasError) << courses->ErrorText;
    courses->OnCourseListItem = [&](const std::string &title, const std::string &, const std::string &) {
      titles.push_back(title);
    };
    courses->ListCourseTitles();
  }
  EXPECT_FALSE(titles.empty());

  // The shared DLLs are in the system folder, each counted once.
  const std::string system = NativeSystemFolder();
  for (const char *dll : {"kstfmt.dll", "kstsnd.dll"}) {
    EXPECT_EQ(FileText(system + dll), FileText(built + "/System/" + dll)) << dll;
    TRegistry shared(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(shared.OpenKey(kSharedDllsKey, false));
    EXPECT_EQ(shared.ReadInteger(std::string("C:\\windows\\system\\") + dll), 1) << dll;
  }

  // A learner registers and gets a mark, through the tables the player
  // opens in its data folder with the engine it installed.
  std::int32_t learner = -1;
  {
    InstalledEngine engine(place + "libc4dstand.so");
    ASSERT_NE(engine.context, nullptr) << LastLibraryError();
    db::UserInfoStruct user;
    user.UserName = "mlarsen";
    user.FirstName = "Mia";
    user.LastName = "Larsen";
    user.Password = "harbor7";
    db::TUser users(engine.dll, engine.context, data);
    learner = users.AddUser(user);
    ASSERT_GT(learner, 0);
    db::TAssignment marks(engine.dll, engine.context, data);
    marks.AddAssignment(learner, 1, 0, "KST101");
    marks.SetLastPost(80);
    marks.SetBestPost(80);
  }

  // The player starts from the menu's entry as a launcher starts it (its
  // Exec split as the entry format says, in its Path, with nothing of ours
  // in the environment but the display) and stays up: no missing prefix,
  // library or table ends it.
  const std::string shortcut = DefaultStartMenuFolder() + "/Kestrel/Kestrel.desktop";
  const std::vector<std::string> menuCommand = ExecCommand(ReadDesktopEntryExec(shortcut));
  ASSERT_FALSE(menuCommand.empty()) << FileText(shortcut);
  std::string workingDir;
  {
    std::istringstream lines(FileText(shortcut));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Path=", 0) == 0) workingDir = line.substr(5);
  }
  const std::string log = (fs::temp_directory_path() / ("kestrel-shortcut-" + std::to_string(getpid()) + ".log")).string();
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("KESTREL_PREFIX");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTREL_MEDIA_OUTPUT", "null", 1);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
    if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char *> argv;
    for (const std::string &a : menuCommand) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 30 && done == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = waitpid(pid, &status, WNOHANG);
  }
  EXPECT_EQ(done, 0) << "the player ended at once with status " << status << ": " << FileText(log);
  if (done == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(FileText(log).find("Registry entry not found"), std::string::npos) << FileText(log);
  // It used the prefix it was installed into: the default one, which has no
  // registry entries of the player and would be made on first use, is not
  // there.
  EXPECT_FALSE(fs::exists(DefaultPrefixFolder())) << "the shortcut's player looked in the default prefix";
  std::remove(log.c_str());

  // The newer disc in the same drive: the update brings the DLL with the
  // higher version and keeps the installed one where the disc's is lower.
  InsertDisc(newer, disc);
  ASSERT_EQ(RunIn(disc, installer, "", env, &output), 0) << output;
  EXPECT_EQ(output.find("Refused"), std::string::npos) << output;
  EXPECT_EQ(output.find("Cannot"), std::string::npos) << output;
  EXPECT_NE(FileText(newer + "/System/kstfmt.dll"), FileText(built + "/System/kstfmt.dll"));
  EXPECT_EQ(FileText(system + "kstfmt.dll"), FileText(newer + "/System/kstfmt.dll"));
  EXPECT_EQ(FileText(system + "kstsnd.dll"), FileText(built + "/System/kstsnd.dll"));
  {
    TRegistry shared(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(shared.OpenKey(kSharedDllsKey, false));
    EXPECT_EQ(shared.ReadInteger("C:\\windows\\system\\kstfmt.dll"), 1) << "an update adds no user";
  }
  // The newer disc's second course is there with its movie index, as the
  // player opens it (the data folder plus the course's folder).
  EXPECT_TRUE(fs::exists(place + "Data/KST102/index.dbf"));
  {
    InstalledEngine engine(place + "libc4dstand.so");
    ASSERT_NE(engine.context, nullptr) << LastLibraryError();
    EXPECT_NO_THROW(db::TIndex(engine.dll, engine.context, data + "KST102\\"));
  }

  // The uninstall entry's command, run from where the install put it.
  std::string command;
  {
    TRegistry entry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(entry.OpenKey(std::string(kUninstallKey) + "Kestrel", false));
    command = entry.ReadString("UninstallString");
  }
  ASSERT_EQ(command, "C:\\windows\\bmunins2.exe -uKestrelUninstall.ini");
  ASSERT_EQ(RunIn(NativeWindowsFolder(), NativeWindowsFolder() + "bmunins2.exe", "-uKestrelUninstall.ini", env,
                  &output),
            0)
      << output;
  EXPECT_FALSE(fs::exists(place + "Lantern"));
  EXPECT_FALSE(fs::exists(place + "libc4dstand.so"));
  EXPECT_FALSE(fs::exists(place + "Skins"));
  EXPECT_FALSE(fs::exists(DefaultStartMenuFolder() + "/Kestrel/Kestrel.desktop"));
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(kUninstallKey) + "Kestrel"));
  // The shared DLLs lose their count; not registered by the install, they
  // stay as the update left them.
  EXPECT_EQ(FileText(system + "kstfmt.dll"), FileText(newer + "/System/kstfmt.dll"));
  EXPECT_EQ(FileText(system + "kstsnd.dll"), FileText(built + "/System/kstsnd.dll"));
  {
    TRegistry shared(HKEY_LOCAL_MACHINE);
    if (shared.OpenKey(kSharedDllsKey, false)) {
      for (const std::string &name : shared.GetValueNames())
        EXPECT_EQ(name.find("kst"), std::string::npos) << name << " is still counted";
    }
  }
  // The uninstaller with its script and the Start Menu folder stay.
  EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "bmunins2.exe"));
  EXPECT_TRUE(fs::exists(NativeWindowsFolder() + "KestrelUninstall.ini"));
  EXPECT_TRUE(fs::is_directory(DefaultStartMenuFolder() + "/Kestrel"));
  // The learner and the mark are still in the player's data folder.
  {
    InstalledEngine engine(built + "/System/libc4dstand.so");
    ASSERT_NE(engine.context, nullptr) << LastLibraryError();
    db::TUser users(engine.dll, engine.context, data);
    EXPECT_EQ(users.Authenticate("mlarsen", "harbor7"), learner);
    db::TAssignment marks(engine.dll, engine.context, data);
    ASSERT_TRUE(marks.GoToAssignment(learner, "KST101"));
    EXPECT_EQ(marks.GetBestPost(), 80);
  }
  // Everything the install and the update wrote under the player's key is
  // gone, the second course's settings included; a second uninstall finds
  // nothing and says nothing.
  {
    TRegistry left(HKEY_LOCAL_MACHINE);
    std::string names;
    if (left.OpenKey(kPlayerKey, false)) {
      for (const std::string &n : left.GetKeyNames()) names += " key " + n;
      for (const std::string &n : left.GetValueNames()) names += " value " + n;
    }
    EXPECT_EQ(names, "");
  }
  EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(kPlayerKey));
  // Of the data folder the movie indexes the file groups copied went (the
  // install's and the update's); the learners' tables and what the
  // pre-install made stay.
  EXPECT_FALSE(fs::exists(place + "Data/KST101"));
  EXPECT_FALSE(fs::exists(place + "Data/KST102"));
  EXPECT_TRUE(fs::exists(place + "Data/KST101T/KSTQ.dbf"));
  EXPECT_TRUE(fs::exists(place + "Data/Courses.dbf"));
  ASSERT_EQ(RunIn(NativeWindowsFolder(), NativeWindowsFolder() + "bmunins2.exe", "-uKestrelUninstall.ini", env,
                  &output),
            0)
      << output;
  EXPECT_EQ(output.find("CorvaneInstall"), std::string::npos) << output;
  // What stays: the registry files, the file that keeps runs apart, the
  // uninstaller and its script, the disc's drive, the player's data (its
  // tables in the data folder), the Start Menu folder, the unregistered
  // shared DLLs, and the trash holding what went; the manifest still lists
  // what the install made and had to leave (the data folder).
  const std::vector<std::string> stays = {"HKEY_",
                                          "installer.lock",
                                          "dosdevices/d:",
                                          "disc-drive",
                                          "drive_c/windows/bmunins2.exe",
                                          "drive_c/windows/KestrelUninstall.ini",
                                          "drive_c/windows/KestrelUninstall.ini.manifest",
                                          "drive_c/windows/system/kstfmt.dll",
                                          "drive_c/windows/system/kstsnd.dll",
                                          "drive_c/Program Files",
                                          "drive_c/Program Files/Kestrel",
                                          "drive_c/Program Files/Kestrel/Data"};
  for (const auto &[path, content] : Snapshot(PrefixFolder())) {
    if (prefixBefore.count(path)) continue;
    bool allowed = false;
    for (const std::string &s : stays)
      allowed = allowed || path == s || path.rfind(s + "/", 0) == 0 || (s == "HKEY_" && path.rfind(s, 0) == 0);
    EXPECT_TRUE(allowed) << path << " was left behind";
  }
  for (const auto &[path, content] : Snapshot(home)) {
    if (homeBefore.count(path)) continue;
    const bool allowed = path.rfind(".local/share/Trash", 0) == 0 || path == ".local/share/applications/Kestrel" ||
                         path == ".local" || path == ".local/share" || path == ".local/share/applications";
    EXPECT_TRUE(allowed) << path << " was left behind";
  }
}

// A disc is read by whoever installs it, often not the user who made it:
// every file and folder of the demo discs is as readable as the rest of the
// disc (its install.ini; to every user under the usual umask), and every
// folder may be entered by those who may read it.
TEST_F(DemoInstall, EveryFileOfTheDiscsIsReadableAsItsScriptIs) {
  for (const char *name : {"demo-disc", "demo-disc-newer"}) {
    SCOPED_TRACE(name);
    const std::string built = std::string(KESTREL_BINARY_DIR) + "/" + name;
    struct stat script {};
    ASSERT_EQ(stat((built + "/install.ini").c_str(), &script), 0) << "the build makes the demo discs";
    const mode_t readers = script.st_mode & 0444;
    std::vector<std::string> unreadable;
    for (const auto &entry : fs::recursive_directory_iterator(built)) {
      struct stat st {};
      ASSERT_EQ(lstat(entry.path().c_str(), &st), 0) << entry.path();
      if (S_ISLNK(st.st_mode)) continue;
      const mode_t needed = S_ISDIR(st.st_mode) ? readers | readers >> 2 : readers;
      if ((st.st_mode & needed) != needed) unreadable.push_back(entry.path().lexically_relative(built).string());
    }
    EXPECT_TRUE(unreadable.empty()) << unreadable.size() << " unreadable, the first " << unreadable.front();
  }
}

}  // namespace
}  // namespace kestrel::testing
