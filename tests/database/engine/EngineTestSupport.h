// Test support for the engine's own tests: a fresh engine context and a
// temporary folder per test, and small helpers over the C interface.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "c4dstand.h"
#include "c4extra.h"

namespace enginetest {

// The table the commit, crash and damage tests work on: a number, a text,
// a small number and a memo, with two tags filtered ".NOT. DELETED()" and
// one unfiltered on a sum of two fields.
inline const FieldInfo kNoteTableFields[] = {{"ID", 'N', 9, 0, 0},   {"NAME", 'C', 20, 0, 0}, {"SUM", 'N', 4, 0, 0},
                                             {"NOTE", 'M', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
inline const TagInfo kNoteTableTags[] = {{"ID", "ID", ".NOT. DELETED()", 0, 0},
                                         {"NAME", "NAME", ".NOT. DELETED()", 0, 0},
                                         {"ID_SUM", "ID+SUM", "", 0, 0},
                                         {nullptr, nullptr, nullptr, 0, 0}};

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs `body` in a child process (another program, with its own handles);
// its exit status, 128 when it did not exit.
inline int inChild(const std::function<int()> &body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Leading and trailing blanks off.
inline std::string trimmed(const char *s) {
  std::string t = s ? s : "";
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
  return t;
}

class EngineCase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
    ctx = code4initP();
    ASSERT_NE(ctx, nullptr);
    code4errOpen(ctx, 0);
    keep = std::getenv("KESTREL_KEEP_TEST_FILES") != nullptr;
    if (keep) std::fprintf(stderr, "test files kept in %s\n", dir.c_str());
  }
  void TearDown() override {
    if (ctx) code4initUndoP(ctx);
    std::error_code ec;
    if (!dir.empty() && !keep) std::filesystem::remove_all(dir, ec);
  }

  // Every key of `tag` in tag order, as the values of `field` trimmed.
  std::vector<std::string> order(TableHandle t, const char *tag, const char *field) {
    std::vector<std::string> out;
    d4tagSelect(t, tag ? d4tag(t, tag) : nullptr);
    FieldHandle f = d4field(t, field);
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) out.push_back(trimmed(f4str(f)));
    return out;
  }

  void expectSound(TableHandle t) {
    const char *report = d4check(t);
    EXPECT_EQ(report, nullptr) << report;
  }

  EngineContext ctx = nullptr;
  std::string dir;
  bool keep = false;
};

}  // namespace enginetest
