// Index files written by an independent engine: every tag reads in the
// order its table's rows give, and we can keep changing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "test_cdx_support.h"

using namespace cdxtest;
using c4::CdxIndex;

namespace {

const std::string kFixtures = KESTREL_FIXTURES_DIR "/foreign-xbase/";

// Just enough of a .dbf reader to compute the expected keys: fields by name,
// the deleted mark per record.
struct Dbf {
  // Offset counts from the start of the record, so the first field sits at 1, after the deleted
  // mark.
  struct Field {
    char type;
    size_t offset, length;
  };
  std::map<std::string, Field> fields;
  std::vector<std::string> records;

  // Takes the count from bytes 4 to 6 and the header and record lengths from 8 and 10, then reads
  // 32-byte field descriptors until a carriage return; records running past the file are dropped,
  // and input under 32 bytes leaves both empty.
  explicit Dbf(const std::string& bytes) {
    if (bytes.size() < 32) return;
    auto u16 = [&](size_t o) { return size_t(uint8_t(bytes[o])) | size_t(uint8_t(bytes[o + 1])) << 8; };
    size_t count = size_t(uint8_t(bytes[4])) | size_t(uint8_t(bytes[5])) << 8 | size_t(uint8_t(bytes[6])) << 16;
    size_t headerLen = u16(8), recLen = u16(10);
    size_t at = 1;
    for (size_t d = 32; d + 32 <= headerLen && bytes[d] != '\r'; d += 32) {
      std::string name(bytes.data() + d, strnlen(bytes.data() + d, 11));
      size_t len = uint8_t(bytes[d + 16]);
      fields[name] = Field{bytes[d + 11], at, len};
      at += len;
    }
    for (size_t r = 0; r < count && headerLen + (r + 1) * recLen <= bytes.size(); ++r)
      records.push_back(bytes.substr(headerLen + r * recLen, recLen));
  }
  bool deleted(size_t r) const { return records[r][0] == '*'; }
  std::string text(size_t r, const std::string& f) const {
    const Field& fd = fields.at(f);
    return records[r].substr(fd.offset, fd.length);
  }
  double number(size_t r, const std::string& f) const { return std::atof(text(r, f).c_str()); }
};

struct Expected {
  const char* tag;
  std::vector<const char*> sum;  // numeric fields added up, or one text field
  bool text;
  bool filtered;
};

// Builds each tag's expected entries from the rows, with the key from the named fields and a
// 1-based record number, leaving out deleted rows only for filtered tags. It compares them,
// sorted, with both walks of the tag, then seeks every tenth key.
void expectTagOrder(const std::string& table, const std::vector<Expected>& cases, size_t expectedCount) {
  MemoryFile f(readFile(kFixtures + table + ".cdx"));
  ASSERT_GT(f.size(), 0u) << "fixture missing";
  Dbf dbf(readFile(kFixtures + table + ".dbf"));
  std::string err;
  auto ix = CdxIndex::open(f, err);
  ASSERT_TRUE(ix) << err;
  ASSERT_EQ(ix->tagCount(), cases.size());
  std::string report;
  EXPECT_TRUE(ix->check(report)) << report;
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.tag);
    int t = ix->findTag(c.tag);
    ASSERT_GE(t, 0);
    const c4::CdxTagDef& def = ix->tag(size_t(t));
    EXPECT_EQ(def.numeric, !c.text);  // guessed from the keys
    EXPECT_EQ(CdxIndex::isNotDeletedFilter(def.filter), c.filtered) << def.filter;
    std::vector<Entry> want;
    for (size_t r = 0; r < dbf.records.size(); ++r) {
      if (c.filtered && dbf.deleted(r)) continue;
      std::string key;
      if (c.text) {
        key = charKey(dbf.text(r, c.sum[0]), def.keyLength);
      } else {
        double v = 0;
        for (const char* field : c.sum) v += dbf.number(r, field);
        key = numKey(v);
      }
      // Record numbers are 1-based: row 0 of the table is record 1.
      want.emplace_back(key, uint32_t(r + 1));
    }
    // Sorting the pairs orders equal keys by record number, which is the order the tag walk must
    // give.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want.size(), expectedCount);
    EXPECT_EQ(walk(*ix, size_t(t)), want);
    EXPECT_EQ(walk(*ix, size_t(t), true), want);
    // Seek each tenth key.
    for (size_t i = 0; i < want.size(); i += 10) {
      c4::CdxPosition p;
      ASSERT_TRUE(ix->seek(size_t(t), want[i].first, p));
      EXPECT_EQ(p.key, want[i].first);
    }
  }
}

TEST(CdxForeign, MovieIndexTagsReadInTableOrder) {
  expectTagOrder("index",
                 {{"ID", {"ID"}, false, true},
                  {"ID_INDEX", {"ID", "INDEX"}, false, false},
                  {"PARENTID", {"PARENTID"}, false, true},
                  {"PID_INDEX", {"PARENTID", "INDEX"}, false, true},
                  {"TYPE_NDX", {"TYPE", "INDEX"}, false, true},
                  {"CLIPTYPE", {"CLIPTYPE"}, false, true}},
                 21);
}

TEST(CdxForeign, UsersTagsHoldTheRowsNotDeleted) {
  expectTagOrder("Users",
                 {{"ID", {"ID"}, false, true},
                  {"EMPID", {"EMPID"}, false, true},
                  {"USERNAME", {"USERNAME"}, true, true},
                  {"STATUS", {"STATUS"}, false, true}},
                 429);
}

// Changes a foreign file with insert and remove, then checks the tree and reopens a copy of the
// bytes, so the final comparison reads from the file itself.
TEST(CdxForeign, KeepsWorkingAfterOurChanges) {
  MemoryFile f(readFile(kFixtures + "Users.cdx"));
  std::string err;
  auto ix = CdxIndex::open(f, err);
  ASSERT_TRUE(ix) << err;
  const std::string untouched = f.data;
  // Looked up in lower case here and in upper case on reopen, so findTag must match either
  // spelling.
  size_t user = size_t(ix->findTag("username"));
  auto before = walk(*ix, user);
  EXPECT_EQ(f.data, untouched);  // reading never writes
  // Put the deleted rows back, take some others out.
  for (uint32_t id = 7; id <= 500; id += 7) {
    char name[16];
    // Ids run 7, 14 … 497, which is 71 of them; id 7 gives (259 + 1) % 1000 = 260, so its key is
    // user0260.
    snprintf(name, sizeof name, "user%04u", (id * 37 + 1) % 1000);
    ASSERT_TRUE(ix->insert(user, charKey(name, 20), id)) << ix->lastError();
    before.emplace_back(charKey(name, 20), id);
  }
  // Removes before[0], before[3] … before[297], all among the 429 entries first walked.
  for (size_t i = 0; i < 100; ++i) ASSERT_TRUE(ix->remove(user, before[i * 3].first, before[i * 3].second));
  std::vector<Entry> want;
  // Keeps exactly what the removals left: everything from index 300 on, and below 300 every index
  // that is not a multiple of 3.
  for (size_t i = 0; i < before.size(); ++i)
    if (i >= 300 || i % 3 != 0) want.push_back(before[i]);
  std::sort(want.begin(), want.end());
  std::string report;
  EXPECT_TRUE(ix->check(report)) << report;
  EXPECT_EQ(walk(*ix, user), want);
  MemoryFile copy(f.data);
  auto again = CdxIndex::open(copy, err);
  ASSERT_TRUE(again) << err;
  EXPECT_EQ(walk(*again, size_t(again->findTag("USERNAME"))), want);
}

}  // namespace

namespace {

// A root leaf packed tighter than we would pack it: 3-bit duplicate and
// trailing counts, 2-byte entries for record numbers above 255.
TEST(CdxForeign, ADenseLeafOfAnotherWriterSplitsWhenRewritten) {
  MemoryFile f;
  std::string err;
  auto made = CdxIndex::create(f, {c4::CdxTagDef{"K", "K", "", 10, false}}, err);
  ASSERT_TRUE(made) << err;
  made.reset();
  // The first tag's header starts at 1024 and its first two bytes give the root page, which is
  // then replaced wholesale by the hand-built leaf.
  const uint32_t rootAt = uint32_t(uint8_t(f.data[1024])) | uint32_t(uint8_t(f.data[1025])) << 8;
  std::string page(512, '\0');
  const int n = 240;
  // Attribute 3, count 240 in byte 2, and 0xFF bytes across the two sibling fields at 4 and 8.
  page[0] = 3;
  page[2] = char(n);
  for (int i = 4; i < 12; ++i) page[i] = char(0xFF);
  page[14] = char(0xFF), page[15] = 0x03;  // record mask: 10 bits
  // Duplicate and trailing masks are 3 bits each. The widths at 20 to 23 are 10 record bits, 3 and
  // 3, in 2-byte entries, which fill 16 bits exactly.
  page[18] = 7, page[19] = 7;
  page[20] = 10, page[21] = 3, page[22] = 3, page[23] = 2;
  for (int i = 0; i < n; ++i) {
    // Record 600 + i fits in 10 bits, at most 839. Only the first entry stores key bytes; each
    // later one shares all 7 of them, and every entry drops 3 trailing blanks.
    uint32_t v = uint32_t(600 + i) | (uint32_t(i ? 7 : 0) << 10) | (3u << 13);
    page[24 + 2 * i] = char(v), page[25 + 2 * i] = char(v >> 8);
  }
  std::memcpy(page.data() + 512 - 7, "AAAAAAA", 7);
  // Free space is 512 − 24 − 480 − 7 = 1 byte.
  page[12] = char(512 - 24 - 2 * n - 7);
  f.data.replace(rootAt, 512, page);

  auto ix = CdxIndex::open(f, err);
  ASSERT_TRUE(ix) << err;
  std::vector<Entry> want;
  for (int i = 0; i < n; ++i) want.emplace_back("AAAAAAA   ", 600 + i);
  EXPECT_EQ(walk(*ix, 0), want);
  std::string report;
  EXPECT_TRUE(ix->check(report)) << report;
  // Our own packing needs 3-byte entries here: the page must split.
  ASSERT_TRUE(ix->insert(0, "AAAAAAA   ", 5000)) << ix->lastError();
  // Record 5000 needs 13 bits, more than this page's 10. Record 700 is entry 100 (600 + 100),
  // hence the erase; 5000 sorts last among the equal keys.
  ASSERT_TRUE(ix->remove(0, "AAAAAAA   ", 700)) << ix->lastError();
  want.erase(want.begin() + 100);
  want.emplace_back("AAAAAAA   ", 5000);
  EXPECT_EQ(walk(*ix, 0), want);
  EXPECT_TRUE(ix->check(report)) << report;
}

}  // namespace
