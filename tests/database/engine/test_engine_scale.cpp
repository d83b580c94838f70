// The engine on a large table, built once for all tests here (1,000,000
// rows; KESTREL_SCALE_ROWS sets another count, and the sanitizer build uses
// 200,000 to stay quick) under a small cache budget: seeks read a
// logarithmic number of index pages, a pass in tag order reads each index
// page once, and the process's memory stays near the budget while the table
// is built and walked.
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "EngineTestSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int32_t kBudgetKb = 2048;

int rowCount() {
  const char *n = std::getenv("KESTREL_SCALE_ROWS");
  int rows = n ? std::atoi(n) : 0;
  return rows > 0 ? rows : (kSanitized ? 200000 : 1000000);
}

int idOf(int i) { return int((uint64_t(i) * 48271) % 1000003); }

// Resident memory at its highest so far, in bytes.
uint64_t peakResident() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return uint64_t(u.ru_maxrss) * 1024;
}

class Scale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "kestrel-scale-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder = tmpl + "/";
    ctx = code4initP();
    code4cacheBudget(ctx, kBudgetKb);
    residentBefore = peakResident();
    const FieldInfo fields[] = {{"ID", 'N', 9, 0, 0}, {"CODE", 'C', 12, 0, 0}, {nullptr, 0, 0, 0, 0}};
    const TagInfo tags[] = {
        {"ID", "ID", ".NOT. DELETED()", 0, 0}, {"CODE", "CODE", "", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    TableHandle t = d4create(ctx, (folder + "big").c_str(), fields, tags);
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    FieldHandle id = d4field(t, "ID"), code = d4field(t, "CODE");
    for (int i = 1; i <= rowCount(); ++i) {
      d4appendBlank(t);
      f4assignLong(id, idOf(i));
      f4assign(code, ("k" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(d4unlock(t), 0) << code4errorText(ctx);
    ASSERT_EQ(d4close(t), 0);
  }
  static void TearDownTestSuite() {
    code4initUndoP(ctx);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  void SetUp() override {
    t = d4open(ctx, (folder + "big").c_str());
    ASSERT_NE(t, nullptr) << code4errorText(ctx);
    ASSERT_EQ(d4recCountDo(t), rowCount());
  }
  void TearDown() override { d4close(t); }

  static inline std::string folder;
  static inline EngineContext ctx = nullptr;
  static inline uint64_t residentBefore = 0;
  TableHandle t = nullptr;
};

TEST_F(Scale, SeeksReadLogarithmicallyManyIndexPages) {
  uint64_t bound = 3 * 20;  // 3 * ceil(log2 n)
  struct Seek {
    const char *tag;
    double number;
    const char *text;
  } seeks[] = {{"ID", double(idOf(rowCount() / 2)), nullptr},
               {"ID", double(idOf(3)), nullptr},
               {"CODE", 0, "k77777"},
               {"CODE", 0, "k1"}};
  for (const auto &s : seeks) {
    d4tagSelect(t, d4tag(t, s.tag));
    d4resetPageReads(t);
    int rc = s.text ? d4seek(t, s.text) : d4seekDouble(t, s.number);
    uint64_t reads = d4pageReads(t);
    EXPECT_EQ(rc, 0) << s.tag;
    EXPECT_GE(reads, 2u) << "the seek read no index pages: " << s.tag;
    EXPECT_LE(reads, bound) << s.tag;
  }
}

// Each pass reads the tag's pages once however small the cache, and the rows
// it reads are the right ones: CODE "k<i>" belongs to ID idOf(i).
TEST_F(Scale, APassInTagOrderReadsEachIndexPageOnceWithinTheBudget) {
  uint64_t indexPages = fs::file_size(folder + "big.cdx") / 512;
  code4cacheHeld(ctx, 1);  // a new peak from here
  for (const char *tag : {"ID", "CODE"}) {
    for (bool readField : {false, true}) {
      SCOPED_TRACE(std::string(tag) + (readField ? ", reading fields" : ", counting rows"));
      d4tagSelect(t, d4tag(t, tag));
      d4resetPageReads(t);
      FieldHandle id = d4field(t, "ID"), code = d4field(t, "CODE");
      int rows = 0, wrong = 0;
      double last = -1;
      for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++rows) {
        if (!readField) continue;
        int i = std::atoi(f4str(code) + 1);
        double key = std::string(tag) == "ID" ? double(f4long(id)) : 0;
        if (f4long(id) != idOf(i) || key < last) ++wrong;
        last = key;
      }
      EXPECT_EQ(rows, rowCount());
      EXPECT_EQ(wrong, 0);
      uint64_t reads = d4pageReads(t);
      // Every page of this tag at most once: fewer than the file holds for both.
      EXPECT_LE(reads, indexPages * 3 / 4);
      EXPECT_GE(reads, uint64_t(rowCount()) / 200) << "a pass of the whole tag read too few pages";
    }
  }
  uint64_t cachePeak = code4cacheHeld(ctx, 1);
  EXPECT_LE(cachePeak, uint64_t(kBudgetKb) * 1024 + 8192);
  if (!kSanitized) {
    // Building and walking the table: the caches, the changes written ahead,
    // the sorted runs of the bulk build and the rows read ahead all stay
    // within a few budgets (the table's files are over 40 MB).
    uint64_t growth = peakResident() - residentBefore;
    EXPECT_LE(growth, uint64_t(kBudgetKb) * 1024 * 8) << "grew by " << growth / 1024 << " KB";
  }
}

}  // namespace
