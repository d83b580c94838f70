// Running the independent xBase readers and writers from Debian (python3-dbfread,
// python3-dbf, Perl's XBase, pgdbf) from the engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace enginetest {

inline std::string peerScript(const std::string &name) {
  return std::string(KESTREL_SOURCE_DIR) + "/tests/database/engine/peers/" + name;
}

inline std::string shellQuoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct PeerRun {
  int status = -1;
  std::string out;
};

// Runs a shell command line built only from quoted paths of our own.
inline PeerRun runPeer(const std::string &command) {
  PeerRun r;
  FILE *p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Fails the test with a clear message when a peer is not installed.
inline ::testing::AssertionResult peerPresent(const std::string &probe, const std::string &package) {
  if (runPeer(probe).status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the peer " << package
                                       << " is not installed (./test.sh installs it); probe failed: " << probe;
}

inline const char *kPython = "/usr/bin/python3";
inline const char *kPerl = "/usr/bin/perl";

}  // namespace enginetest
