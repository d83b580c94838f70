// The engine's operations through its C interface: create, append, read,
// write, positioning in record and tag order, seeks, deletion, pack, memo
// compression, zap, dates and numbers.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "EngineTestSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

const FieldInfo kFields[] = {
    {"ID", 'N', 9, 0, 0},       {"NAME", 'C', 20, 0, 0}, {"DATE", 'D', 8, 0, 0},
    {"AMOUNT", 'F', 10, 2, 0},  {"INDEX", 'N', 4, 0, 0}, {"NOTE", 'M', 10, 0, 0},
    {nullptr, 0, 0, 0, 0}};
const TagInfo kTags[] = {{"ID", "ID", ".NOT. DELETED()", 0, 0},
                         {"NAME", "NAME", ".NOT. DELETED()", 0, 0},
                         {"ID_INDEX", "ID + INDEX", "", 0, 0},
                         {"DATE", "DATE", "!DELETED()", 0, 0},
                         {nullptr, nullptr, nullptr, 0, 0}};

class Basic : public EngineCase {
 protected:
  TableHandle create() {
    TableHandle t = d4create(ctx, (dir + "people").c_str(), kFields, kTags);
    EXPECT_NE(t, nullptr) << code4errorText(ctx);
    return t;
  }
  void add(TableHandle t, int id, const char *name, int index = 0, const std::string &note = "") {
    ASSERT_EQ(d4appendBlank(t), 0);
    f4assignLong(d4field(t, "id"), id);
    f4assign(d4field(t, "Name"), name);
    f4assignLong(d4field(t, "INDEX"), index);
    if (!note.empty()) f4memoAssignN(d4field(t, "NOTE"), note.data(), uint32_t(note.size()));
  }
};

// Tables copied from other systems carry their memo and index files in any
// case; the one in the data file's case (or with the extension in capitals)
// is taken when several are there.
TEST_F(Basic, MemoAndIndexFilesAreFoundInAnyCase) {
  struct Case {
    const char *memo, *index;  // the names the files get
    const char *decoyIndex;    // another spelling beside them, an empty file ("" none)
  } cases[] = {{"people.FPT", "people.CDX", ""},
               {"PEOPLE.fpt", "People.Cdx", ""},
               {"people.fpt", "people.cdx", "PEOPLE.CDX"},
               {"PeOpLe.FpT", "people.CDX", "PEOPLE.cdx"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.memo) + " " + c.index);
    fs::remove_all(dir);
    fs::create_directories(dir);
    TableHandle t = create();
    add(t, 7, "seven", 0, "a note");
    ASSERT_EQ(d4close(t), 0);
    fs::rename(dir + "people.fpt", dir + c.memo);
    fs::rename(dir + "people.cdx", dir + c.index);
    if (*c.decoyIndex) writeFile(dir + c.decoyIndex, "");
    t = d4open(ctx, (dir + "people").c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    d4tagSelect(t, d4tag(t, "NAME"));
    ASSERT_EQ(d4seek(t, "seven"), 0);
    EXPECT_EQ(std::string(f4memoStr(d4field(t, "NOTE"))), "a note");
    d4close(t);
  }
}

TEST_F(Basic, CreateAppendReadBackAfterReopen) {
  TableHandle t = create();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d4top(t), r4eof);
  EXPECT_EQ(f4long(d4field(t, "ID")), 0);
  EXPECT_EQ(trimmed(f4str(d4field(t, "NAME"))), "");
  std::string binary("a\0b\xff\0", 5);
  add(t, 2, "bravo", 1, binary);
  f4assign(d4field(t, "DATE"), "19990307");
  f4assignDouble(d4field(t, "AMOUNT"), 12.345);
  // A row appended and not yet written is still the current row.
  EXPECT_EQ(f4long(d4field(t, "ID")), 2);
  EXPECT_EQ(f4memoLen(d4field(t, "NOTE")), 5u);
  add(t, 1, "alpha", 2);
  f4memoAssign(d4field(t, "NOTE"), "hello");
  add(t, 3, "charlie", 0);
  EXPECT_EQ(d4unlock(t), 0);
  EXPECT_EQ(d4close(t), 0);

  t = d4open(ctx, (dir + "PEOPLE.DBF").c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  EXPECT_EQ(d4recCountDo(t), 3);
  ASSERT_EQ(d4top(t), 0);
  FieldHandle name = d4field(t, "name"), amount = d4field(t, "AMOUNT"), note = d4field(t, "note");
  EXPECT_EQ(std::string(f4str(name)), "bravo" + std::string(15, ' '));
  EXPECT_EQ(std::string(f4str(amount)), "     12.35");  // the field's decimals, right-aligned
  EXPECT_EQ(std::string(f4str(d4field(t, "DATE"))), "19990307");
  ASSERT_EQ(f4memoLen(note), 5u);
  EXPECT_EQ(std::string(f4memoStr(note), 5), binary);
  EXPECT_EQ(f4memoStr(note)[5], '\0');
  char text[16] = {};
  date4format(f4str(d4field(t, "DATE")), text, "MM/DD/CCYY");
  EXPECT_STREQ(text, "03/07/1999");
  EXPECT_EQ(order(t, "ID", "NAME"), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  EXPECT_EQ(order(t, "name", "ID"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(order(t, nullptr, "ID"), (std::vector<std::string>{"2", "1", "3"}));
  // ID + INDEX is the numeric sum: 3, 3, 3 -> record order among equal keys.
  EXPECT_EQ(order(t, "ID_INDEX", "NAME"), (std::vector<std::string>{"bravo", "alpha", "charlie"}));
  // Blank dates sort first.
  EXPECT_EQ(order(t, "DATE", "NAME"), (std::vector<std::string>{"alpha", "charlie", "bravo"}));
  expectSound(t);
  d4close(t);
}

TEST_F(Basic, SeeksAndSkips) {
  TableHandle t = create();
  for (int i = 1; i <= 50; ++i) add(t, i * 2, ("n" + std::to_string(1000 + i * 2)).c_str());
  d4unlock(t);
  d4tagSelect(t, d4tag(t, "ID"));
  FieldHandle id = d4field(t, "ID");
  EXPECT_EQ(d4seekDouble(t, 40), 0);
  EXPECT_EQ(f4long(id), 40);
  EXPECT_EQ(d4skip(t, 1), 0);
  EXPECT_EQ(f4long(id), 42);
  EXPECT_EQ(d4skip(t, -2), 0);
  EXPECT_EQ(f4long(id), 38);
  // Not found: a defined place (the next key) and a non-zero result.
  EXPECT_EQ(d4seekDouble(t, 41), r4after);
  EXPECT_EQ(f4long(id), 42);
  EXPECT_EQ(d4seekDouble(t, 1000), r4eof);
  EXPECT_EQ(f4long(id), 0);
  EXPECT_EQ(d4skip(t, -1), 0);  // from the end back to the last row
  EXPECT_EQ(f4long(id), 100);
  EXPECT_EQ(d4skip(t, 1), r4eof);
  EXPECT_EQ(d4top(t), 0);
  EXPECT_EQ(d4skip(t, -1), r4bof);
  // Character seeks are blank-padded; longer texts are cut.
  d4tagSelect(t, d4tag(t, "NAME"));
  EXPECT_EQ(d4seek(t, "n1010"), 0);
  EXPECT_EQ(f4long(id), 10);
  EXPECT_EQ(d4seek(t, "n1010   "), 0);
  EXPECT_NE(d4seek(t, "n101"), 0);
  // Seeks of the other kind and without a tag: defined results, no crash.
  EXPECT_NE(d4seekDouble(t, 10), 0);
  d4tagSelect(t, d4tag(t, "ID"));
  EXPECT_EQ(d4seek(t, "10"), 0);
  EXPECT_EQ(f4long(id), 10);
  d4tagSelect(t, nullptr);
  EXPECT_NE(d4seek(t, "x"), 0);
  EXPECT_EQ(f4long(id), 10);  // the row stays current
  d4close(t);
}

TEST_F(Basic, DeletedRowsLeaveFilteredTagsOnly) {
  TableHandle t = create();
  for (int i = 1; i <= 5; ++i) add(t, i, ("n" + std::to_string(i)).c_str());
  d4unlock(t);
  d4tagSelect(t, d4tag(t, "ID"));
  ASSERT_EQ(d4seekDouble(t, 5), 0);
  EXPECT_EQ(d4delete(t), 0);
  ASSERT_EQ(d4seekDouble(t, 3), 0);
  d4delete(t);
  d4unlock(t);
  EXPECT_NE(d4seekDouble(t, 3), 0);
  EXPECT_EQ(order(t, "ID", "ID"), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(order(t, "ID_INDEX", "ID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(order(t, nullptr, "ID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(d4recCountDo(t), 5);
  // New id: the largest id in tag order + 1 gives the deleted largest again.
  d4tagSelect(t, d4tag(t, "ID"));
  d4bottom(t);
  EXPECT_EQ(f4long(d4field(t, "ID")), 4);
  expectSound(t);
  EXPECT_EQ(d4pack(t), 0);
  EXPECT_EQ(d4recCountDo(t), 3);
  EXPECT_EQ(order(t, "ID_INDEX", "ID"), (std::vector<std::string>{"1", "2", "4"}));
  expectSound(t);
  d4close(t);
}

// A pack carries each tag's entries over from the index, renumbered, when
// they are the rows' own, and builds from the rows a tag the index holds
// wrong: here a name another program changed in the data file alone. The
// old index is read from a copy in memory (the usual budget) or from one in
// a temporary file (a budget smaller than the index).
TEST_F(Basic, PackKeepsTheTagsRightAlsoWhenTheIndexWasStale) {
  for (int32_t budgetKb : {16384, 64}) {
    SCOPED_TRACE(budgetKb);
    fs::remove_all(dir);
    fs::create_directories(dir);
    code4cacheBudget(ctx, budgetKb);
    TableHandle t = create();
    const int rows = 3000;
    for (int i = 1; i <= rows; ++i)
      add(t, (i * 37) % rows + 1, ("n" + std::to_string(100000 + (i * 53) % rows)).c_str(), i % 7);
    d4unlock(t);
    d4tagSelect(t, nullptr);
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
      if (d4recNo(t) % 3 == 0) d4delete(t);
    d4close(t);
    {
      std::fstream f(dir + "people.dbf", std::ios::in | std::ios::out | std::ios::binary);
      unsigned char h[12];
      f.read(reinterpret_cast<char *>(h), sizeof h);
      size_t header = h[8] | h[9] << 8, nameAt = 1 + 9;  // the deletion mark, then ID
      f.seekp(std::streamoff(header + nameAt));
      f.write("a stale name        ", 20);
    }
    t = d4open(ctx, (dir + "people").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_NE(d4check(t), nullptr);
    ASSERT_EQ(d4pack(t), 0);
    ASSERT_EQ(d4recCountDo(t), rows - rows / 3);
    expectSound(t);
    // Every tag in the order its key gives, made from the rows as they are now.
    struct Row {
      long id, index;
      std::string name;
      int recno;
    };
    std::vector<Row> kept;
    d4tagSelect(t, nullptr);
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
      kept.push_back(
          {f4long(d4field(t, "ID")), f4long(d4field(t, "INDEX")), trimmed(f4str(d4field(t, "NAME"))), d4recNo(t)});
    EXPECT_EQ(kept[0].name, "a stale name");
    auto expect = [&](const char *tag, const char *field, auto key) {
      std::vector<Row> sorted = kept;
      std::sort(sorted.begin(), sorted.end(), [&](const Row &a, const Row &b) {
        return std::make_pair(key(a), a.recno) < std::make_pair(key(b), b.recno);
      });
      std::vector<std::string> want;
      for (const Row &r : sorted) want.push_back(std::string(field) == "ID" ? std::to_string(r.id) : r.name);
      EXPECT_EQ(order(t, tag, field), want) << tag;
    };
    expect("ID", "ID", [](const Row &r) { return r.id; });
    expect("NAME", "NAME", [](const Row &r) { return r.name; });
    expect("ID_INDEX", "ID", [](const Row &r) { return r.id + r.index; });
    d4close(t);
  }
}

TEST_F(Basic, ChangedKeysMoveInTheirTags) {
  TableHandle t = create();
  for (int i = 1; i <= 300; ++i) add(t, i, ("n" + std::to_string(1000 + i)).c_str());
  d4unlock(t);
  d4tagSelect(t, d4tag(t, "ID"));
  FieldHandle id = d4field(t, "ID"), name = d4field(t, "NAME");
  // A changed key is written when the row is left, and a skip goes on from
  // the row's new place: 10 becomes 250 (before the other 250, by record).
  ASSERT_EQ(d4seekDouble(t, 10), 0);
  f4assignLong(id, 250);
  ASSERT_EQ(d4skip(t, 1), 0);
  EXPECT_EQ(f4long(id), 250);
  EXPECT_EQ(d4recNo(t), 250);
  EXPECT_NE(d4seekDouble(t, 10), 0);
  // Changes of other fields during a pass keep the pass whole.
  int seen = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++seen) f4assign(name, "renamed");
  EXPECT_EQ(seen, 300);
  d4unlock(t);
  expectSound(t);
  std::vector<std::string> names = order(t, "NAME", "NAME");
  EXPECT_EQ(names, std::vector<std::string>(300, "renamed"));
  d4close(t);
}

TEST_F(Basic, AppendedRowsAreInTagOrderBeforeTheyAreCommitted) {
  TableHandle t = create();
  add(t, 1, "first");
  d4unlock(t);
  // Many rows (their tags are then built in one go) and a few (entries one
  // by one), each time with a row changed and one deleted after appending.
  for (int count : {1500, 20}) {
    int base = count == 20 ? 2000 : 100;
    for (int i = 0; i < count; ++i) add(t, base + i, ("row" + std::to_string(base + i)).c_str());
    int last = d4recNo(t);
    ASSERT_EQ(d4go(t, last - 5), 0);  // record order: the rows stay as they are in the tags
    f4assignLong(d4field(t, "ID"), 99999);
    ASSERT_EQ(d4go(t, last - 3), 0);
    d4delete(t);
    d4tagSelect(t, d4tag(t, "ID"));
    EXPECT_EQ(d4seekDouble(t, base + 7), 0) << count;
    EXPECT_EQ(d4seekDouble(t, 99999), 0) << count;
    EXPECT_EQ(d4recNo(t), last - 5);
    f4assignLong(d4field(t, "ID"), 1000000 + count);
    EXPECT_NE(d4seekDouble(t, base + count - 4), 0) << count;  // the deleted one
    expectSound(t);
    d4tagSelect(t, nullptr);
  }
  d4unlock(t);
  expectSound(t);
  EXPECT_EQ(order(t, "ID", "ID").size(), 1u + 1500u + 20u - 2u);
  EXPECT_EQ(order(t, "ID_INDEX", "ID").size(), 1u + 1500u + 20u);
  d4close(t);
}

// A table larger than a small cache: passes in tag order read rows ahead,
// and a pass that changes rows as it goes (some committed one by one, some
// left for the next move) reads its own changes back, in both directions.
TEST_F(Basic, PassesOverATableLargerThanTheCacheSeeTheirOwnChanges) {
  code4cacheBudget(ctx, 64);
  TableHandle t = create();
  const int n = 6000;
  for (int i = 1; i <= n; ++i) add(t, (i * 7919) % n + 1, ("row" + std::to_string(i)).c_str(), i % 10);
  ASSERT_EQ(d4unlock(t), 0);
  d4tagSelect(t, d4tag(t, "ID"));
  FieldHandle index = d4field(t, "INDEX"), id = d4field(t, "ID");
  for (int round = 1; round <= 2; ++round) {
    int rows = 0;
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++rows) {
      EXPECT_EQ(f4long(id), rows + 1);
      f4assignLong(index, f4long(index) + 100);
      if (rows % 500 == 0) d4unlock(t);
    }
    EXPECT_EQ(rows, n);
    std::map<int, int> seen;
    for (int rc = d4bottom(t); rc == 0; rc = d4skip(t, -1)) seen[f4long(index) / 100]++;
    EXPECT_EQ(seen, (std::map<int, int>{{round, n}})) << round;
  }
  d4close(t);
  t = d4open(ctx, (dir + "people").c_str());
  ASSERT_NE(t, nullptr);
  d4tagSelect(t, d4tag(t, "NAME"));
  int sum = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) sum += f4long(d4field(t, "INDEX")) - 200;
  EXPECT_EQ(sum, n / 10 * 45);
  expectSound(t);
  d4close(t);
}

// An index far larger than a small cache budget: seeks then search leaves
// as stored instead of decoding them. They find what seeks in decoded leaves
// find (the same result, the same row, the same neighbours) for keys that
// repeat, keys between others, before the first and after the last.
TEST_F(Basic, SeeksInStoredLeavesFindWhatSeeksInDecodedLeavesFind) {
  TableHandle t = create();
  for (int i = 1; i <= 6000; ++i) add(t, (i * 37) % 1500 * 2, ("name" + std::to_string(i % 700)).c_str());
  ASSERT_EQ(d4close(t), 0);
  EngineContext small = code4initP();
  code4cacheBudget(small, 64);
  TableHandle decoded = d4open(ctx, (dir + "people").c_str()), stored = d4open(small, (dir + "people").c_str());
  ASSERT_NE(decoded, nullptr);
  ASSERT_NE(stored, nullptr);
  // What a seek gives: its result and row, and the rows after and before it.
  auto seek = [](TableHandle h, const char *tag, double x, const std::string &text) {
    d4tagSelect(h, d4tag(h, tag));
    auto go = [&] { return text.empty() ? d4seekDouble(h, x) : d4seek(h, text.c_str()); };
    std::vector<int> out{go(), d4recNo(h)};
    out.push_back(d4skip(h, 1));
    out.push_back(d4recNo(h));
    go();
    out.push_back(d4skip(h, -1));
    out.push_back(d4recNo(h));
    return out;
  };
  // In no order, so that few leaves are in the small cache when sought.
  std::mt19937 rng(7);
  std::vector<int> numbers;
  for (int x = -1; x <= 3000; ++x) numbers.push_back(x);
  std::shuffle(numbers.begin(), numbers.end(), rng);
  int exact = 0;
  for (int x : numbers) {
    std::vector<int> want = seek(decoded, "ID", x, "");
    ASSERT_EQ(seek(stored, "ID", x, ""), want) << "ID " << x;
    exact += want[0] == 0;
  }
  std::vector<std::string> texts{" ", "zzz"};
  for (int i = 0; i < 700; ++i) texts.insert(texts.end(), {"name" + std::to_string(i), "name" + std::to_string(i) + "!"});
  std::shuffle(texts.begin(), texts.end(), rng);
  for (const std::string &text : texts)
    ASSERT_EQ(seek(stored, "NAME", 0, text), seek(decoded, "NAME", 0, text)) << "NAME " << text;
  EXPECT_EQ(exact, 1500);
  d4close(stored);
  code4initUndoP(small);
}

// Deletions in an index far larger than a small cache budget take entries
// out of leaves in their stored form: the tags then hold what the same
// deletions leave under a budget that keeps every leaf decoded (entries in
// the same order, every page sound), for removed entries first, in the
// middle and last in their leaves, and next keys that share more with the
// removed key than with the one before it (blanks inside keys and keys
// that end where the next one has blanks, as 131072 does before 131073:
// stored in one byte, followed by two the next key shares, in a full leaf).
TEST_F(Basic, DeletionsInStoredLeavesLeaveWhatDeletionsInDecodedLeavesLeave) {
  auto nameOf = [](int i) {
    // "o", "o  x", "p", "p  x", ... at the end of the tag: each single
    // letter shares nothing with the key before it and two blanks with the
    // one after it.
    if (i > 6000 - 24) return std::string(1, char('o' + (6000 - i) / 2)) + ((6000 - i) % 2 ? "  x" : "");
    if (i % 11 == 0) return std::string("n");
    return "n" + std::string(size_t(i % 4), ' ') + std::to_string(i % 97);
  };
  auto idOf = [](int i) { return i == 3000 ? 131072 : 131073 + ((i * 37) % 1500 - 750) * 2; };
  TableHandle t = create();
  for (int i = 1; i <= 6000; ++i) add(t, idOf(i), nameOf(i).c_str(), i % 10);
  ASSERT_EQ(d4close(t), 0);
  for (const char *ext : {".dbf", ".fpt", ".cdx"}) fs::copy_file(dir + "people" + ext, dir + "copy" + ext);
  EngineContext small = code4initP();
  code4cacheBudget(small, 64);
  TableHandle decoded = d4open(ctx, (dir + "people").c_str()), stored = d4open(small, (dir + "copy").c_str());
  ASSERT_NE(decoded, nullptr);
  ASSERT_NE(stored, nullptr);
  std::vector<int> rows;
  for (int r = 1; r <= 6000; ++r)
    if (r % 3 == 0 || r % 7 == 0 || idOf(r) == 131072) rows.push_back(r);
  std::mt19937 rng(11);
  std::shuffle(rows.begin(), rows.end(), rng);
  // 131072 and the single letters first, while their leaves are still full.
  for (int r = 6000 - 22; r <= 6000; r += 2)
    if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
  std::stable_partition(rows.begin(), rows.end(), [&](int r) { return idOf(r) == 131072 || r > 6000 - 24; });
  for (size_t k = 0; k < rows.size(); ++k) {
    for (TableHandle h : {decoded, stored}) {
      ASSERT_EQ(d4go(h, rows[k]), 0);
      ASSERT_EQ(d4delete(h), 0);
      if (k % 400 == 399) {
        ASSERT_EQ(d4unlock(h), 0);
      }
    }
  }
  ASSERT_EQ(d4unlock(decoded), 0);
  ASSERT_EQ(d4unlock(stored), 0);
  for (const char *tag : {"ID", "NAME", "ID_INDEX"}) {
    std::vector<int> want, got;
    for (auto [h, out] : {std::pair{decoded, &want}, std::pair{stored, &got}}) {
      d4tagSelect(h, d4tag(h, tag));
      for (int rc = d4top(h); rc == 0; rc = d4skip(h, 1)) out->push_back(d4recNo(h));
    }
    EXPECT_EQ(got, want) << tag;
    EXPECT_EQ(want.size(), std::string(tag) == "ID_INDEX" ? 6000u : 6000u - rows.size()) << tag;
  }
  expectSound(decoded);
  expectSound(stored);
  d4close(stored);
  code4initUndoP(small);
  stored = d4open(ctx, (dir + "copy").c_str());
  ASSERT_NE(stored, nullptr);
  expectSound(stored);
  d4close(stored);
}

TEST_F(Basic, RowsAppendedOnePerCommitKeepTheTagsWhole) {
  // The movie index layout; rows with only their ID set (equal keys in the
  // other tags) and rows with all keys set.
  const FieldInfo fields[] = {{"ID", 'N', 4, 0, 0},     {"PARENTID", 'N', 4, 0, 0}, {"INDEX", 'N', 4, 0, 0},
                              {"TYPE", 'N', 2, 0, 0},   {"CLIPTYPE", 'N', 4, 0, 0}, {"REEL", 'N', 2, 0, 0},
                              {"TITLE", 'C', 40, 0, 0}, {"FILENAME", 'C', 40, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TagInfo tags[] = {{"ID", "ID", ".NOT. DELETED()", 0, 0},
                          {"ID_INDEX", "ID+INDEX", "", 0, 0},
                          {"PARENTID", "PARENTID", ".NOT. DELETED()", 0, 0},
                          {"PID_INDEX", "PARENTID + INDEX", ".NOT. DELETED()", 0, 0},
                          {"TYPE_NDX", "TYPE + INDEX", ".NOT. DELETED()", 0, 0},
                          {"CLIPTYPE", "CLIPTYPE", ".NOT. DELETED()", 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};
  for (bool allKeys : {false, true}) {
    SCOPED_TRACE(allKeys ? "all keys set" : "ID only");
    std::string name = dir + (allKeys ? "full" : "ids");
    TableHandle t = d4create(ctx, name.c_str(), fields, tags);
    ASSERT_NE(t, nullptr);
    for (int n = 1; n <= 2000; ++n) {
      ASSERT_EQ(d4appendBlank(t), 0);
      f4assignLong(d4field(t, "ID"), n);
      if (allKeys) {
        f4assignLong(d4field(t, "PARENTID"), n / 3);
        f4assignLong(d4field(t, "INDEX"), n % 3 + 1);
        f4assignLong(d4field(t, "TYPE"), n % 3);
      }
      ASSERT_EQ(d4unlock(t), 0);
      if (n % 97 == 0 || (n >= 250 && n <= 700) || n == 2000) {
        const char *report = d4check(t);
        ASSERT_EQ(report, nullptr) << "after " << n << " rows: " << report;
      }
    }
    d4close(t);
    t = d4open(ctx, name.c_str());
    ASSERT_NE(t, nullptr);
    expectSound(t);
    EXPECT_EQ(order(t, "ID", "ID").size(), 2000u);
    EXPECT_EQ(order(t, "CLIPTYPE", "ID").size(), 2000u);
    d4close(t);
  }
}

TEST_F(Basic, MemosRewriteAppendAndCompress) {
  TableHandle t = create();
  add(t, 1, "a", 0, std::string(100, 'x'));
  add(t, 2, "b", 0, "short");
  d4unlock(t);
  // The memo file as it stands once the last handle has folded its commits in.
  auto fptSize = [&] {
    d4close(t);
    t = d4open(ctx, (dir + "people").c_str());
    EXPECT_NE(t, nullptr);
    return std::filesystem::file_size(dir + "people.fpt");
  };
  auto before = fptSize();
  d4go(t, 1);
  f4memoAssign(d4field(t, "NOTE"), "now shorter");
  d4unlock(t);
  // Not into its old blocks, which the row in the files still names until
  // the new row is there: into a block of its own.
  EXPECT_EQ(fptSize(), before + 64);
  d4go(t, 2);
  f4memoAssign(d4field(t, "NOTE"), std::string(300, 'y').c_str());
  d4unlock(t);
  EXPECT_GT(fptSize(), before);
  d4go(t, 1);
  f4memoAssign(d4field(t, "NOTE"), "");
  d4unlock(t);
  EXPECT_EQ(d4memoCompress(t), 0);
  EXPECT_EQ(fptSize(), 512u + 320u);  // the header and the one memo left (308 bytes in 64-byte blocks)
  d4go(t, 1);
  EXPECT_EQ(f4memoLen(d4field(t, "NOTE")), 0u);
  d4go(t, 2);
  EXPECT_EQ(std::string(f4memoStr(d4field(t, "NOTE"))), std::string(300, 'y'));
  d4close(t);
}

TEST_F(Basic, ZapRemovesARangeAndRebuildsTags) {
  TableHandle t = create();
  for (int i = 1; i <= 10; ++i) add(t, i, ("n" + std::to_string(i)).c_str());
  d4unlock(t);
  EXPECT_EQ(d4zap(t, 3, 5), 0);
  EXPECT_EQ(d4recCountDo(t), 7);
  EXPECT_EQ(order(t, nullptr, "ID"), (std::vector<std::string>{"1", "2", "6", "7", "8", "9", "10"}));
  expectSound(t);
  EXPECT_EQ(d4zap(t, 1, 1000000000), 0);
  EXPECT_EQ(d4recCountDo(t), 0);
  EXPECT_EQ(d4top(t), r4eof);
  expectSound(t);
  d4close(t);
}

TEST_F(Basic, NumbersAndTexts) {
  TableHandle t = create();
  add(t, 0, "");
  FieldHandle id = d4field(t, "ID"), name = d4field(t, "NAME"), amount = d4field(t, "AMOUNT");
  struct Case {
    FieldHandle f;
    int kind;  // 0 long, 1 double, 2 text
    double value;
    const char *text;
    const char *stored;
  } cases[] = {
      {id, 0, 42, nullptr, "       42"},
      {id, 0, -7, nullptr, "       -7"},
      {id, 0, 2147483647, nullptr, "*********"},
      {amount, 1, -0.5, nullptr, "     -0.50"},
      {amount, 1, 1e12, nullptr, "**********"},
      {amount, 2, 0, "3.5", "       3.5"},
      {name, 0, 17, nullptr, "                  17"},
      {name, 2, 0, "a text longer than twenty", "a text longer than t"},
  };
  for (const auto &c : cases) {
    if (c.kind == 0) f4assignLong(c.f, int32_t(c.value));
    if (c.kind == 1) f4assignDouble(c.f, c.value);
    if (c.kind == 2) f4assign(c.f, c.text);
    EXPECT_EQ(std::string(f4str(c.f)), c.stored) << c.stored;
  }
  f4assign(name, "  123abc");
  EXPECT_EQ(f4long(name), 123);
  f4assignLong(id, -12);
  EXPECT_EQ(f4int(id), -12);
  d4close(t);
}

TEST_F(Basic, CloseAndContextReleaseWriteWhatIsHeld) {
  TableHandle t = create();
  add(t, 1, "kept by close");
  d4close(t);  // no unlock
  t = d4open(ctx, (dir + "people").c_str());
  ASSERT_NE(t, nullptr);
  add(t, 2, "kept by release", 0, "memo too");
  code4initUndoP(ctx);  // closes the open table
  ctx = code4initP();
  t = d4open(ctx, (dir + "people").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(order(t, "ID", "NAME"), (std::vector<std::string>{"kept by close", "kept by release"}));
  d4go(t, 2);
  EXPECT_STREQ(f4memoStr(d4field(t, "NOTE")), "memo too");
  d4close(t);
}

TEST_F(Basic, NumbersIgnoreTheLocale) {
  // A locale whose decimal separator is ",", built for the test.
  std::string locales = dir + "locales";
  std::filesystem::create_directories(locales);
  std::string cmd = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
  setenv("LOCPATH", locales.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  TableHandle t = create();
  add(t, 1, "a");
  FieldHandle amount = d4field(t, "AMOUNT");
  f4assignDouble(amount, 12.345);
  EXPECT_STREQ(f4str(amount), "     12.35");
  add(t, 2, "b");
  f4assign(amount, "1.5");
  add(t, 3, "c");
  f4assignDouble(amount, -3.25);
  d4unlock(t);
  // The keys of the amounts order them as numbers: -3.25, 1.5, 12.35.
  const TagInfo byAmount[] = {{"AMOUNT", "AMOUNT", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  d4close(t);
  code4safety(ctx, 0);
  t = d4create(ctx, (dir + "amounts").c_str(), kFields, byAmount);
  ASSERT_NE(t, nullptr);
  for (const char *a : {"12.35", "1.5", "-3.25"}) {
    d4appendBlank(t);
    f4assign(d4field(t, "AMOUNT"), a);
  }
  EXPECT_EQ(order(t, "AMOUNT", "AMOUNT"), (std::vector<std::string>{"-3.25", "1.5", "12.35"}));
  d4tagSelect(t, d4tag(t, "AMOUNT"));
  EXPECT_EQ(d4seekDouble(t, 1.5), 0);
  EXPECT_EQ(d4seek(t, "12.35"), 0);
  d4close(t);
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

TEST(Dates, FormatAndToday) {
  struct Case {
    const char *date, *picture, *want;
  } cases[] = {{"19990307", "MM/DD/CCYY", "03/07/1999"},
               {"20001231", "DD.MM.YY", "31.12.00"},
               {"20240229", "CCYYMMDD", "20240229"},
               {"19990307", "MMM DD, CCYY", "Mar 07, 1999"},
               {"        ", "MM/DD/CCYY", "          "},
               {"", "MM/DD/CCYY", "          "},
               {"1999x307", "MM/DD/CCYY", "          "}};
  for (const auto &c : cases) {
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    date4format(c.date, buf, c.picture);
    EXPECT_STREQ(buf, c.want) << c.date << " " << c.picture;
  }
  char today[9] = {};
  date4today(today);
  EXPECT_EQ(std::strlen(today), 8u);
  char formatted[16];
  date4format(today, formatted, "MM/DD/CCYY");
  EXPECT_EQ(formatted[2], '/');
  EXPECT_NE(formatted[0], ' ');
}

TEST_F(Basic, ContextSettings) {
  // A missing table: nil, and with errOpen 0 no error recorded.
  EXPECT_EQ(d4open(ctx, (dir + "missing").c_str()), nullptr);
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  code4errOpen(ctx, 1);
  EXPECT_EQ(d4open(ctx, (dir + "missing").c_str()), nullptr);
  EXPECT_NE(code4errorCode(ctx, 0), 0);
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  // Safety on: create does not replace; off: it does.
  TableHandle t = create();
  add(t, 1, "x");
  d4close(t);
  EXPECT_EQ(d4create(ctx, (dir + "people").c_str(), kFields, kTags), nullptr);
  EXPECT_NE(code4errorCode(ctx, 0), 0);
  // The code tells of the last open or create: one that succeeds clears an
  // error left from before.
  EXPECT_EQ(d4create(ctx, (dir + "people").c_str(), kFields, kTags), nullptr);
  t = d4open(ctx, (dir + "people").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(code4errorCode(ctx, 0), 0);
  d4close(t);
  code4safety(ctx, 0);
  t = create();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d4recCountDo(t), 0);
  d4close(t);
  // No server in this build.
  EXPECT_EQ(code4connect(ctx, "host", "23165", nullptr, nullptr, "C4SOCK.DLL"), r4remote);
  // Nil handles are refused, not followed.
  EXPECT_NE(d4top(nullptr), 0);
  EXPECT_EQ(d4field(nullptr, "ID"), nullptr);
  EXPECT_STREQ(f4str(nullptr), "");
}

}  // namespace

// A unique tag holds one row per key; the rows it leaves out can still have
// their keys changed and be deleted, and the check accepts the tag.
TEST_F(Basic, UniqueTagLeavesDuplicatesOutAndLetsThemChange) {
  const FieldInfo fields[] = {{"CODE", 'N', 6, 0, 0}, {"NAME", 'C', 8, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TagInfo tags[] = {{"CODE", "CODE", ".NOT. DELETED()", 1, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  TableHandle t = d4create(ctx, (dir + "uniq").c_str(), fields, tags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  FieldHandle code = d4field(t, "CODE"), name = d4field(t, "NAME");
  for (int i : {5, 5, 7}) {
    ASSERT_EQ(d4appendBlank(t), 0);
    f4assignLong(code, i);
    f4assign(name, ("r" + std::to_string(d4recNo(t))).c_str());
  }
  ASSERT_EQ(d4unlock(t), 0) << code4errorText(ctx);
  expectSound(t);
  EXPECT_EQ(order(t, "CODE", "NAME"), (std::vector<std::string>{"r1", "r3"}));
  // Record 2 (left out as a duplicate) gets a key of its own, record 3 is deleted.
  ASSERT_EQ(d4go(t, 2), 0);
  EXPECT_EQ(f4assignLong(code, 6), 0);
  ASSERT_EQ(d4go(t, 3), 0) << code4errorText(ctx);
  EXPECT_EQ(d4delete(t), 0);
  ASSERT_EQ(d4unlock(t), 0) << code4errorText(ctx);
  expectSound(t);
  d4close(t);
  t = d4open(ctx, (dir + "uniq").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4go(t, 2), 0);
  EXPECT_EQ(f4long(d4field(t, "CODE")), 6);
  expectSound(t);
  d4close(t);
}

// A tag whose key this engine cannot make (a function it does not know,
// written by another program) is read in its stored order; a skip from a row
// reached by record number finds the row in the tag instead of making its key.
TEST_F(Basic, SkipsInATagWhoseKeyCannotBeMade) {
  const TagInfo tags[] = {{"UP", "UPPER(NAME)", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  TableHandle t = d4create(ctx, (dir + "odd").c_str(), kFields, tags);
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  for (const char *name : {"delta", "alpha", "charlie", "bravo"}) add(t, 1, name);
  ASSERT_EQ(d4close(t), 0);
  std::string cdx = readFile(dir + "odd.cdx");
  size_t at = cdx.find("UPPER(NAME)");
  ASSERT_NE(at, std::string::npos);
  cdx.replace(at, 5, "UPPXR");
  writeFile(dir + "odd.cdx", cdx);

  t = d4open(ctx, (dir + "odd").c_str());
  ASSERT_NE(t, nullptr) << code4errorText(ctx);
  d4tagSelect(t, d4tag(t, "UP"));
  FieldHandle name = d4field(t, "NAME");
  ASSERT_EQ(d4go(t, 4), 0);  // bravo
  EXPECT_EQ(d4skip(t, 1), 0);
  EXPECT_EQ(trimmed(f4str(name)), "charlie");
  ASSERT_EQ(d4go(t, 4), 0);
  EXPECT_EQ(d4skip(t, -1), 0);
  EXPECT_EQ(trimmed(f4str(name)), "alpha");
  ASSERT_EQ(d4go(t, 1), 0);  // delta, the last
  EXPECT_EQ(d4skip(t, 1), r4eof);
  EXPECT_EQ(order(t, "UP", "NAME"), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  d4close(t);
}
