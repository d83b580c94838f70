// The compound index as a B-tree: random changes against a model, page
// reuse, bulk rebuild, navigation around removed entries, seek cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "test_cdx_support.h"

using namespace cdxtest;
using c4::CdxIndex;
using c4::CdxPosition;
using c4::CdxTagDef;

namespace {

std::vector<CdxTagDef> twoTags() {
  return {CdxTagDef{"NAME", "NAME", ".NOT. DELETED()", 40, false},
          CdxTagDef{"ID", "ID", ".NOT. DELETED()", 8, true}};
}

std::unique_ptr<CdxIndex> make(MemoryFile& f, const std::vector<CdxTagDef>& tags) {
  std::string err;
  auto ix = CdxIndex::create(f, tags, err);
  EXPECT_TRUE(ix) << err;
  return ix;
}

void expectClean(CdxIndex& ix) {
  std::string report;
  EXPECT_TRUE(ix.check(report)) << report;
}

struct RandomCase {
  const char* name;
  size_t tag;          // 0: text keys, 1: numeric keys
  int distinctKeys;    // few distinct keys: long runs of equal keys
  uint32_t maxRecno;
  uint16_t keyLength = 40;  // of the text tag
  bool rawBytes = false;    // text keys of any bytes (NUL, blanks inside), little shared prefix
  unsigned seed = 0;
  // A cache budget far smaller than the index: seeks and removals then work
  // on leaves in their stored form (0: the index's own budget).
  size_t budgetBytes = 0;
};

class CdxRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(CdxRandom, MatchesAModelThroughInsertsAndRemoves) {
  const RandomCase& c = GetParam();
  MemoryFile f;
  std::vector<CdxTagDef> tags = twoTags();
  tags[0].keyLength = c.keyLength;
  c4::CacheBudget small(c.budgetBytes);
  auto ix = make(f, tags);
  ASSERT_TRUE(ix);
  auto budget = [&](CdxIndex& i) {
    if (c.budgetBytes) i.useBudget(&small);
  };
  budget(*ix);
  std::mt19937 rng(1234 + unsigned(c.tag) * 7 + unsigned(c.distinctKeys) + c.seed * 101);
  auto keyOf = [&](int k) {
    if (c.tag == 1) return numKey(k - c.distinctKeys / 2);  // negatives too
    if (!c.rawBytes) return charKey("Key " + std::to_string(k * 7919 % 100003), c.keyLength);
    // Bytes drawn from the key number: mostly full length, some with blanks
    // or NULs at the end or inside, sharing few leading bytes.
    std::mt19937 kr(unsigned(k) * 2654435761u);
    std::string key(c.keyLength, ' ');
    size_t used = kr() % 4 == 0 ? kr() % (c.keyLength + 1u) : c.keyLength;
    for (size_t i = 0; i < used; ++i) key[i] = "\0 Aa\xff\x01z"[kr() % 7];
    if (used) key[0] = char('A' + k % 3);
    return key;
  };
  std::set<Entry> model;
  for (int batch = 0; batch < 12; ++batch) {
    // Grow during the first half, shrink to nothing in the second.
    int insertShare = batch < 6 ? 75 : 20;
    for (int op = 0; op < 600; ++op) {
      if (int(rng() % 100) < insertShare || model.empty()) {
        Entry e{keyOf(int(rng() % unsigned(c.distinctKeys))), 1 + rng() % c.maxRecno};
        bool fresh = !model.count(e);
        EXPECT_EQ(ix->insert(c.tag, e.first, e.second), fresh);
        model.insert(e);
      } else if (rng() % 10 == 0) {
        EXPECT_FALSE(ix->remove(c.tag, keyOf(c.distinctKeys + 5), 1));
      } else {
        auto it = model.begin();
        std::advance(it, long(rng() % model.size()));
        ASSERT_TRUE(ix->remove(c.tag, it->first, it->second)) << ix->lastError();
        model.erase(it);
      }
    }
    if (batch == 3) {  // bulk-load over the old pages mid-way, then change on
      std::vector<Entry> all(model.begin(), model.end());
      std::shuffle(all.begin(), all.end(), rng);
      ASSERT_TRUE(ix->rebuild(c.tag, all)) << ix->lastError();
    }
    if (batch == 11)
      while (!model.empty()) {
        ASSERT_TRUE(ix->remove(c.tag, model.begin()->first, model.begin()->second));
        model.erase(model.begin());
      }
    std::vector<Entry> want(model.begin(), model.end());
    ASSERT_EQ(walk(*ix, c.tag), want) << "batch " << batch;
    ASSERT_EQ(walk(*ix, c.tag, true), want) << "batch " << batch;
    expectClean(*ix);
    // Seeks land on the model's lower bound, for keys of the tag's length
    // and for shorter and longer ones (which sort before and after the keys
    // they begin).
    for (int s = 0; s < 50; ++s) {
      std::string key = keyOf(int(rng() % unsigned(c.distinctKeys + 2)));
      for (const std::string& k : {key, key.substr(0, key.size() / 2), key + '\x01'}) {
        auto lb = model.lower_bound(Entry{k, 0});
        CdxPosition p;
        ASSERT_EQ(ix->seek(c.tag, k, p), lb != model.end()) << k.size();
        if (lb != model.end()) {
          EXPECT_EQ((Entry{p.key, p.recno}), *lb) << k.size();
        }
      }
    }
    // The bytes alone give the same index.
    MemoryFile copy(f.data);
    std::string err;
    auto again = CdxIndex::open(copy, err);
    ASSERT_TRUE(again) << err;
    int t = again->findTag(c.tag == 1 ? "id" : "Name");
    ASSERT_GE(t, 0);
    // open() tells numeric keys from text by the keys it finds; the engine
    // sets it for certain (an empty numeric tag gives nothing to go by).
    if (c.tag == 0 || !model.empty()) {
      EXPECT_EQ(again->tag(size_t(t)).numeric, c.tag == 1);
    }
    again->setNumeric(size_t(t), c.tag == 1);
    EXPECT_EQ(walk(*again, size_t(t)), want);
    // Every other batch goes on through a fresh handle: changes to pages
    // decoded from the file rather than built in memory.
    if (batch % 2) {
      ix = CdxIndex::open(f, err);
      ASSERT_TRUE(ix) << err;
      ix->setNumeric(1, true);
      budget(*ix);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CdxRandom,
                         ::testing::Values(RandomCase{"TextManyEqual", 0, 15, 100000},
                                           RandomCase{"TextSpread", 0, 3000, 5000},
                                           RandomCase{"NumericManyEqual", 1, 9, 2000000},
                                           RandomCase{"NumericSpread", 1, 5000, 300},
                                           RandomCase{"LongKeysManyEqual", 0, 12, 3000000, 120, true},
                                           RandomCase{"LongKeysSpread", 0, 4000, 70000, 120, true},
                                           RandomCase{"LongKeysSpreadSeed2", 0, 4000, 16000000, 120, true, 2},
                                           RandomCase{"ShortKeys", 0, 300, 1000, 3, true},
                                           RandomCase{"EightByteTextKeys", 0, 2000, 5000, 8, true, 5},
                                           RandomCase{"OddKeysSeed3", 0, 1500, 900, 77, true, 3},
                                           RandomCase{"NumericSeed4", 1, 40, 65000, 40, false, 4},
                                           RandomCase{"StoredTextManyEqual", 0, 15, 100000, 40, false, 0, 4096},
                                           RandomCase{"StoredTextSpread", 0, 3000, 5000, 40, false, 0, 4096},
                                           RandomCase{"StoredNumericManyEqual", 1, 9, 2000000, 40, false, 0, 4096},
                                           RandomCase{"StoredNumericSpread", 1, 5000, 300, 40, false, 0, 4096},
                                           RandomCase{"StoredLongRawKeys", 0, 4000, 70000, 120, true, 6, 4096},
                                           RandomCase{"StoredEightByteTextKeys", 0, 2000, 5000, 8, true, 5, 4096},
                                           RandomCase{"StoredOddKeys", 0, 1500, 900, 77, true, 3, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CdxTree, EmptiedPagesAreReusedAndTheRootShrinksBack) {
  MemoryFile f;
  auto ix = make(f, twoTags());
  ASSERT_TRUE(ix);
  const uint64_t empty = f.size();
  for (uint32_t r = 1; r <= 4000; ++r) ASSERT_TRUE(ix->insert(0, charKey("N" + std::to_string(r % 97), 40), r));
  const uint64_t full = f.size();
  EXPECT_GT(full, empty + 20 * 512);
  for (uint32_t r = 1; r <= 4000; ++r) ASSERT_TRUE(ix->remove(0, charKey("N" + std::to_string(r % 97), 40), r));
  expectClean(*ix);
  CdxPosition p;
  EXPECT_FALSE(ix->first(0, p));
  // Every page came back: filling the other tag as far needs no new page.
  for (uint32_t r = 1; r <= 4000; ++r) ASSERT_TRUE(ix->insert(1, numKey(r % 97), r));
  EXPECT_LE(f.size(), full);
  expectClean(*ix);
}

TEST(CdxTree, RebuildBulkLoadsAndReusesTheOldTree) {
  MemoryFile f;
  auto ix = make(f, twoTags());
  ASSERT_TRUE(ix);
  std::vector<Entry> entries;
  std::mt19937 rng(7);
  for (uint32_t r = 1; r <= 100000; ++r) entries.emplace_back(numKey(double(rng() % 50000)), r);
  const uint64_t writesBefore = f.writes;
  ASSERT_TRUE(ix->rebuild(1, entries)) << ix->lastError();
  // About one write per page (and one per allocation), not one per entry.
  EXPECT_LT(f.writes - writesBefore, 3 * f.size() / 512);
  expectClean(*ix);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(walk(*ix, 1), entries);

  // A cold seek reads one page per level.
  ix->dropCache();
  ix->resetPageReads();
  CdxPosition p;
  ASSERT_TRUE(ix->seek(1, numKey(25000), p));
  EXPECT_EQ(numValue(p.key), 25000);
  EXPECT_LE(ix->pageReads(), 4u);
  EXPECT_GE(ix->pageReads(), 3u);

  // A smaller rebuild (a pack) fits in the pages of the old tree.
  const uint64_t size = f.size();
  entries.resize(30000);
  ASSERT_TRUE(ix->rebuild(1, entries));
  EXPECT_EQ(f.size(), size);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(walk(*ix, 1), entries);
  expectClean(*ix);
  // Zap: empty, and the freed pages go to the other tag later.
  ASSERT_TRUE(ix->rebuild(1, {}));
  EXPECT_FALSE(ix->first(1, p));
  expectClean(*ix);
  for (uint32_t r = 1; r <= 20000; ++r) ASSERT_TRUE(ix->insert(0, charKey("x" + std::to_string(r), 40), r));
  EXPECT_EQ(f.size(), size);
  expectClean(*ix);
}

TEST(CdxTree, StepsFromAnEntryThatWasRemoved) {
  MemoryFile f;
  auto ix = make(f, twoTags());
  ASSERT_TRUE(ix);
  // Equal keys keep record order; enough entries for several leaves.
  for (uint32_t r = 1; r <= 600; ++r) ASSERT_TRUE(ix->insert(0, charKey(r <= 300 ? "SAME" : "ZED", 40), 601 - r));
  CdxPosition p;
  ASSERT_TRUE(ix->seek(0, charKey("SAME", 40), p));
  EXPECT_EQ(p.recno, 301u);
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(ix->next(0, p));
  EXPECT_EQ(p.recno, 451u);
  CdxPosition kept = p;
  ASSERT_TRUE(ix->remove(0, p.key, p.recno));
  CdxPosition fwd = kept, back = kept;
  ASSERT_TRUE(ix->next(0, fwd));
  EXPECT_EQ(fwd.recno, 452u);
  ASSERT_TRUE(ix->prev(0, back));
  EXPECT_EQ(back.recno, 450u);
  // Across the change of key, and off both ends.
  ASSERT_TRUE(ix->seek(0, charKey("SAME", 40), p));
  ASSERT_TRUE(ix->prev(0, p) == false);
  ASSERT_TRUE(ix->last(0, p));
  EXPECT_EQ(p.recno, 300u);
  EXPECT_FALSE(ix->next(0, p));
  ASSERT_TRUE(ix->seek(0, charKey("T", 40), p));
  EXPECT_EQ(p.key, charKey("ZED", 40));
  EXPECT_EQ(p.recno, 1u);
  EXPECT_FALSE(ix->seek(0, charKey("ZZ", 40), p));
  // A shorter key seeks as a prefix.
  ASSERT_TRUE(ix->seek(0, "ZE", p));
  EXPECT_EQ(p.recno, 1u);
}

TEST(CdxTree, RefusesBadEntriesAndBadDefinitions) {
  MemoryFile f;
  auto tags = twoTags();
  tags.push_back(CdxTagDef{"CODE", "CODE", "", 6, false, true});
  auto ix = make(f, tags);
  ASSERT_TRUE(ix);
  EXPECT_FALSE(ix->insert(0, "short", 1));
  EXPECT_FALSE(ix->insert(1, numKey(1), 0));
  EXPECT_FALSE(ix->insert(9, numKey(1), 1));
  EXPECT_FALSE(ix->lastError().empty());
  ASSERT_TRUE(ix->insert(1, numKey(1), 5));
  EXPECT_FALSE(ix->insert(1, numKey(1), 5));  // the same entry twice
  ASSERT_TRUE(ix->insert(2, "ABCDEF", 1));
  EXPECT_FALSE(ix->insert(2, "ABCDEF", 2));  // unique tag
  EXPECT_FALSE(ix->rebuild(2, {{"ABCDEF", 1}, {"ABCDEF", 2}}));
  expectClean(*ix);

  std::string err;
  MemoryFile g;
  for (auto bad : std::vector<std::vector<CdxTagDef>>{
           {CdxTagDef{"ELEVENCHARS", "X", "", 10, false}},
           {CdxTagDef{"A", "X", "", 10, false}, CdxTagDef{"a", "Y", "", 10, false}},
           {CdxTagDef{"A", "X", "", 0, false}},
           {CdxTagDef{"A", "X", "", 121, false}},
           {CdxTagDef{"A", "X", "", 10, true}},
       }) {
    err.clear();
    EXPECT_FALSE(CdxIndex::create(g, bad, err));
    EXPECT_FALSE(err.empty());
  }
}

TEST(CdxTree, KeepsDefinitionsAndReadsFilterSpellings) {
  MemoryFile f;
  auto tags = twoTags();
  tags.push_back(CdxTagDef{"PLAIN", "PARENTID + INDEX", "", 8, true});
  tags.push_back(CdxTagDef{"DOWN", "UPPER(NAME)", "", 12, false, true, true});
  auto ix = make(f, tags);
  ASSERT_TRUE(ix);
  std::string err;
  MemoryFile copy(f.data);
  auto again = CdxIndex::open(copy, err);
  ASSERT_TRUE(again) << err;
  ASSERT_EQ(again->tagCount(), tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(again->tag(i).unique, tags[i].unique);
    EXPECT_EQ(again->tag(i).descending, tags[i].descending);
    EXPECT_EQ(again->tag(i).name, tags[i].name);  // creation order is kept
    EXPECT_EQ(again->tag(i).expression, tags[i].expression);
    EXPECT_EQ(again->tag(i).filter, tags[i].filter);
    EXPECT_EQ(again->tag(i).keyLength, tags[i].keyLength);
  }
  EXPECT_EQ(again->findTag("plain"), 2);
  EXPECT_EQ(again->findTag("nope"), -1);
  for (const char* s : {".NOT. DELETED()", "! Deleted()", "!DELETED()", ".not.deleted()", "NOT DELETED()"})
    EXPECT_TRUE(CdxIndex::isNotDeletedFilter(s)) << s;
  for (const char* s : {"", "DELETED()", ".NOT. DELETED() .AND. X"}) EXPECT_FALSE(CdxIndex::isNotDeletedFilter(s)) << s;
}

}  // namespace

namespace {

TEST(CdxTree, ManyTagsSpreadTheDirectoryOverSeveralPages) {
  MemoryFile f;
  std::vector<CdxTagDef> tags;
  for (int i = 0; i < 120; ++i)
    tags.push_back(CdxTagDef{"TAG_" + std::to_string(119 - i), "F" + std::to_string(i), "", uint16_t(1 + i % 30), false});
  std::string err;
  auto ix = CdxIndex::create(f, tags, err);
  ASSERT_TRUE(ix) << err;
  for (size_t t = 0; t < tags.size(); t += 7) ASSERT_TRUE(ix->insert(t, std::string(tags[t].keyLength, 'k'), 1));
  MemoryFile copy(f.data);
  auto again = CdxIndex::open(copy, err);
  ASSERT_TRUE(again) << err;
  ASSERT_EQ(again->tagCount(), tags.size());
  std::string report;
  EXPECT_TRUE(again->check(report)) << report;
  for (size_t t = 0; t < tags.size(); ++t) {
    ASSERT_EQ(again->findTag(tags[t].name), int(t));
    EXPECT_EQ(again->tag(t).expression, tags[t].expression);
    EXPECT_EQ(walk(*again, t).size(), t % 7 == 0 ? 1u : 0u);
  }
}

}  // namespace
