// Test support for the table classes: the real engine library loaded by name
// as the programs load it, one engine context, a fresh data folder per test
// and a record of the plain messages shown.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Codebase2.h"
#include "DynLib.h"
#include "Messages.h"

namespace kestrel::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetMessageHandler([this](const std::string &t) { messages.push_back(t); });
    dll = LoadLibrary(db::EngineLibraryName);
    ASSERT_NE(dll, nullptr) << "engine library not found: " << LastLibraryError();
    auto init = reinterpret_cast<decltype(&::code4initP)>(GetProcAddress(dll, "code4initP"));
    auto errOpen = reinterpret_cast<decltype(&::code4errOpen)>(GetProcAddress(dll, "code4errOpen"));
    ASSERT_NE(init, nullptr);
    context = init();
    ASSERT_NE(context, nullptr);
    if (errOpen) errOpen(context, 0);
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-db-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl + "/";
  }

  void TearDown() override {
    if (context) {
      auto undo = reinterpret_cast<decltype(&::code4initUndoP)>(GetProcAddress(dll, "code4initUndoP"));
      if (undo) undo(context);
    }
    FreeLibrary(dll);
    SetMessageHandler(previous_);
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  // An engine entry point by name, for tests that reach under a table class.
  template <class F>
  F entry(const char *name) {
    return reinterpret_cast<F>(GetProcAddress(dll, name));
  }

  ModuleHandle dll = nullptr;
  EngineContext context = nullptr;
  std::string dir;  // the data folder, ending in "/"
  std::vector<std::string> messages;

 private:
  MessageHandler previous_;
};

}  // namespace kestrel::test
