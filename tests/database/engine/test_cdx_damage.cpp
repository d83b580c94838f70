// Damaged index files: refused at open, or failing the call that meets the
// damage with an error; never a crash, a hang or a read out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "test_cdx_support.h"

using namespace cdxtest;
using c4::CdxIndex;

namespace {

uint32_t le32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
         uint32_t(uint8_t(d[at + 3])) << 24;
}
uint32_t be32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint32_t(uint8_t(d[at + 3]));
}
void setLe32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (8 * i));
}
void setBe32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (24 - 8 * i));
}
void setLe16(std::string& d, size_t at, uint16_t v) {
  d[at] = char(v);
  d[at + 1] = char(v >> 8);
}

constexpr uint32_t kTagHeader = 1024;  // create() puts the first tag's header here
constexpr size_t kKey = 20;

// A valid index whose first tag (NAME, 20-byte keys) has interior pages.
std::string sample() {
  MemoryFile f;
  std::string err;
  auto ix = CdxIndex::create(f,
                             {c4::CdxTagDef{"NAME", "NAME", ".NOT. DELETED()", kKey, false},
                              c4::CdxTagDef{"ID", "ID", ".NOT. DELETED()", 8, true}},
                             err);
  std::vector<Entry> e;
  for (uint32_t r = 1; r <= 3000; ++r) e.emplace_back(charKey("Name " + std::to_string(r * 7 % 3001), kKey), r);
  ix->rebuild(0, e);
  for (uint32_t r = 1; r <= 50; ++r) ix->insert(1, numKey(r), r);
  return f.data;
}

uint32_t root(const std::string& d) { return le32(d, kTagHeader); }
// Child pointer of entry i of an interior page of the NAME tag.
size_t childAt(uint32_t page, size_t i) { return page + 12 + i * (kKey + 8) + kKey + 4; }
uint32_t firstLeaf(const std::string& d) {
  uint32_t p = root(d);
  while (!(uint8_t(d[p]) & 2)) p = be32(d, childAt(p, 0));
  return p;
}

struct DamageCase {
  const char* name;
  bool refusedAtOpen;
  std::function<void(std::string&)> damage;
};

TEST(CdxDamage, FailsCleanly) {
  const std::string good = sample();
  {
    MemoryFile f(good);
    std::string err;
    auto ix = CdxIndex::open(f, err);
    ASSERT_TRUE(ix) << err;
    std::string report;
    ASSERT_TRUE(ix->check(report)) << report;
    ASSERT_FALSE(uint8_t(good[root(good)]) & 2) << "the sample needs interior pages";
  }
  const std::vector<DamageCase> cases = {
      {"TruncatedFile", true, [](std::string& d) { d.resize(1000); }},
      {"EmptyFile", true, [](std::string& d) { d.clear(); }},
      {"DirectoryRootPastTheEnd", true, [](std::string& d) { setLe32(d, 0, uint32_t(d.size() + 512)); }},
      {"DirectoryRootUnaligned", true, [](std::string& d) { setLe32(d, 0, le32(d, 0) + 3); }},
      {"TagHeaderPastTheEnd", true,
       [](std::string& d) {
         // The directory's one leaf: entry record numbers are header offsets.
         uint32_t dir = le32(d, 0);
         d[dir + 24] = char(0xFF), d[dir + 25] = char(0xFF);  // 16-bit record fields
       }},
      {"KeyLengthZero", true, [](std::string& d) { setLe16(d, kTagHeader + 12, 0); }},
      {"KeyLengthTooLong", true, [](std::string& d) { setLe16(d, kTagHeader + 12, 600); }},
      {"NotCompact", true, [](std::string& d) { d[kTagHeader + 14] = 0x08; }},
      {"TagRootPastTheEnd", true, [](std::string& d) { setLe32(d, kTagHeader, 0x7FFFFE00); }},
      {"TagRootIsNotARoot", true, [](std::string& d) { d[root(d)] = 0; }},
      {"RootKeyCountTooBig", true, [](std::string& d) { setLe16(d, root(d) + 2, 400); }},
      {"LeafKeyCountTooBig", false, [](std::string& d) { setLe16(d, firstLeaf(d) + 2, 0xFFFF); }},
      {"LeafKeysOverlapEntries", false, [](std::string& d) { setLe16(d, firstLeaf(d) + 2, 150); }},
      {"LeafBadBitWidths", false, [](std::string& d) { d[firstLeaf(d) + 20] = 60; }},
      {"LeafFieldsFillAllSixtyFourBits", false,
       [](std::string& d) {
         uint32_t l = firstLeaf(d);
         setLe16(d, l + 2, 2);
         d[l + 20] = 32, d[l + 21] = 32, d[l + 22] = 0, d[l + 23] = 8;
       }},
      {"LeafZeroEntryBytes", false, [](std::string& d) { d[firstLeaf(d) + 23] = 0; }},
      {"LeafFirstEntryDuplicates", false,
       [](std::string& d) { d[firstLeaf(d) + 18] = char(0xFF), d[firstLeaf(d) + 26] = char(0xFF); }},
      {"EmptyInteriorBelowTheRoot", false,
       [](std::string& d) {
         uint32_t c = be32(d, childAt(root(d), 0));
         ASSERT_FALSE(uint8_t(d[c]) & 2) << "the sample needs three levels";
         setLe16(d, c + 2, 0);
       }},
      {"UnknownAttributes", false, [](std::string& d) { d[firstLeaf(d)] = 9; }},
      {"ChildPastTheEnd", false, [](std::string& d) { setBe32(d, childAt(root(d), 1), 0x10000000); }},
      {"ChildUnaligned", false, [](std::string& d) { setBe32(d, childAt(root(d), 1), 4097); }},
      {"ChildIsTheRoot", false, [](std::string& d) { setBe32(d, childAt(root(d), 0), root(d)); }},
      {"ChildIsATagHeader", false, [](std::string& d) { setBe32(d, childAt(root(d), 0), kTagHeader); }},
      {"SiblingLoopToItself", false,
       [](std::string& d) {
         uint32_t l = firstLeaf(d);
         setLe32(d, l + 8, l);
       }},
      {"SiblingLoopBackwards", false,
       [](std::string& d) {
         uint32_t l = firstLeaf(d), second = le32(d, l + 8), third = le32(d, second + 8);
         setLe32(d, third + 8, l);
         setLe32(d, l + 4, third);
       }},
      {"SiblingPastTheEnd", false, [](std::string& d) { setLe32(d, firstLeaf(d) + 8, 0x7FFFFE00); }},
      {"SiblingToAnotherTag", false,
       [](std::string& d) { setLe32(d, firstLeaf(d) + 8, le32(d, kTagHeader + 1024)); }},
  };
  std::vector<std::string> keys;
  for (uint32_t r = 1; r <= 3000; ++r) keys.push_back(charKey("Name " + std::to_string(r * 7 % 3001), kKey));
  std::sort(keys.begin(), keys.end());
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    MemoryFile f(bytes);
    std::string err;
    auto ix = CdxIndex::open(f, err);
    EXPECT_EQ(f.data, bytes) << "open() wrote";
    if (c.refusedAtOpen) {
      EXPECT_FALSE(ix);
      EXPECT_FALSE(err.empty());
      continue;
    }
    ASSERT_TRUE(ix) << err;
    std::string report;
    EXPECT_FALSE(ix->check(report));
    EXPECT_FALSE(report.empty());
    if (std::string(c.name).rfind("Sibling", 0) != 0) {
      // Under a budget far smaller than the index, seeks search leaves in
      // their stored form; one that meets the damage fails with it
      // reported (a seek never follows the sibling chain past a leaf that
      // holds its key). The first leaf comes last, once enough leaves are
      // known for the stored search.
      MemoryFile copy(bytes);
      c4::CacheBudget small(4096);
      auto stored = CdxIndex::open(copy, err, &small);
      ASSERT_TRUE(stored) << err;
      size_t t = size_t(stored->findTag("NAME"));
      bool damaged = false;
      for (size_t i = keys.size(); i-- > 0 && !damaged;) {
        c4::CdxPosition p;
        if (!stored->seek(t, keys[i], p)) damaged = stored->status() == c4::CdxStatus::Damaged;
      }
      EXPECT_TRUE(damaged);
    }
    // Walking the damaged tag one way or the other meets the damage.
    size_t t = size_t(ix->findTag("NAME"));
    c4::CdxPosition p;
    bool failed = false;
    for (int dir = 0; dir < 2 && !failed; ++dir) {
      size_t steps = 0;
      bool ok = dir ? ix->last(t, p) : ix->first(t, p);
      while (ok && ++steps < 10000) ok = dir ? ix->prev(t, p) : ix->next(t, p);
      if (steps != 3000) failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(ix->lastError().empty());
    // Asked again after damage: the same report every time, never the end of the tag.
    const std::string first = ix->lastError();
    for (int again = 0; again < 2; ++again) {
      bool met = false;
      for (int dir = 0; dir < 2 && !met; ++dir) {
        bool ok = dir ? ix->last(t, p) : ix->first(t, p);
        while (ok) ok = dir ? ix->prev(t, p) : ix->next(t, p);
        met = ix->status() == c4::CdxStatus::Damaged;
      }
      EXPECT_TRUE(met);
      EXPECT_EQ(ix->lastError(), first);
    }
    // The other tag is untouched and a rebuild repairs the damaged one.
    EXPECT_EQ(walk(*ix, size_t(ix->findTag("ID"))).size(), 50u);
    std::vector<Entry> e{{charKey("again", kKey), 1}};
    EXPECT_TRUE(ix->rebuild(t, e)) << ix->lastError();
    EXPECT_EQ(walk(*ix, t), e);
    EXPECT_TRUE(ix->check(report)) << report;  // the damaged pages were reclaimed
  }
}

TEST(CdxDamage, AFreeListPointingIntoATreeIsNotUsed) {
  std::string bytes = sample();
  setLe32(bytes, 4, root(bytes));  // the file header's free list
  MemoryFile f(bytes);
  std::string err;
  auto ix = CdxIndex::open(f, err);
  ASSERT_TRUE(ix) << err;
  std::string report;
  EXPECT_FALSE(ix->check(report));
  EXPECT_NE(report.find("free list"), std::string::npos) << report;
  for (uint32_t r = 51; r <= 3000; ++r) ASSERT_TRUE(ix->insert(1, numKey(r), r));
  EXPECT_EQ(walk(*ix, 0).size(), 3000u);  // the NAME tree was not overwritten
  EXPECT_EQ(walk(*ix, 1).size(), 3000u);
}

// Another engine keeps its free list in a form of its own: the check judges
// it as that engine wrote it (pages no tag uses, the head among them), and
// our first change takes those pages over, so the file does not grow.
TEST(CdxDamage, AnotherEnginesFreeListIsAcceptedAndItsPagesReused) {
  std::string bytes = sample();
  uint32_t head = uint32_t(bytes.size());
  bytes.append(20 * 512, '\0');
  for (int p = 0; p < 20; ++p) setLe32(bytes, head + 512 * p, p + 1 < 20 ? head + 512 * (p + 1) : 0);
  setLe32(bytes, 4, head);
  MemoryFile f(bytes);
  std::string err;
  auto ix = CdxIndex::open(f, err);
  ASSERT_TRUE(ix) << err;
  std::string report;
  EXPECT_TRUE(ix->check(report)) << report;
  for (uint32_t r = 51; r <= 300; ++r) ASSERT_TRUE(ix->insert(1, numKey(r), r));
  EXPECT_EQ(f.data.size(), bytes.size());
  EXPECT_TRUE(ix->check(report)) << report;
  EXPECT_EQ(walk(*ix, 1).size(), 300u);
  // A head outside the file is still damage.
  setLe32(bytes, 4, uint32_t(bytes.size() + 4096));
  MemoryFile g(bytes);
  ix = CdxIndex::open(g, err);
  ASSERT_TRUE(ix) << err;
  EXPECT_FALSE(ix->check(report));
}

TEST(CdxDamage, RandomByteDamageNeverCrashes) {
  // Fixtures of both writers, each damaged in many random ways.
  std::vector<std::string> seeds{sample(), readFile(KESTREL_FIXTURES_DIR "/foreign-xbase/index.cdx")};
  std::mt19937 rng(2024);
  int refused = 0, opened = 0;
  for (const std::string& seed : seeds) {
    if (seed.empty()) continue;
    for (int round = 0; round < 300; ++round) {
      std::string bytes = seed;
      int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = char(rng());
      (exerciseIndex(bytes) ? opened : refused)++;
    }
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
