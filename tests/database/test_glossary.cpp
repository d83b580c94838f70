// The glossary table: listing in term order, look-ups by the listed text,
// definitions as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "RawRows.h"
#include "uTGlossary.h"

using kestrel::db::TGlossary;

namespace {

class Glossary : public kestrel::test::EngineTest {
 protected:
  void TearDown() override {
    kestrel::test::ExpectSoundIndexes(dll, context, dir, "Glossary");
    EngineTest::TearDown();
  }

  std::unique_ptr<TGlossary> Open() {
    auto g = std::make_unique<TGlossary>(dll, context, dir);
    g->OnTermListStart = [this] { events.push_back("start"); };
    g->OnTermListItem = [this](const std::string &t) { events.push_back("item:" + t); };
    g->OnTermListEnd = [this] { events.push_back("end"); };
    return g;
  }
  std::vector<std::string> events;
};

TEST_F(Glossary, EmptyGlossaryListsOnlyStartAndEnd) {
  // An error an earlier read left on the shared context is not this table's.
  entry<decltype(&::code4errorCode)>("code4errorCode")(context, r4badFile);
  auto g = Open();
  g->ListTerms();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(g->GetTerm("anything"), "");
  EXPECT_TRUE(messages.empty());
}

TEST_F(Glossary, TermsListInTermOrderAndLookUpAsListed) {
  const std::string longDefinition = "Line one\r\nLine two  \r\n\r\n";
  {
    auto g = Open();
    g->AddTerm("Zoom", "to enlarge");
    g->AddTerm("Codec", longDefinition);
    g->AddTerm("Audio", "first audio");
    g->AddTerm("Audio", "second audio");
    g->AddTerm(std::string(60, 'X'), "cut to fifty");
  }
  auto g = Open();
  g->ListTerms();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "item:Audio", "item:Audio", "item:Codec",
                                              "item:" + std::string(50, 'X'), "item:Zoom", "end"}));
  EXPECT_EQ(g->GetTerm("Codec"), longDefinition);
  EXPECT_EQ(g->GetTerm("Audio"), "first audio");
  EXPECT_EQ(g->GetTerm(std::string(50, 'X')), "cut to fifty");
  EXPECT_EQ(g->GetTerm("codec"), "");
}

// A term stored with trailing tabs, line ends or other bytes below 33
// lists without them; the listed text finds its row, the first in term
// order of those that list alike, whether it stands first, last or between.
TEST_F(Glossary, ATermStoredWithTrailingControlBytesIsFoundAsListed) {
  {
    auto g = Open();
    g->AddTerm("Aa\t", "tabbed, first row");
    g->AddTerm("Mid", "padded");
    g->AddTerm("Mid\x05", "control byte");
    g->AddTerm("Mid\x01X", "not the same term");
    g->AddTerm("Zz\r\n", "line end, last row");
  }
  auto g = Open();
  std::vector<std::string> listed;
  g->OnTermListItem = [&](const std::string &t) { listed.push_back(t); };
  g->ListTerms();
  EXPECT_EQ(listed, (std::vector<std::string>{"Aa", "Mid\x01X", "Mid", "Mid", "Zz"}));
  EXPECT_EQ(g->GetTerm("Aa"), "tabbed, first row");
  EXPECT_EQ(g->GetTerm("Mid"), "control byte");
  EXPECT_EQ(g->GetTerm("Mid\x01X"), "not the same term");
  EXPECT_EQ(g->GetTerm("Zz"), "line end, last row");
  EXPECT_EQ(g->GetTerm("Zz\t"), "line end, last row");
  EXPECT_EQ(g->GetTerm("Mi"), "");
  EXPECT_EQ(g->GetTerm("Zzz"), "");
  g->UpdateTerm("Aa", "Ab", "updated");
  EXPECT_EQ(g->GetTerm("Ab"), "updated");
  EXPECT_EQ(g->GetTerm("Aa"), "");
}

TEST_F(Glossary, ADamagedTableIsReportedAndKept) {
  const std::string file = dir + "Glossary.dbf";
  const std::string bytes = kestrel::test::WriteDamagedFile(file);
  {
    auto g = Open();
    EXPECT_EQ(messages, std::vector<std::string>{"bad"});
    g->AddTerm("Frame", "one picture");
    g->UpdateTerm("Frame", "Frames", "pictures");
    g->ListTerms();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(g->GetTerm("Frame"), "");
  }
  EXPECT_EQ(kestrel::test::ReadFile(file), bytes);
  std::filesystem::remove(file);
  // The error went with the report: the next table is not "bad".
  messages.clear();
  Open();
  EXPECT_TRUE(messages.empty());
}

TEST_F(Glossary, UpdateChangesOnlyAFoundRow) {
  auto g = Open();
  g->AddTerm("Frame", "one picture");
  g->UpdateTerm("Missing", "Other", "nothing");
  g->UpdateTerm("Frame", "Frames", "pictures in a row");
  g->ListTerms();
  EXPECT_EQ(events, (std::vector<std::string>{"start", "item:Frames", "end"}));
  EXPECT_EQ(g->GetTerm("Frames"), "pictures in a row");
  EXPECT_EQ(g->GetTerm("Frame"), "");
}

}  // namespace
