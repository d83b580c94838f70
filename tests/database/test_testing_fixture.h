// Support for the practice-test table tests: a TTesting object on the
// fixture's data folder, a test made through the class itself, and raw
// engine access for what the class never writes (question picture blocks,
// old layouts, unsafe folders).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "uTTesting.h"

namespace kestrel::test {

class TestingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    // A create replaces an existing file, as the player's start-up sets it.
    if (auto safety = entry<decltype(&::code4safety)>("code4safety")) safety(context, 0);
  }

  std::unique_ptr<db::TTesting> Make() { return std::make_unique<db::TTesting>(dll, context, dir); }

  // A folder below the data folder, for a test's tables.
  void MakeFolder(const std::string &name) { std::filesystem::create_directories(dir + name); }

  // A test "T1" of parent "P1" in folder "tests\" with `count` questions of
  // type 1 titled "q<id>", each with two choices unless told otherwise; left
  // open.
  void MakeTest(db::TTesting &t, int count, const std::string &prodId = "T1", const std::string &table = "q1",
                bool choices = true) {
    MakeFolder("tests");
    t.AddTest(prodId, "P1", "tests\\", table, "Test " + prodId);
    ASSERT_EQ(t.OpenTest(prodId), 0);
    for (int i = 1; i <= count; ++i) {
      const int32_t id = t.OpenInfo.NextId;
      ASSERT_EQ(t.AddTestQuestion(i, db::qtSingleChoice, "q" + std::to_string(id), "Question?", 2, "1", "", "", ""),
                id);
      if (!choices) continue;
      t.SetTestQuestionXtra(id, 1, "a" + std::to_string(id));
      t.SetTestQuestionXtra(id, 2, "b" + std::to_string(id));
    }
  }

  // The titles of the open test's questions in NUM order, each checked to
  // carry its position as NUM.
  std::vector<std::string> TitlesInOrder(db::TTesting &t) {
    std::vector<std::string> titles;
    int expected = 1;
    t.OnQuestionListItem = [&](const std::string &title, int32_t num) {
      EXPECT_EQ(num, expected++) << "NUM out of sequence at " << title;
      titles.push_back(title);
    };
    t.GoToTestQuestion(1);  // selects the NUM order
    t.ListTestTitles();
    t.OnQuestionListItem = nullptr;
    return titles;
  }

  // Writes a GRAPHICDT memo straight into the question row with that ID (no
  // operation of the class writes a question's block; course discs bring them).
  void WriteQuestionBlock(const std::string &table, int32_t id, const std::string &memo) {
    auto open = E<decltype(&::d4open)>("d4open");
    auto field = E<decltype(&::d4field)>("d4field");
    auto top = E<decltype(&::d4top)>("d4top");
    auto skip = E<decltype(&::d4skip)>("d4skip");
    auto flong = E<decltype(&::f4long)>("f4long");
    auto assignN = E<decltype(&::f4memoAssignN)>("f4memoAssignN");
    auto unlock = E<decltype(&::d4unlock)>("d4unlock");
    auto close = E<decltype(&::d4close)>("d4close");
    TableHandle t = open(context, table.c_str());
    ASSERT_NE(t, nullptr) << table;
    FieldHandle fid = field(t, "ID"), block = field(t, "GRAPHICDT");
    bool found = false;
    for (int32_t rc = top(t); rc == 0; rc = skip(t, 1)) {
      if (flong(fid) != id) continue;
      assignN(block, memo.data(), static_cast<uint32_t>(memo.size()));
      found = true;
      break;
    }
    unlock(t);
    close(t);
    ASSERT_TRUE(found) << "question id " << id;
  }

  // Raw engine entry points.
  template <class F>
  F E(const char *name) {
    auto f = entry<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
#define KESTREL_RAW(NAME) E<decltype(&::NAME)>(#NAME)
};

}  // namespace kestrel::test
