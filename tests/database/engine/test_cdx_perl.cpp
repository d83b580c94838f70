// What we write reads in the same order with an independent reader: Perl's
// XBase (Debian libdbd-xbase-perl), run on a table and index written here.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "test_cdx_support.h"

using namespace cdxtest;
using c4::CdxIndex;

namespace {

// The Perl script is called as: script, an optional --from option, the table, the index, the tag,
// then ID. Its output must match idLines(): one ID value per line, in the order the tag gives.
const std::string kScript = std::string(KESTREL_SOURCE_DIR) + "/tests/database/engine/cdx_peers/dump_cdx.pl";

struct Row {
  int id;
  int num;
  std::string name;
};

// A minimal FoxPro table without memo: ID N(8), NUM N(8), NAME C(24).
std::string dbfBytes(const std::vector<Row>& rows) {
  struct F {
    const char* name;
    char type;
    uint8_t len;
  };
  const F fields[] = {{"ID", 'N', 8}, {"NUM", 'N', 8}, {"NAME", 'C', 24}};
  // The header is 32 bytes, plus 32 bytes for each of the three field descriptors, plus one
  // terminator byte: 129. A record is one deletion-mark byte plus 8 + 8 + 24, which is 41.
  const size_t headerLen = 32 + 32 * 3 + 1, recLen = 1 + 8 + 8 + 24;
  std::string h(headerLen, '\0');
  h[0] = 0x03;
  h[1] = 126, h[2] = 12, h[3] = 15;
  // The record count is stored little-endian in bytes 4..7.
  for (int i = 0; i < 4; ++i) h[4 + i] = char(rows.size() >> (8 * i));
  h[8] = char(headerLen), h[9] = char(headerLen >> 8);
  h[10] = char(recLen), h[11] = char(recLen >> 8);
  h[28] = 0x01;  // has a structural index
  for (int f = 0; f < 3; ++f) {
    // Each descriptor follows the 32-byte header. It holds the name at offset 0, the type at 11
    // and the length at 16. The string starts zero-filled, so names end up NUL-padded.
    char* d = h.data() + 32 + 32 * f;
    std::memcpy(d, fields[f].name, strlen(fields[f].name));
    d[11] = fields[f].type;
    d[16] = char(fields[f].len);
  }
  h[headerLen - 1] = '\r';
  for (const Row& r : rows) {
    char buf[64];
    // The leading blank is the "not deleted" mark. For example, id 3, num -42 and "Learner 5"
    // become " ", then "       3", then "     -42", then the name left-aligned in 24. Only recLen
    // bytes are appended.
    snprintf(buf, sizeof buf, " %8d%8d%-24s", r.id, r.num, r.name.c_str());
    h.append(buf, recLen);
  }
  h += '\x1a';
  return h;
}

// Returns everything the command writes to stdout. If popen fails, the result is an empty string.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class CdxPerl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe prints "1" only when the XBase module loads, and its stderr is dropped, so a
    // missing module skips the test instead of failing it.
    if (access("/usr/bin/perl", X_OK) != 0 || run("/usr/bin/perl -MXBase -e 'print 1' 2>/dev/null") != "1")
      GTEST_SKIP() << "Perl's XBase is not installed (libdbd-xbase-perl)";
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/cdx_perl_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    // dir stays empty when SetUp skipped before creating it.
    if (!dir.empty()) run("rm -rf '" + dir + "'");
  }
  std::string dump(const std::string& tag, const std::string& from = "") {
    // A start key such as -5000 becomes '--from=-5000'. Merging stderr into the output makes
    // script errors show up in the failed comparison.
    std::string opt = from.empty() ? "" : "'--from=" + from + "' ";
    return run("/usr/bin/perl '" + kScript + "' " + opt + "'" + dir + "/t.dbf' '" + dir + "/t.cdx' " + tag +
               " ID 2>&1");
  }
  std::string dir;
};

// Maps each entry's record number (1-based) to that row's ID, starting at position `from`.
std::string idLines(const std::vector<Entry>& entries, const std::vector<Row>& rows, size_t from = 0) {
  std::string s;
  for (size_t i = from; i < entries.size(); ++i) s += std::to_string(rows[entries[i].second - 1].id) + "\n";
  return s;
}

TEST_F(CdxPerl, ReadsOurTreesInOurOrder) {
  // Enough rows for interior levels; names repeat, numbers go negative.
  std::vector<Row> rows;
  std::mt19937 rng(99);
  for (int i = 1; i <= 6000; ++i) {
    std::string name = "Learner " + std::to_string(rng() % 700);
    if (i % 5 == 0) name = "\xC9l\xE8ve " + std::to_string(i % 13);  // Windows-1252 letters
    // IDs are i*3, so the script's output cannot be confused with record numbers. num falls in
    // -10000..10000.
    rows.push_back(Row{i * 3, int(rng() % 20001) - 10000, name});
  }
  MemoryFile f;
  std::string err;
  auto ix = CdxIndex::create(f,
                             {c4::CdxTagDef{"NAME", "NAME", ".NOT. DELETED()", 24, false},
                              c4::CdxTagDef{"NUM", "NUM", ".NOT. DELETED()", 8, true},
                              c4::CdxTagDef{"ID", "ID", "", 8, true}},
                             err);
  ASSERT_TRUE(ix) << err;
  // NAME and NUM through single inserts in random order, with a round of
  // removals and re-inserts; ID through a bulk rebuild.
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  auto nameKey = [&](uint32_t r) { return charKey(rows[r - 1].name, 24); };
  auto numKeyOf = [&](uint32_t r) { return numKey(rows[r - 1].num); };
  // If the first insert fails, && skips the second one. The assertion fails either way.
  for (uint32_t r : order) ASSERT_TRUE(ix->insert(0, nameKey(r), r) && ix->insert(1, numKeyOf(r), r));
  for (size_t i = 0; i < order.size(); i += 3) ASSERT_TRUE(ix->remove(0, nameKey(order[i]), order[i]));
  // Re-inserting every third removed entry leaves NAME holding all 6000 rows again.
  for (size_t i = 0; i < order.size(); i += 3) ASSERT_TRUE(ix->insert(0, nameKey(order[i]), order[i]));
  // A run of removals empties whole leaves: freed pages, shorter chains.
  size_t removed = 0;
  // Takes out every row with a num between -3000 and 4000 from NUM only. removed counts them for
  // the size check below.
  for (uint32_t r = 1; r <= rows.size(); ++r)
    if (rows[r - 1].num > -3000 && rows[r - 1].num < 4000) {
      ASSERT_TRUE(ix->remove(1, numKeyOf(r), r));
      ++removed;
    }
  std::vector<Entry> ids;
  // Keys go to the rebuild in record order, not sorted.
  for (uint32_t r = 1; r <= rows.size(); ++r) ids.emplace_back(numKey(rows[r - 1].id), r);
  ASSERT_TRUE(ix->rebuild(2, ids));
  std::string report;
  // Checking before writing makes a broken tree fail here, not as an unexplained mismatch with
  // Perl.
  ASSERT_TRUE(ix->check(report)) << report;
  writeFile(dir + "/t.dbf", dbfBytes(rows));
  writeFile(dir + "/t.cdx", f.data);

  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(ix->tag(t).name);
    auto entries = walk(*ix, t);
    // Only NUM lacks entries; NAME and ID hold every row.
    ASSERT_EQ(entries.size(), rows.size() - (t == 1 ? removed : 0));
    EXPECT_EQ(dump(ix->tag(t).name), idLines(entries, rows));
  }
  // Perl's own descent from the root finds what our seek finds.
  c4::CdxPosition p;
  ASSERT_TRUE(ix->seek(1, numKey(-5000), p));
  auto nums = walk(*ix, 1);
  // at is the walk position of the entry the seek found, so Perl's listing from -5000 must equal
  // our tail from there.
  size_t at = size_t(std::find(nums.begin(), nums.end(), Entry{p.key, p.recno}) - nums.begin());
  EXPECT_EQ(dump("NUM", "-5000"), idLines(nums, rows, at));
}

// Record numbers past 2^16 widen the packed leaf entries; few distinct names
// give long runs of equal keys across leaves, churned by removals.
TEST_F(CdxPerl, ReadsWideEntriesAfterChurn) {
  std::vector<Row> rows;
  // 140000 rows push record numbers past 65535. Names take six values, N0..N5, and num takes
  // -25..24.
  for (int i = 1; i <= 140000; ++i) rows.push_back(Row{i, i % 50 - 25, "N" + std::to_string(i % 6)});
  MemoryFile f;
  std::string err;
  auto ix = CdxIndex::create(f,
                             {c4::CdxTagDef{"NAME", "NAME", ".NOT. DELETED()", 24, false},
                              c4::CdxTagDef{"NUM", "NUM", "", 8, true}},
                             err);
  ASSERT_TRUE(ix) << err;
  std::mt19937 rng(7);
  std::vector<uint32_t> picked;
  for (int i = 0; i < 1500; ++i) picked.push_back(1 + rng() % 140000);
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  // Duplicates were dropped after sorting, so reshuffling restores a random insert order.
  std::shuffle(picked.begin(), picked.end(), rng);
  auto nameKey = [&](uint32_t r) { return charKey(rows[r - 1].name, 24); };
  for (uint32_t r : picked) ASSERT_TRUE(ix->insert(0, nameKey(r), r) && ix->insert(1, numKey(rows[r - 1].num), r));
  for (size_t i = 0; i < picked.size(); i += 2) {
    ASSERT_TRUE(ix->remove(0, nameKey(picked[i]), picked[i]));
    ASSERT_TRUE(ix->remove(1, numKey(rows[picked[i] - 1].num), picked[i]));
  }
  // Positions that are multiples of 4 were removed above, so they go back into NAME while staying
  // out of NUM.
  for (size_t i = 0; i < picked.size(); i += 4) ASSERT_TRUE(ix->insert(0, nameKey(picked[i]), picked[i]));
  std::string report;
  ASSERT_TRUE(ix->check(report)) << report;
  // The table holds all 140000 rows, so every record number in the index exists in it.
  writeFile(dir + "/t.dbf", dbfBytes(rows));
  writeFile(dir + "/t.cdx", f.data);
  for (size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(ix->tag(t).name);
    EXPECT_EQ(dump(ix->tag(t).name), idLines(walk(*ix, t), rows));
  }
}

}  // namespace
