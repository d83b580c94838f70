// Player tests that start the whole program need a skin it can load: this
// copies one of the build's demo skins into a test's skins root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrel::test {

// Copies the demo skin `demo` (Harbor or Ember, drawn by the build into
// build/skins/) to `skinsRoot`/`name`.
inline void InstallDemoSkin(const std::filesystem::path &skinsRoot, const std::string &name,
                            const std::string &demo = "Harbor") {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(KESTREL_BINARY_DIR) / "skins" / demo;
  ASSERT_TRUE(fs::exists(source / "scheme.ini")) << "the demo skins are not built: " << source;
  fs::create_directories(skinsRoot / name);
  fs::copy(source, skinsRoot / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace kestrel::test
