// A fresh folder per test, holding the test's own prefix, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Prefix.h"

namespace kestrel::testing {

// Each object makes its own folder with mkdtemp, creates a prefix subfolder in it, points
// KESTREL_PREFIX there and calls ResetPrefix so later prefix lookups see the new value; the
// destructor removes the whole tree and resets again. Copies are deleted because two destructors
// would remove the same folder.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-installer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a scratch folder";
    root_ = pattern;
    std::filesystem::create_directories(root_ / "prefix");
    setenv("KESTREL_PREFIX", (root_ / "prefix").c_str(), 1);
    ResetPrefix();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(root_, ignored);
    ResetPrefix();
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  // The native path of `name` inside the folder.
  std::string Path(const std::string &name) const { return (root_ / name).string(); }

  // Creates any missing parent folders, truncates an existing file, writes `bytes` unchanged in
  // binary mode and returns the file's native path.
  std::string Write(const std::string &name, const std::string &bytes) const {
    const std::filesystem::path file = root_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kestrel::testing
