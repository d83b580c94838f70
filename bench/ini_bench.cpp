// ini_bench [MIB...]: reads an install.ini of each size (default 4 and 64
// MiB) the way the install run reads its script, section by section through
// the script reader, and prints the time of the first read (the file read
// and indexed) and of the whole script, with the time per MiB.
//
// The file is made before the clock starts and left alone for a moment
// first, as a disc's script is. The script holds file groups, shared files, shortcuts and registry
// sections in equal parts, numbered as the runs visit them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "InstallScript.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Counts {
  int groups = 0, dlls = 0, links = 0, regKeys = 0;
};

// Writes a script of at least `bytes` bytes; returns how many sections of
// each family it holds.
Counts WriteScript(const std::string &file, std::size_t bytes) {
  std::string body;
  Counts n;
  while (body.size() < bytes) {
    const std::string g = std::to_string(++n.groups);
    body += "[Group" + g + "]\r\nDescription=Copying part " + g + " of the course...\r\nSource=\\Course\\Part" + g +
            "\\*.*\r\nDest=<InstallDir>\\Data\\Part" + g + "\r\nFilesOnly=true\r\nDontDelete=false\r\n\r\n";
    const std::string d = std::to_string(++n.dlls);
    body += "[RegDll" + d + "]\r\nDescription=Installing lib" + d + ".dll...\r\nSource=\\System\\lib" + d +
            ".dll\r\nDest=<SystemDir>\\lib" + d + ".dll\r\nShared=true\r\nCheckVersion=true\r\nRegFile=false\r\n\r\n";
    const std::string l = std::to_string(++n.links);
    body += "[Link" + l + "]\r\nDescr=Making shortcut " + l + "...\r\nDest=\\Kestrel\r\nFileName=<InstallDir>\\Lantern\r\n"
            "LinkName=\\Part" + l + ".desktop\r\n\r\n";
    const std::string r = std::to_string(++n.regKeys);
    body += "[RegKey" + r + "]\r\nRoot=HKEY_LOCAL_MACHINE\r\nKey=\\Software\\Brightmoor\\Kestrel\\Part" + r + "\r\n";
    for (int v = 0; v < 8; ++v) body += "Value" + std::to_string(v) + "=<InstallDir>\\Data\\Part" + r + "\r\n";
    body += "Size=integer:" + r + "\r\n\r\n";
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "[Main]\r\nProgram Name=Kestrel\r\nVersion=1.0\r\nNumGroups=" << n.groups << "\r\nNumDllToReg=" << n.dlls
      << "\r\nNumLinks=" << n.links << "\r\nNumRegKeys=" << n.regKeys << "\r\n\r\n"
      << body;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {4, 64};
  const fs::path folder = fs::temp_directory_path() / ("kestrel-ini-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const double mib : sizes) {
    const std::string file = (folder / "install.ini").string();
    const Counts n = WriteScript(file, static_cast<std::size_t>(mib * 1024 * 1024));
    const double actual = static_cast<double>(fs::file_size(file)) / (1024 * 1024);
    // A disc's script was written long before it is read: the reader reads a
    // file changed within the current clock tick again at every call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto t0 = std::chrono::steady_clock::now();
    const kestrel::TIniFile script(file);
    const kestrel::ScriptMain main = kestrel::ReadScriptMain(script);
    const auto t1 = std::chrono::steady_clock::now();
    std::size_t checksum = main.programName.size();
    for (std::int32_t i = 1, c = kestrel::ReadScriptCount(script, kestrel::kNumGroups); i <= c; ++i)
      checksum += kestrel::ReadGroup(script, i).dest.size();
    for (std::int32_t i = 1, c = kestrel::ReadScriptCount(script, kestrel::kNumDllToReg); i <= c; ++i)
      checksum += kestrel::ReadRegDll(script, i).dest.size();
    for (std::int32_t i = 1, c = kestrel::ReadScriptCount(script, kestrel::kNumLinks); i <= c; ++i)
      checksum += kestrel::ReadLink(script, i).linkName.size();
    for (std::int32_t i = 1, c = kestrel::ReadScriptCount(script, kestrel::kNumRegKeys); i <= c; ++i)
      checksum += kestrel::ReadPositionalSection(script, kestrel::NumberedSection(kestrel::kRegKeySection, i))
                      .values.size();
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("%6.1f MiB (%d sections of each kind): first read %.3f s, whole script %.3f s (%.4f s per MiB)"
                " [%zu]\n",
                actual, n.groups, Seconds(t0, t1), Seconds(t0, t2), Seconds(t0, t2) / actual, checksum);
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
