// install_bench [FOLDER]: the install run copying a disc whose file group
// holds 2,000 files of 200 MB in all, against `cp -r` of the same files in
// the same run. Prints both times, their ratio, and the longest time the
// progress line went without an update during the copy.
//
// FOLDER (default: a new folder under the system's temporary folder) holds
// the disc, the prefix and the copies; it is removed afterwards.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstallRun.h"
#include "Messages.h"
#include "Prefix.h"
#include "Shell.h"
#include "ShellFolders.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr std::size_t kBytes = 200u * 1000 * 1000;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

class BenchHost : public kestrel::RunHost {
 public:
  void SetCaption(const std::string &text) override {
    const std::int64_t now = NowMs();
    if (copying_ && last_ >= 0) longestGapMs = std::max(longestGapMs, now - last_);
    last_ = now;
    caption_ = text;
    if (text.rfind("Copying", 0) == 0) copying_ = true;
    if (text == "Making Registry Entries") copying_ = false;
  }
  std::string Caption() const override { return caption_; }
  void ProcessMessages() override {}
  std::string FileVersionText(const std::string &) override { return {}; }
  void Sleep(int ms) override { kestrel::SleepMs(ms); }
  std::int64_t NowMs() override { return kestrel::SteadyNowMs(); }
  std::int64_t longestGapMs = 0;

 private:
  std::string caption_;
  std::int64_t last_ = -1;
  bool copying_ = false;
};

int Run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Written data is flushed before each copy, so neither pays for the
// other's (or the making's) writes.
void Sync() { Run({"sync"}); }

}  // namespace

int main(int argc, char **argv) {
  std::string root;
  if (argc > 1) {
    root = argv[1];
    fs::create_directories(root);
  } else {
    std::string pattern = (fs::temp_directory_path() / "kestrel-install-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    root = pattern;
  }
  const std::string disc = root + "/disc";
  fs::create_directories(disc + "/files");
  std::vector<char> block(kBytes / kFiles);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (int i = 0; i < kFiles; ++i) {
    // Ten folders of 200 files, as a program's files lie in a few folders.
    const std::string folder = disc + "/files/part" + std::to_string(i % 10);
    fs::create_directories(folder);
    block[0] = static_cast<char>(i);
    std::ofstream(folder + "/file" + std::to_string(i) + ".dat", std::ios::binary).write(block.data(), block.size());
  }
  std::ofstream(disc + "/install.ini") << "[Main]\r\nProgram Name=Bench\r\nUninstallIni Name=bench.ini\r\n"
                                          "NumGroups=1\r\n[Group1]\r\nDescription=Copying the files...\r\n"
                                          "Source=\\files\\*.*\r\nDest=<InstallDir>\r\n";
  setenv("KESTREL_PREFIX", (root + "/prefix").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  kestrel::ResetPrefix();
  kestrel::EnsureShellFolders();
  fs::current_path(disc);
  kestrel::SetMessageHandler([](const std::string &) {});

  Sync();
  const auto c0 = std::chrono::steady_clock::now();
  const int cp = Run({"cp", "-r", disc + "/files", root + "/cp-copy"});
  const auto c1 = std::chrono::steady_clock::now();
  if (cp != 0) std::fprintf(stderr, "install_bench: cp -r failed\n");

  Sync();
  kestrel::TInstallerState state;
  state.Script = std::make_unique<kestrel::TIniFile>(disc + "/install.ini");
  state.ProgramName = "Bench";
  state.UninstallIniName = "bench.ini";
  BenchHost host;
  kestrel::FakeShell shell;
  kestrel::ScopedShell use(shell);
  const auto i0 = std::chrono::steady_clock::now();
  kestrel::RunInstall(state, host, "C:\\Bench");
  const auto i1 = std::chrono::steady_clock::now();

  std::size_t copied = 0;
  for (const auto &e : fs::recursive_directory_iterator(kestrel::NativeDriveC() + "Bench"))
    if (e.is_regular_file()) ++copied;
  const double install = Seconds(i0, i1), copy = Seconds(c0, c1);
  std::printf("files: %d (%zu installed), %.0f MB\n", kFiles, copied, kBytes / 1e6);
  std::printf("install run: %.3f s\ncp -r:       %.3f s\nratio:       %.2fx\n", install, copy, install / copy);
  std::printf("longest time without a progress update while copying: %lld ms\n",
              static_cast<long long>(host.longestGapMs));
  if (argc <= 1) fs::remove_all(root);
  return copied == static_cast<std::size_t>(kFiles) ? 0 : 1;
}
