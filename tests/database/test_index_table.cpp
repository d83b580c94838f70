// The course movie index table: loading into the tree, authoring in step with
// the table, and the failures that end a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>

#include "EngineFixture.h"
#include "RawRows.h"
#include "uTGlossary.h"
#include "uTIndex.h"

namespace fs = std::filesystem;
using kestrel::db::EMovieIndexError;
using kestrel::db::IndexFields;
using kestrel::db::IndexTags;
using kestrel::db::TIndex;
using kestrel::db::TMoviePageLinkList;

namespace {

// The whole tree as text: every page, button and clip with its numbers and
// fields, in chain order.
std::string Dump(const TIndex &ix) {
  std::ostringstream out;
  for (int p = 1; p <= ix.PageCount(); ++p) {
    auto *page = ix.GetPageMPLL(p);
    out << "P" << p << " id" << page->Id << " '" << ix.GetPage(p) << "'\n";
    for (int b = 1; b <= ix.ButtonCount(p); ++b) {
      out << " B" << b << " id" << ix.GetButtonMPLL(p, b)->Id << " '" << ix.GetButton(p, b) << "'\n";
      for (int c = 1; c <= ix.ClipCount(p, b); ++c) {
        const TMoviePageLinkList *clip = ix.GetClip(p, b, c);
        out << "  C" << c << " id" << clip->Id << " '" << clip->Title << "' " << clip->FileName << " "
            << clip->ClipType << " " << clip->Reel << " '" << clip->TimeIn << "' '" << clip->TimeOut << "' '"
            << clip->WordsIn << "' '" << clip->WordsOut << "'\n";
      }
    }
  }
  return out.str();
}

class IndexTable : public kestrel::test::EngineTest {
 protected:
  void TearDown() override {
    kestrel::test::ExpectSoundIndexes(dll, context, dir, "index");
    EngineTest::TearDown();
  }

  std::unique_ptr<TIndex> Open() { return std::make_unique<TIndex>(dll, context, dir); }

  // Row count of index.dbf in the given tag's order (nullptr: record order).
  int RowsInOrder(const char *tagName) {
    auto open = entry<decltype(&::d4open)>("d4open");
    auto tag = entry<decltype(&::d4tag)>("d4tag");
    auto select = entry<decltype(&::d4tagSelect)>("d4tagSelect");
    auto top = entry<decltype(&::d4top)>("d4top");
    auto skip = entry<decltype(&::d4skip)>("d4skip");
    auto close = entry<decltype(&::d4close)>("d4close");
    TableHandle t = open(context, (dir + "index.dbf").c_str());
    if (!t) return -1;
    select(t, tagName ? tag(t, tagName) : nullptr);
    int n = 0;
    for (int rc = top(t); rc == 0; rc = skip(t, 1)) ++n;
    close(t);
    return n;
  }

  // A small course: 2 pages, 2 buttons each, 2 clips per button.
  void BuildCourse(TIndex &ix) {
    for (int p = 1; p <= 2; ++p) {
      ASSERT_EQ(ix.AddPageByIndex("Page " + std::to_string(p)), p);
      for (int b = 1; b <= 2; ++b) {
        ASSERT_EQ(ix.AddButtonByIndex("Button " + std::to_string(p) + "." + std::to_string(b), p), b);
        for (int c = 1; c <= 2; ++c)
          ASSERT_EQ(ix.AddClipByIndex("Clip", "00:00:01:00", "00:00:02:00", "in words", "out words",
                                      "CLIP" + std::to_string(p) + std::to_string(b) + std::to_string(c), p, b,
                                      c, c == 2 ? kestrel::db::ClipTypeSmall : 256),
                    c);
      }
    }
  }
};

TEST_F(IndexTable, MissingTableIsCreatedEmptyWithoutAMessage) {
  auto ix = Open();
  EXPECT_EQ(ix->PageCount(), 0);
  EXPECT_EQ(ix->GetPage(1), "");
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(fs::exists(dir + "index.dbf"));
  EXPECT_EQ(ix->AddPage("Intro"), 1);
  EXPECT_EQ(ix->GetPageMPLL(1)->Id, 1);
  EXPECT_EQ(ix->GetPageMPLL(1)->Index, 1);
}

TEST_F(IndexTable, ForeignTableInScrambledOrderLoadsByIndex) {
  for (const char *f : {"index.dbf", "index.cdx"})
    fs::copy_file(fs::path(KESTREL_FIXTURES_DIR) / "foreign-xbase" / f, dir + f);
  auto ix = Open();
  ASSERT_EQ(ix->PageCount(), 3);
  // Page n is id 4 - n; its buttons are ids 2(id)+2 and +3; clips by INDEX.
  for (int p = 1; p <= 3; ++p) {
    const int pageId = 4 - p;
    EXPECT_EQ(ix->GetPageMPLL(p)->Id, pageId);
    EXPECT_EQ(ix->GetPage(p), "Page " + std::to_string(p) + " s1");
    ASSERT_EQ(ix->ButtonCount(p), 2);
    for (int b = 1; b <= 2; ++b) {
      const int buttonId = 2 * (pageId - 1) + 4 + (b - 1);
      EXPECT_EQ(ix->GetButtonMPLL(p, b)->Id, buttonId);
      EXPECT_EQ(ix->GetButton(p, b), "Button " + std::to_string(buttonId));
      ASSERT_EQ(ix->ClipCount(p, b), 2);
      for (int c = 1; c <= 2; ++c) {
        const int clipId = 2 * (buttonId - 4) + 10 + (2 - c);
        const TMoviePageLinkList *clip = ix->GetClip(p, b, c);
        EXPECT_EQ(clip->Id, clipId);
        EXPECT_EQ(clip->FileName, "CLIP" + std::to_string(clipId));
        EXPECT_EQ(clip->ClipType, clipId % 3 == 0 ? 257 : 256);
        EXPECT_EQ(clip->TimeIn, "00:00:01:00");
      }
    }
  }
}

TEST_F(IndexTable, PhysicalOrderDoesNotChangeTheTree) {
  // The same rows written in two physical orders load into the same tree.
  struct Row {
    int id, parent, index, type;
  };
  std::vector<Row> rows = {{1, 0, 2, 0},  {2, 0, 1, 0},  {3, 1, 1, 1},  {4, 1, 2, 1}, {5, 2, 1, 1},
                           {6, 3, 2, 2},  {7, 3, 1, 2},  {8, 4, 1, 2},  {9, 5, 3, 2}, {10, 5, 1, 2},
                           {11, 5, 2, 2}, {12, 0, 3, 0}, {13, 12, 1, 1}};
  auto create = entry<decltype(&::d4create)>("d4create");
  auto field = entry<decltype(&::d4field)>("d4field");
  auto append = entry<decltype(&::d4appendBlank)>("d4appendBlank");
  auto assignLong = entry<decltype(&::f4assignLong)>("f4assignLong");
  auto assign = entry<decltype(&::f4assign)>("f4assign");
  auto close = entry<decltype(&::d4close)>("d4close");
  auto write = [&](const std::vector<Row> &order) {
    fs::remove(dir + "index.dbf");
    fs::remove(dir + "index.cdx");
    TableHandle t = create(context, (dir + "index.dbf").c_str(), IndexFields, IndexTags);
    ASSERT_NE(t, nullptr);
    for (const Row &r : order) {
      append(t);
      assignLong(field(t, "ID"), r.id);
      assignLong(field(t, "PARENTID"), r.parent);
      assignLong(field(t, "INDEX"), r.index);
      assignLong(field(t, "TYPE"), r.type);
      // Padded titles come back trimmed.
      assign(field(t, "TITLE"), ("T" + std::to_string(r.id) + "   ").c_str());
      assign(field(t, "FILENAME"), ("F" + std::to_string(r.id)).c_str());
    }
    close(t);
  };
  write(rows);
  const std::string inOrder = Dump(*Open());
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(rows.begin(), rows.end(), rng);
    write(rows);
    EXPECT_EQ(Dump(*Open()), inOrder);
  }
  auto ix = Open();
  EXPECT_EQ(ix->GetPage(1), "T2");
  ASSERT_NE(ix->GetClip(1, 1, 3), nullptr);
  EXPECT_EQ(ix->GetClip(1, 1, 3)->FileName, "F9");
}

TEST_F(IndexTable, NumbersOutOfRangeGiveEmptyTitles) {
  auto ix = Open();
  BuildCourse(*ix);
  for (int p : {0, -1, 3}) EXPECT_EQ(ix->GetPage(p), "") << p;
  EXPECT_EQ(ix->GetButton(1, 0), "");
  EXPECT_EQ(ix->GetButton(1, 3), "");
  EXPECT_EQ(ix->GetButton(3, 1), "");
  EXPECT_EQ(ix->GetButton(1, 2), "Button 1.2");
}

TEST_F(IndexTable, AuthoringSurvivesReopening) {
  {
    auto ix = Open();
    BuildCourse(*ix);
    EXPECT_EQ(ix->AddPageByIndex("Page 3"), 3);
    ix->ChangePageIndex(1, 3);  // old page 3 first
    EXPECT_EQ(ix->GetPage(1), "Page 3");
    ix->ChangeButtonIndex(2, 2, 1);
    ix->ChangeClipIndex(3, 1, 1, 2);
    ix->ChangePageTitle(2, "First page");
    ix->ChangeButtonTitle(2, 1, "Renamed button");
    ix->ChangeClipInfo(2, 1, 1, "New clip", "a", "b", "c", "d", "NEWFILE", 4, 257);
    ix->DeleteClip(2, 2, 1);
    EXPECT_EQ(ix->ClipCount(2, 2), 1);
    EXPECT_EQ(ix->GetClip(2, 2, 1)->FileName, "CLIP112");
    const std::string before = Dump(*ix);
    ix.reset();
    EXPECT_EQ(Dump(*Open()), before);
  }
  // The deleted clip row stays only in the unfiltered ID_INDEX order.
  EXPECT_EQ(RowsInOrder("ID_INDEX"), 15);
  EXPECT_EQ(RowsInOrder("ID"), 14);
  EXPECT_EQ(RowsInOrder("PID_INDEX"), 14);
}

TEST_F(IndexTable, TheTreeHoldsWhatTheFieldsHold) {
  // Texts longer than their fields or with trailing blanks, and numbers too
  // wide for theirs: before closing, the tree shows what a reload gives.
  const std::string longText(90, 'w');
  auto ix = Open();
  ix->AddPage(std::string(45, 'P') + "  ");
  ix->AddButtonByIndex("Button   ", 1);
  ix->AddClipByIndex("Clip ", "00:00:01:00:99", "out ", longText, longText, std::string(45, 'F'), 1, 1, 123,
                     12345);
  ix->AddClipByIndex("Second", "", "", "", "", "F2", 1, 1, 7, 257);
  ix->ChangeButtonTitle(1, 1, std::string(41, 'B'));
  ix->ChangeClipInfo(1, 1, 2, "Renamed  ", "in", "out", "a", "b", std::string(50, 'G'), -10, 99999);
  const std::string before = Dump(*ix);
  EXPECT_EQ(ix->GetPage(1), std::string(40, 'P'));
  EXPECT_EQ(ix->GetClip(1, 1, 1)->FileName, std::string(40, 'F'));
  ix.reset();
  EXPECT_EQ(Dump(*Open()), before);
}

TEST_F(IndexTable, ARowThatCannotBeFoundIsNeverWrittenInPlaceOfAnother) {
  // A table without the ID tag: no row can be found by its id, so retitling
  // or deleting page 1 must not fall on the row that happens to be current.
  const TagInfo parentOnly[] = {{"PARENTID", "PARENTID", ".NOT. DELETED()", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  { kestrel::test::RawTable raw(dll, context, dir + "index", IndexFields, parentOnly); }
  auto ix = Open();
  ix->AddPage("One");
  ix->AddPage("Two");
  ix->ChangePageTitle(1, "First");
  ix->DeletePage(1);
  ix->ChangePageIndex(2, 1);
  const std::string before = Dump(*ix);
  ix.reset();
  EXPECT_EQ(Dump(*Open()), before);
  EXPECT_EQ(RowsInOrder(nullptr), 2);
  EXPECT_EQ(RowsInOrder("PARENTID"), 2);
}

TEST_F(IndexTable, MovesAndDeletesOnAStoredChainWithGapsKeepTreeAndTableInStep) {
  // Pages stored numbered 1, 3, 4, 7 (another program left the gaps).
  {
    kestrel::test::RawTable raw(dll, context, dir + "index", IndexFields, IndexTags);
    const int numbers[] = {1, 3, 4, 7};
    for (int i = 0; i < 4; ++i) {
      raw.Append();
      raw.SetLong("ID", i + 1);
      raw.SetLong("INDEX", numbers[i]);
      raw.Set("TITLE", "P" + std::to_string(numbers[i]));
    }
  }
  // Id and number of every page, along the page chain.
  auto pages = [](const TIndex &ix) {
    std::ostringstream out;
    for (auto *n = ix.Tree->FirstPage; n; n = n->Next) out << n->Id << ":" << n->Index << " ";
    return out.str();
  };
  auto ix = Open();
  ix->ChangePageIndex(1, 3);  // the page stored as 3 goes first
  ix->DeletePage(4);
  ix->ChangePageIndex(2, 1);
  const std::string before = pages(*ix);
  ix.reset();
  EXPECT_EQ(pages(*Open()), before);
}

TEST_F(IndexTable, DeletesRenumberTheRemainingRows) {
  auto ix = Open();
  ix->AddPage("p");
  ix->AddButtonByIndex("b", 1);
  for (int c = 0; c < 3; ++c) ix->AddClipByIndex("c", "", "", "", "", "F" + std::to_string(c), 1, 1, 0, 0);
  ix->DeleteClip(1, 1, 1);
  ix.reset();
  ix = Open();
  ASSERT_EQ(ix->ClipCount(1, 1), 2);
  EXPECT_EQ(ix->GetClip(1, 1, 1)->FileName, "F1");
  EXPECT_EQ(ix->GetClip(1, 1, 2)->FileName, "F2");
  // Deleting the largest id gives that id again.
  const int next = ix->GetNextId();
  ix->DeleteClip(1, 1, 2);
  EXPECT_EQ(ix->GetNextId(), next - 1);
}

TEST_F(IndexTable, ClipUnderADeletedButtonEndsCreation) {
  {
    auto ix = Open();
    BuildCourse(*ix);
    ix->DeleteButton(1, 1);  // its clips' rows stay
  }
  EXPECT_THROW(Open(), EMovieIndexError);
  // A failed load leaves the table closed and usable: deleting the orphaned
  // clips directly makes it load again.
  auto open = entry<decltype(&::d4open)>("d4open");
  auto field = entry<decltype(&::d4field)>("d4field");
  auto top = entry<decltype(&::d4top)>("d4top");
  auto skip = entry<decltype(&::d4skip)>("d4skip");
  auto flong = entry<decltype(&::f4long)>("f4long");
  auto del = entry<decltype(&::d4delete)>("d4delete");
  auto close = entry<decltype(&::d4close)>("d4close");
  TableHandle t = open(context, (dir + "index.dbf").c_str());
  ASSERT_NE(t, nullptr);
  for (int rc = top(t); rc == 0; rc = skip(t, 1))
    if (flong(field(t, "PARENTID")) == 2) del(t);
  close(t);
  auto ix = Open();
  EXPECT_EQ(ix->ButtonCount(1), 1);
}

TEST_F(IndexTable, AnUnreadableTableEndsCreationAndIsKept) {
  const std::string file = dir + "index.dbf";
  const std::string bytes = kestrel::test::WriteDamagedFile(file);
  EXPECT_THROW(Open(), EMovieIndexError);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(kestrel::test::ReadFile(file), bytes);
  // The engine's error stays with the failed creation: the next table made
  // on the same context is not reported "bad".
  fs::remove(file);
  { kestrel::db::TGlossary glossary(dll, context, dir); }
  EXPECT_TRUE(messages.empty());
}

TEST_F(IndexTable, ADamagedIndexNeverLoadsPartOfTheCourse) {
  // Spoil the index file one page at a time. Where the engine's pass in
  // PARENTID order ends on an error, creation fails; otherwise the tree
  // holds exactly the rows that pass gives. The data file is never touched.
  constexpr int kPages = 250;  // enough for tags of more than one level
  {
    auto ix = Open();
    for (int i = 1; i <= kPages; ++i) ix->AddPage("Page " + std::to_string(i));
  }
  const std::string cdxFile = dir + "index.cdx";
  const std::string cdx = kestrel::test::ReadFile(cdxFile);
  const std::string dbf = kestrel::test::ReadFile(dir + "index.dbf");
  auto writeCdx = [&](const std::string &bytes) {
    std::FILE *f = std::fopen(cdxFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  auto open = entry<decltype(&::d4open)>("d4open");
  auto tag = entry<decltype(&::d4tag)>("d4tag");
  auto select = entry<decltype(&::d4tagSelect)>("d4tagSelect");
  auto top = entry<decltype(&::d4top)>("d4top");
  auto skip = entry<decltype(&::d4skip)>("d4skip");
  auto close = entry<decltype(&::d4close)>("d4close");
  auto errorCode = entry<decltype(&::code4errorCode)>("code4errorCode");
  int passErrors = 0;
  for (size_t at = 0; at < cdx.size(); at += 512) {
    std::string bad = cdx;
    for (size_t i = at; i < at + 512 && i < bad.size(); ++i) bad[i] = static_cast<char>(0xA5 ^ i);
    writeCdx(bad);
    // What the engine gives: no table, or a pass and how it ended.
    int rows = 0, rc = -1;
    if (TableHandle t = open(context, (dir + "index.dbf").c_str())) {
      select(t, tag(t, "PARENTID"));
      for (rc = top(t); rc == 0; rc = skip(t, 1)) ++rows;
      close(t);
    }
    errorCode(context, 0);
    if (rc != 3) {
      ++passErrors;
      EXPECT_THROW(Open(), EMovieIndexError) << "index page at " << at;
    } else {
      EXPECT_EQ(Open()->PageCount(), rows) << "index page at " << at;
    }
  }
  EXPECT_GT(passErrors, 0);
  EXPECT_EQ(kestrel::test::ReadFile(dir + "index.dbf"), dbf);
  writeCdx(cdx);
}

TEST_F(IndexTable, AReadOnlyTableGetsNoNewItems) {
  {
    auto ix = Open();
    BuildCourse(*ix);
  }
  // Read-only even for a superuser: the immutable flag, where the file
  // system has it.
  const std::string file = dir + "index.dbf";
  if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr here";
  const std::string before = kestrel::test::ReadFile(file);
  {
    auto ix = Open();
    const std::string tree = Dump(*ix);
    EXPECT_EQ(ix->AddPage("New"), -1);
    EXPECT_EQ(ix->AddButtonByIndex("New", 1), -1);
    EXPECT_EQ(ix->AddClipByIndex("New", "", "", "", "", "NEW", 1, 1, 0, 0), -1);
    EXPECT_EQ(Dump(*ix), tree);
  }
  EXPECT_EQ(std::system(("chattr -i '" + file + "'").c_str()), 0);
  EXPECT_EQ(kestrel::test::ReadFile(file), before);
}

TEST_F(IndexTable, AddsRefuseIdsBeyondTheFieldWidth) {
  auto ix = Open();
  EXPECT_EQ(ix->AddButton("orphan", 5), -1);
  EXPECT_EQ(ix->AddClip("orphan", "", "", "", "", "", 5, 0, 0), -1);
  EXPECT_EQ(ix->AddButtonByIndex("orphan", 1), -1);
  EXPECT_EQ(ix->PageCount(), 0);
  EXPECT_TRUE(ix->IsEmpty());
}

}  // namespace
