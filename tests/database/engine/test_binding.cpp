// The run-time binding of the engine by name: a library that lacks entry
// points makes the checked binding report each missing name, the real
// library binds completely, and a missing library is reported, not a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Codebase2.h"
#include "DynLib.h"
#include "Messages.h"

namespace {

using namespace kestrel;

// Each test sees the messages the binding code sends while it runs, and the handler in effect
// before SetUp is put back in TearDown, so the lambda capturing this never outlives the fixture.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetMessageHandler([this](const std::string &t) { messages.push_back(t); });
  }
  void TearDown() override { SetMessageHandler(previous_); }
  std::vector<std::string> messages;

 private:
  MessageHandler previous_;
};

// The library loaded here lacks the thirteen names below: checked binding must name each of them
// once, in the order TableEntries binds them, and still bind what the library has.
TEST_F(Binding, MissingEntryPointsAreEachReportedInOrder) {
  ModuleHandle dll = LoadLibrary("C4PARTIAL.DLL");
  ASSERT_NE(dll, nullptr) << LastLibraryError();
  db::TableEntries entries;
  entries.BindTableEntries(dll, true);
  const std::vector<std::string> missing = {"d4create", "code4errorCode", "d4field", "d4tag", "d4tagSelect",
                                            "d4bottom", "d4seek", "d4appendBlank", "d4unlock", "d4skip",
                                            "f4assign", "f4long", "f4memoStr"};
  std::vector<std::string> want;
  for (const auto &name : missing) want.push_back(name + " failed to receive");
  EXPECT_EQ(messages, want);
  // What the library has is bound.
  EXPECT_NE(entries.d4open, nullptr);
  EXPECT_NE(entries.f4str, nullptr);
  EXPECT_EQ(entries.d4create, nullptr);
  // Unchecked binding stays silent.
  messages.clear();
  db::TableEntries quiet;
  quiet.BindTableEntries(dll, false);
  EXPECT_TRUE(messages.empty());
  FreeLibrary(dll);
}

// CheckEntryPoint looks only at whether the pointer is null, so any non-null address, here a local
// int, passes without a message.
TEST_F(Binding, CheckEntryPointReportsOnlyNil) {
  db::CheckEntryPoint(nullptr, "d4seekDouble");
  int something = 0;
  db::CheckEntryPoint(&something, "d4open");
  EXPECT_EQ(messages, std::vector<std::string>{"d4seekDouble failed to receive"});
}

// Besides the two binders staying silent, each name is also looked up directly with
// GetProcAddress, and SetupEntries must yield code4initP.
TEST_F(Binding, TheRealEngineBindsCompletely) {
  ModuleHandle dll = LoadLibrary(db::EngineLibraryName);
  ASSERT_NE(dll, nullptr) << LastLibraryError();
  db::TableEntries entries;
  entries.BindTableEntries(dll, true);
  db::SetupEntries setup;
  setup.BindSetupEntries(dll);
  EXPECT_TRUE(messages.empty());
  for (const char *name : {"code4initP", "code4initUndoP", "code4errOff", "code4errOpen", "code4safety", "code4connect",
                           "code4errorCode", "d4open", "d4create", "d4close", "d4field", "d4tag", "d4tagSelect",
                           "d4top", "d4bottom", "d4skip", "d4seek", "d4seekDouble", "d4appendBlank", "d4delete",
                           "d4unlock", "d4pack", "d4memoCompress", "d4zap", "d4recCountDo", "f4assign",
                           "f4assignLong", "f4assignInt", "f4assignDouble", "f4memoAssign", "f4memoAssignN", "f4str",
                           "f4memoStr", "f4memoLen", "f4long", "f4int", "date4today", "date4format"})
    EXPECT_NE(GetProcAddress(dll, name), nullptr) << name;
  EXPECT_NE(setup.code4initP, nullptr);
  FreeLibrary(dll);
}

// A load that fails returns null with a non-empty error, and GetProcAddress, binding and
// FreeLibrary all take the null handle without crashing.
TEST_F(Binding, MissingLibraryGivesNil) {
  EXPECT_EQ(LoadLibrary("NOSUCHENGINE.DLL"), nullptr);
  EXPECT_FALSE(LastLibraryError().empty());
  EXPECT_EQ(GetProcAddress(nullptr, "d4open"), nullptr);
  db::TableEntries entries;
  entries.BindTableEntries(nullptr, true);
  // 17 is the thirteen names the partial library lacks plus the four it has, so with a null handle
  // every entry TableEntries binds is reported.
  EXPECT_EQ(messages.size(), 17u);  // every one of them missing, none followed
  EXPECT_EQ(messages.front(), "d4create failed to receive");
  FreeLibrary(nullptr);
}

}  // namespace
