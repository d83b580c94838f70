// The demo course disc installed with the installer program itself, as
// ./run.sh does it: the player and its course end up where the player looks
// for them, and the player starts from the installed place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "InstallFixture.h"
#include "Registry.h"
#include "uTCourses.h"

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

using DemoInstall = InstallTest;

TEST_F(DemoInstall, InstallsThePlayerAndItsCourseWhereThePlayerLooks) {
  const std::string built = std::string(KESTREL_BINARY_DIR) + "/demo-disc";
  ASSERT_TRUE(fs::exists(built + "/install.ini")) << "the build makes the demo disc (target demo_disc)";
  // A copy of the disc: the run must not depend on (or touch) the build's.
  fs::remove_all(disc);
  fs::copy(built, disc, fs::copy_options::recursive);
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

  // The player starts from the installed place and stays up (no missing
  // library or table ends it).
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KESTREL_PREFIX", PrefixFolder().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTREL_MEDIA_OUTPUT", "null", 1);
    if (chdir(place.c_str()) != 0) _exit(126);
    execl((place + "Lantern").c_str(), "Lantern", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 30 && done == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = waitpid(pid, &status, WNOHANG);
  }
  EXPECT_EQ(done, 0) << "the player ended at once with status " << status;
  if (done == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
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
  // What stays: the registry files, the uninstaller and its script, the
  // disc's drive, the player's data (its tables in the data folder), the
  // Start Menu folder, and the trash holding what went; the manifest still
  // lists what the install made and had to leave (the data folder).
  const std::vector<std::string> stays = {"HKEY_", "dosdevices/d:", "drive_c/windows/bmunins2.exe",
                                          "drive_c/windows/KestrelUninstall.ini",
                                          "drive_c/windows/KestrelUninstall.ini.manifest", "drive_c/Program Files",
                                          "drive_c/Program Files/Kestrel", "drive_c/Program Files/Kestrel/Data"};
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

}  // namespace
}  // namespace kestrel::testing
