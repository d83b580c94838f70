// A fresh prefix for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Paths.h"
#include "Prefix.h"

namespace kestrel::test {

// Reads the whole file in binary mode into a string; a file that cannot be opened gives an empty
// string, because the stream iterator starts at its end.
inline std::string ReadBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates the file and writes the bytes as given; zero bytes inside data are kept, since the
// length comes from size() and not from a terminator.
inline void WriteBytes(const std::string &file, const std::string &data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-platform-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's own buffer, so tmpl names the created folder
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("KESTREL_PREFIX", (root_ + "/prefix").c_str(), 1);
    ResetPrefix();
    SetCurrentDrive('C');
  }

  void TearDown() override {
    // Resets the prefix and the drive again before the folder goes, so the next test does not
    // begin with this one's.
    ResetPrefix();
    SetCurrentDrive('C');
    std::filesystem::remove_all(root_);
  }

  // A folder outside the prefix (a disc, a data folder), created.
  std::string Folder(const std::string &name) {
    const std::string path = root_ + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }

  std::string root_;
};

}  // namespace kestrel::test
