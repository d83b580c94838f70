// A small memory file system mounted for a test's length, for cases that
// need a disk of their own or a full one. Tests run with the right to mount
// where the machine gives it; elsewhere `mounted` is false and `why` says
// why, and the test skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace kestrel::testing {

struct MemoryDisk {
  explicit MemoryDisk(const std::string &folder, const char *options = "size=4m") : at(folder) {
    std::filesystem::create_directories(folder);
    mounted = mount("kestrel-test", folder.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~MemoryDisk() {
    if (mounted) umount2(at.c_str(), MNT_DETACH);
  }
  MemoryDisk(const MemoryDisk &) = delete;
  MemoryDisk &operator=(const MemoryDisk &) = delete;

  std::string at, why;
  bool mounted = false;
};

}  // namespace kestrel::testing
