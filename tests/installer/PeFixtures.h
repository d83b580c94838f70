// The PE files the test build makes with the mingw-w64 tools from fixtures/.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kestrel::testing {

// The folder holding app32.exe, app64.exe, lib32.dll, lib64.dll (with version
// resources), plain32.dll, plain64.exe (without) and otherid64.dll (one under
// an id the Windows calls never read); fails the test when the cross tools
// were missing at configure time.
inline std::string PeFixtureDir() {
#ifdef KESTREL_PE_FIXTURES
  return KESTREL_PE_FIXTURES;
#else
  ADD_FAILURE() << KESTREL_PE_FIXTURES_MISSING;
  return "/nonexistent-pe-fixtures";
#endif
}

inline std::string PeFixture(const std::string &name) { return PeFixtureDir() + "/" + name; }

inline std::string ReadBytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << file;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kestrel::testing
