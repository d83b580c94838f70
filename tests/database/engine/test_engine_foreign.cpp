// Tables written by an independent FoxPro-family engine (the shared
// foreign-xbase fixtures): they open, every tag gives the stated order and
// count, memos and deleted marks read right, and our changes to a copy keep
// every tag consistent for our checker and for Perl's XBase::Index.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "EngineTestSupport.h"
#include "PeerSupport.h"

using namespace enginetest;

namespace {

// Ends in a slash so that fixture file names can be appended directly.
const std::string kFixtures = std::string(KESTREL_FIXTURES_DIR) + "/foreign-xbase/";

// Each test opens and changes its own copies in `dir`, so the shared fixtures stay unchanged
// between tests.
class Foreign : public EngineCase {
 protected:
  // An ASSERT failure inside the loop ends SetUp at once, so a missing fixture stops the test
  // before any table is opened.
  void SetUp() override {
    EngineCase::SetUp();
    for (const char *f : {"index.dbf", "index.cdx", "Users.dbf", "Users.fpt", "Users.cdx"}) {
      ASSERT_TRUE(std::filesystem::exists(kFixtures + f)) << "fixture missing: " << kFixtures << f;
      std::filesystem::copy_file(kFixtures + f, dir + f);
      // `copy_file` keeps the source's permissions, so a read-only fixture would give a read-only
      // copy; adding owner_write lets the tests write to it.
      std::filesystem::permissions(dir + f, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
  }

  // The (key, record) pairs that a tag over `fields` summed should hold, in
  // key order, built from the rows read in record order.
  std::vector<uint32_t> expectedOrder(TableHandle t, const std::vector<const char *> &fields, bool filtered,
                                      bool text = false) {
    // The tuples sort by text key, then by numeric sum, then by record number, so equal keys fall
    // back to record order. For numeric tags the text key stays empty and the sum decides; for
    // text tags the sum stays 0.
    std::vector<std::tuple<std::string, double, uint32_t>> rows;
    // With no tag selected the walk goes in record order and reaches every record, deleted ones
    // included.
    d4tagSelect(t, nullptr);
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
      // For filtered tags, deleted rows are left out. For Users this leaves 500 minus 71 multiples
      // of 7, which is 429.
      if (filtered && d4deleted(t)) continue;
      double sum = 0;
      std::string key;
      for (const char *f : fields) {
        // The padded field text is concatenated untrimmed, so this compares exactly what the
        // stored fields hold.
        if (text) key += f4str(d4field(t, f));
        else sum += f4long(d4field(t, f));
      }
      rows.emplace_back(key, sum, uint32_t(d4recNo(t)));
    }
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> out;
    for (auto &r : rows) out.push_back(std::get<2>(r));
    return out;
  }

  // Leaves the named tag selected. `expectedOrder` clears the selection again, and any later seek
  // must select its own tag first.
  std::vector<uint32_t> tagOrder(TableHandle t, const char *tag) {
    std::vector<uint32_t> out;
    d4tagSelect(t, d4tag(t, tag));
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) out.push_back(uint32_t(d4recNo(t)));
    return out;
  }

  // Perl's reading of a tag: the record numbers in its order.
  std::vector<uint32_t> perlOrder(const std::string &cdx, const char *tag, const char *type) {
    PeerRun r = runPeer(std::string(kPerl) + " " + shellQuoted(peerScript("cdx_dump.pl")) + " " + shellQuoted(cdx) +
                        " " + tag + " " + type);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<uint32_t> out;
    // Each line of the script's output ends in "|record", so only the text after the last bar is
    // kept.
    for (const auto &l : lines(r.out)) out.push_back(uint32_t(std::stoul(l.substr(l.rfind('|') + 1))));
    return out;
  }
};

TEST_F(Foreign, MovieIndexOpensWithEveryTagInOrder) {
  // The name in another case than on disk, without its extension.
  TableHandle t = d4open(ctx, (dir + "INDEX").c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  // Checks that the open left no error code behind, even though it returned a handle.
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  ASSERT_EQ(d4recCountDo(t), 21);
  // Every row as the README describes it.
  d4tagSelect(t, nullptr);
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
    int id = f4long(d4field(t, "ID")), parent = f4long(d4field(t, "PARENTID")),
        index = f4long(d4field(t, "index")), type = f4long(d4field(t, "TYPE"));
    SCOPED_TRACE(id);
    EXPECT_EQ(d4deleted(t), 0);
    // The layout is as follows. Ids 1–3 are pages with INDEX 3, 2, 1. Ids 4–9 are buttons, two to
    // a parent, with INDEX 1 and 2. Ids 10–21 are clips, two to each of parents 4–9, with INDEX 2
    // and then 1. For example, id 11 has parent (11-10)/2+4 = 4 and INDEX 2-1 = 1.
    if (id <= 3) {
      EXPECT_EQ(type, 0);
      EXPECT_EQ(index, 4 - id);
      EXPECT_EQ(trimmed(f4str(d4field(t, "TITLE"))), "Page " + std::to_string(4 - id) + " s1");
    } else if (id <= 9) {
      EXPECT_EQ(type, 1);
      EXPECT_EQ(parent, (id - 4) / 2 + 1);
      EXPECT_EQ(index, (id - 4) % 2 + 1);
    } else {
      EXPECT_EQ(type, 2);
      EXPECT_EQ(parent, (id - 10) / 2 + 4);
      EXPECT_EQ(index, 2 - (id - 10) % 2);
      EXPECT_EQ(f4long(d4field(t, "CLIPTYPE")), id % 3 == 0 ? 257 : 256);
      EXPECT_EQ(trimmed(f4str(d4field(t, "FILENAME"))), "CLIP" + std::to_string(id));
    }
  }
  // `fields` lists what `expectedOrder` sums into the key. `filtered` says whether deleted rows
  // are left out.
  struct TagCase {
    const char *tag;
    std::vector<const char *> fields;
    bool filtered;
  } cases[] = {{"ID", {"ID"}, true},
               {"ID_INDEX", {"ID", "INDEX"}, false},
               {"PARENTID", {"PARENTID"}, true},
               {"PID_INDEX", {"PARENTID", "INDEX"}, true},
               {"TYPE_NDX", {"TYPE", "INDEX"}, true},
               {"cliptype", {"CLIPTYPE"}, true}};
  for (const auto &c : cases) {
    auto order = tagOrder(t, c.tag);
    // No row here is deleted (see the check above), so filtered and unfiltered tags alike hold all
    // 21 records.
    EXPECT_EQ(order.size(), 21u) << c.tag;
    EXPECT_EQ(order, expectedOrder(t, c.fields, c.filtered)) << c.tag;
  }
  // ID order gives the ids 1..21.
  std::vector<std::string> ids = order(t, "ID", "ID");
  // The ID values come back as decimal strings, so the i-th one must equal i+1.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(ids[size_t(i)], std::to_string(i + 1));
  d4tagSelect(t, d4tag(t, "PID_INDEX"));
  EXPECT_EQ(d4seekDouble(t, 4 + 1), 0);  // the first child of button 4: PARENTID 4, INDEX 1
  // By the clip layout above, id 11 is the clip with PARENTID 4 and INDEX 1.
  EXPECT_EQ(f4long(d4field(t, "ID")), 11);
  expectSound(t);
  d4close(t);
}

TEST_F(Foreign, UsersOpenWithMemosDeletedRowsAndFilteredTags) {
  TableHandle t = d4open(ctx, (dir + "users.dbf").c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  ASSERT_EQ(d4recCountDo(t), 500);
  d4tagSelect(t, nullptr);
  int rows = 0;
  // `rows` grows with each skip, so it counts the deleted rows as well as the live ones.
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++rows) {
    int id = f4long(d4field(t, "ID"));
    SCOPED_TRACE(id);
    char name[16];
    // For example, id 1 gives (37+1) % 1000 = 38, which is "user0038"; the seek further down
    // relies on this.
    std::snprintf(name, sizeof name, "user%04d", (id * 37 + 1) % 1000);
    EXPECT_EQ(trimmed(f4str(d4field(t, "USERNAME"))), name);
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "FIRSTNAME"))), "First" + std::to_string(id));
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "lastname"))), "Last" + std::to_string(id));
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "PASSWORD"))), "pw" + std::to_string(3 * id));
    FieldHandle city = d4field(t, "CITY");
    // The length is passed, so the comparison covers the exact bytes. Id 300 expects an empty
    // memo.
    EXPECT_EQ(std::string(f4memoStr(city), f4memoLen(city)), std::string(size_t(id % 300), 'c'));
    EXPECT_EQ(f4memoLen(d4field(t, "EMAIL")), 0u);
    EXPECT_EQ(f4long(d4field(t, "EMPID")), 1000 + id);
    EXPECT_EQ(f4long(d4field(t, "STATUS")), id % 4);
    EXPECT_EQ(d4deleted(t), id % 7 == 0 ? 1 : 0);
    char date[16];
    // Turns the stored CCYYMMDD date into month, day and century-year for the two spot checks.
    date4format(f4str(d4field(t, "DATE")), date, "MM/DD/CCYY");
    if (id == 1) {
      EXPECT_STREQ(date, "03/08/1999");
    }
    if (id == 300) {
      EXPECT_STREQ(date, "01/01/2000");
    }
  }
  EXPECT_EQ(rows, 500);
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  for (const char *tag : {"ID", "USERNAME", "EMPID", "STATUS"}) {
    auto order = tagOrder(t, tag);
    EXPECT_EQ(order.size(), 429u) << tag;
    // Only USERNAME is a character key; the other tags are summed as numbers.
    bool text = std::string(tag) == "USERNAME";
    EXPECT_EQ(order, expectedOrder(t, {tag}, true, text)) << tag;
  }
  d4tagSelect(t, d4tag(t, "USERNAME"));
  EXPECT_EQ(d4seek(t, "user0038"), 0);
  EXPECT_EQ(f4long(d4field(t, "ID")), 1);
  d4tagSelect(t, d4tag(t, "ID"));
  // Id 7 is a multiple of 7, so it is deleted and absent from the filtered ID tag.
  EXPECT_NE(d4seekDouble(t, 7), 0);  // deleted
  EXPECT_EQ(d4seekDouble(t, 8), 0);
  expectSound(t);
  d4close(t);
}

TEST_F(Foreign, ChangesToACopyKeepEveryTagConsistent) {
  // Fails and names the package to install when XBase::Index is not present.
  ASSERT_TRUE(peerPresent(std::string(kPerl) + " -MXBase::Index -e 1", "libdbd-xbase-perl"));
  TableHandle t = d4open(ctx, (dir + "Users").c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  // Append, change keys and memos, delete and undelete-by-new-row.
  for (int i = 0; i < 300; ++i) {
    d4appendBlank(t);
    f4assignLong(d4field(t, "ID"), 501 + i);
    // 7919 shares no factor with 300, so i*7919 % 300 visits each of 0..299 once. The names are
    // distinct but do not arrive in id order.
    f4assign(d4field(t, "USERNAME"), ("new" + std::to_string(i * 7919 % 300)).c_str());
    // The EMPID values run down from 5000 to 4701 while ids run up, so each key goes in before the
    // previous new one.
    f4assignLong(d4field(t, "EMPID"), 5000 - i);
    f4assignLong(d4field(t, "STATUS"), i % 5);
    f4memoAssign(d4field(t, "CITY"), std::string(size_t(i), 'x').c_str());
  }
  // The unlock commits the appended rows before the seeks below run.
  d4unlock(t);
  d4tagSelect(t, d4tag(t, "ID"));
  // The loop visits ids 2, 11, 20, … up to 794. Ids already deleted are not found in the filtered
  // tag and are skipped. Odd ids are deleted and even ids renamed, and both have their STATUS key
  // changed.
  for (int id = 2; id <= 800; id += 9) {
    if (d4seekDouble(t, id) != 0) continue;
    if (id % 2) d4delete(t);
    else f4assign(d4field(t, "USERNAME"), ("moved" + std::to_string(id)).c_str());
    f4assignLong(d4field(t, "STATUS"), id % 3);
  }
  d4unlock(t);
  expectSound(t);
  d4close(t);

  // Reopening checks the tags as read back from the files, not from the open handle.
  t = d4open(ctx, (dir + "Users").c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  expectSound(t);
  for (const char *tag : {"ID", "USERNAME", "EMPID", "STATUS"}) {
    auto ours = tagOrder(t, tag);
    EXPECT_EQ(ours, expectedOrder(t, {tag}, true, std::string(tag) == "USERNAME")) << tag;
    EXPECT_EQ(perlOrder(dir + "Users.cdx", tag, std::string(tag) == "USERNAME" ? "C" : "N"), ours) << tag;
  }
  d4close(t);

  // The movie index too, including its unfiltered tag.
  t = d4open(ctx, (dir + "index").c_str());
  ASSERT_NE(t, nullptr);
  d4tagSelect(t, d4tag(t, "ID"));
  // Deleting id 5 and appending id 22 leave the filtered ID tag at 21 entries. The unfiltered
  // ID_INDEX keeps the deleted row and so holds 22.
  ASSERT_EQ(d4seekDouble(t, 5), 0);
  d4delete(t);
  ASSERT_EQ(d4seekDouble(t, 12), 0);
  // Changes the INDEX key of an existing row, so its entries in the tags over INDEX must move.
  f4assignLong(d4field(t, "INDEX"), 9);
  d4appendBlank(t);
  f4assignLong(d4field(t, "ID"), 22);
  f4assignLong(d4field(t, "PARENTID"), 1);
  f4assignLong(d4field(t, "INDEX"), 3);
  f4assignLong(d4field(t, "TYPE"), 1);
  d4close(t);
  t = d4open(ctx, (dir + "index").c_str());
  ASSERT_NE(t, nullptr);
  expectSound(t);
  EXPECT_EQ(tagOrder(t, "ID_INDEX").size(), 22u);
  EXPECT_EQ(tagOrder(t, "ID").size(), 21u);
  for (const char *tag : {"ID", "ID_INDEX", "PARENTID", "PID_INDEX", "TYPE_NDX", "CLIPTYPE"})
    EXPECT_EQ(perlOrder(dir + "index.cdx", tag, "N"), tagOrder(t, tag)) << tag;
  d4close(t);
}

}  // namespace
