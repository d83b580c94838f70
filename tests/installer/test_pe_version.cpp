// The version resource read from real PE files (32- and 64-bit programs and
// libraries) and from files that have none, are no PE files, or are damaged.
#include "PeFixtures.h"
#include "PeVersionResource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

namespace kestrel {
namespace {

using testing::PeFixture;
using testing::ReadBytes;

struct PeCase {
  const char *file;
  std::uint32_t fileMS, fileLS, productMS, productLS, flags;
  size_t translations;
  const char *firstTable;  // the first translation as "%.4x%.4x"
  const char *company;     // CompanyName of the first translation
};

const PeCase kPeCases[] = {
    {"app32.exe", 0x00010002, 0x00030004, 0x00050006, 0x00070008, 0x23, 1, "040904e4", "Fixture Works"},
    {"lib64.dll", 0x00010002, 0x00030004, 0x00050006, 0x00070008, 0x23, 1, "040904e4", "Fixture Works"},
    {"app64.exe", 0xFFFF0000, 0xFFFF0001, 0x00020000, 0x00000000, 0x3F, 2, "040704b0", "Erste Werke"},
    {"lib32.dll", 0xFFFF0000, 0xFFFF0001, 0x00020000, 0x00000000, 0x3F, 2, "040704b0", "Erste Werke"},
};

std::string TableName(const VersionTranslation &t) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4x%.4x", t.language, t.codePage);
  return text;
}

TEST(PeVersionResource, ReadsFixedPartTranslationsAndStringsOfRealFiles) {
  for (const PeCase &c : kPeCases) {
    SCOPED_TRACE(c.file);
    const std::optional<std::string> block = ReadVersionResource(PeFixture(c.file));
    ASSERT_TRUE(block);
    const std::optional<FixedFileInfo> fixed = QueryFixedFileInfo(*block);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->fileVersionMS, c.fileMS);
    EXPECT_EQ(fixed->fileVersionLS, c.fileLS);
    EXPECT_EQ(fixed->productVersionMS, c.productMS);
    EXPECT_EQ(fixed->productVersionLS, c.productLS);
    EXPECT_EQ(fixed->fileFlags, c.flags);

    const std::vector<VersionTranslation> translations = QueryTranslations(*block);
    ASSERT_EQ(translations.size(), c.translations);
    EXPECT_EQ(TableName(translations[0]), c.firstTable);
    EXPECT_EQ(QueryStringValue(*block, TableName(translations[0]), "CompanyName"), c.company);
    // Table and value names match without regard to case.
    EXPECT_EQ(QueryStringValue(*block, TableName(translations[0]), "COMPANYNAME"), c.company);
    EXPECT_FALSE(QueryStringValue(*block, TableName(translations[0]), "NoSuchValue"));
    EXPECT_FALSE(QueryStringValue(*block, "041104b0", "CompanyName"));
  }
}

TEST(PeVersionResource, StringsComeBackAsWindows1252) {
  const std::optional<std::string> one = ReadVersionResource(PeFixture("app32.exe"));
  ASSERT_TRUE(one);
  EXPECT_EQ(QueryStringValue(*one, "040904E4", "LegalCopyright"), "Copyright \xA9 Fixture Works");
  EXPECT_EQ(QueryStringValue(*one, "040904E4", "FileVersion"), "1.2.3.4");
  const std::optional<std::string> two = ReadVersionResource(PeFixture("app64.exe"));
  ASSERT_TRUE(two);
  EXPECT_EQ(QueryStringValue(*two, "040704b0", "FileDescription"), "Zwei \xDC" "bersetzungen");
  EXPECT_EQ(QueryStringValue(*two, "040904e4", "CompanyName"), "Second Works");
  EXPECT_EQ(TableName(QueryTranslations(*two)[1]), "040904e4");
}

TEST(PeVersionResource, FilesWithoutAResourceReadAsNone) {
  for (const char *name : {"plain32.dll", "plain64.exe", "otherid64.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadVersionResource(PeFixture(name)));
  }
  EXPECT_FALSE(ReadVersionResource(PeFixture("missing.dll")));
  EXPECT_FALSE(ReadVersionResource(KESTREL_SOURCE_DIR "/tests/installer/fixtures/app.c"));
  EXPECT_FALSE(FindVersionResource(""));
  EXPECT_FALSE(FindVersionResource("MZ"));
  // A DOS header whose PE offset points past the end.
  std::string dos(64, '\0');
  dos[0] = 'M', dos[1] = 'Z', dos[0x3C] = '\xF0', dos[0x3F] = '\x7F';
  EXPECT_FALSE(FindVersionResource(dos));
}

// A scratch folder of the test's own, removed at the end.
class PeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-pe-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(PeFileTest, HugeSparseFilesAreReadOnlyWhereTheResourceLies) {
  // 64 GB that a version lookup must not read or hold: a real program with
  // a long tail, and a file that only starts like one.
  constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 30;
  const std::filesystem::path program = dir_ / "big.exe", fake = dir_ / "fake.exe";
  std::filesystem::copy_file(PeFixture("app32.exe"), program);
  std::filesystem::resize_file(program, kHuge);
  std::ofstream(fake, std::ios::binary) << "MZ";
  std::filesystem::resize_file(fake, kHuge);

  EXPECT_EQ(ReadVersionResource(program.string()), ReadVersionResource(PeFixture("app32.exe")));
  EXPECT_FALSE(ReadVersionResource(fake.string()));
}

TEST_F(PeFileTest, AFifoNamedAsTheFileIsRefusedNotWaitedOn) {
  const std::filesystem::path fifo = dir_ / "setup.exe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto lookup = std::async(std::launch::async, [&] { return ReadVersionResource(fifo.string()); });
  if (lookup.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the waiting reader go before failing.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "the lookup waited for a writer";
  }
  EXPECT_FALSE(lookup.get());
}

TEST(PeVersionResource, EveryTruncatedCopyReadsAsNone) {
  for (const char *name : {"app32.exe", "app64.exe", "lib32.dll", "lib64.dll"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadBytes(PeFixture(name));
    ASSERT_TRUE(FindVersionResource(bytes));
    for (size_t n = 0; n < bytes.size(); ++n) {
      const std::string cut = bytes.substr(0, n);  // a copy, so ASan sees reads past the cut
      ASSERT_FALSE(FindVersionResource(cut)) << "cut at " << n;
    }
  }
}

// The offset of the VS_VERSIONINFO block in a file (its key in UTF-16).
size_t BlockOffset(const std::string &bytes) {
  const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
  const size_t at = bytes.find(key);
  EXPECT_NE(at, std::string::npos);
  return at - 6;
}

TEST(PeVersionResource, DamagedBlocksGiveNoneOrNotFound) {
  const std::string bytes = ReadBytes(PeFixture("app64.exe"));
  const size_t block = BlockOffset(bytes);

  std::string tooLong = bytes;  // the root claims more bytes than the resource has
  tooLong[block] = '\xFF', tooLong[block + 1] = '\xFF';
  EXPECT_FALSE(FindVersionResource(tooLong));

  std::string wrongKey = bytes;
  wrongKey[block + 6] = 'X';
  EXPECT_FALSE(FindVersionResource(wrongKey));

  std::string badSignature = bytes;
  const size_t sig = badSignature.find("\xBD\x04\xEF\xFE", block);
  ASSERT_NE(sig, std::string::npos);
  badSignature[sig] = 0;
  const std::optional<std::string> unsigned_ = FindVersionResource(badSignature);
  ASSERT_TRUE(unsigned_);
  EXPECT_FALSE(QueryFixedFileInfo(*unsigned_));
  EXPECT_EQ(QueryStringValue(*unsigned_, "040904e4", "CompanyName"), "Second Works");

  // A child whose length runs past its parent ends the walk of that parent.
  std::string block2 = *FindVersionResource(bytes);
  const size_t sfi = block2.find(std::string("S\0t\0r\0i\0n\0g\0F\0i\0l\0e\0I\0n\0f\0o\0", 28));
  ASSERT_NE(sfi, std::string::npos);
  block2[sfi - 6] = '\xFF', block2[sfi - 5] = '\x7F';
  EXPECT_FALSE(QueryStringValue(block2, "040704b0", "CompanyName"));
}

TEST(PeVersionResource, RandomDamageNeverReadsOutsideTheFile) {
  std::mt19937 random(20261215);
  for (const char *name : {"app32.exe", "lib64.dll"}) {
    const std::string bytes = ReadBytes(PeFixture(name));
    const size_t block = BlockOffset(bytes);
    for (int round = 0; round < 3000; ++round) {
      std::string damaged = bytes;
      // Mostly in the headers and the resource, where the reader looks.
      for (int k = 0; k < 4; ++k) {
        const size_t span = round % 2 ? 1024 : bytes.size() - block;
        const size_t at = (round % 2 ? 0 : block) + random() % span;
        damaged[at] = static_cast<char>(random());
      }
      if (const std::optional<std::string> found = FindVersionResource(damaged)) {
        QueryFixedFileInfo(*found);
        for (const VersionTranslation &t : QueryTranslations(*found)) QueryStringValue(*found, TableName(t), "CompanyName");
      }
    }
  }
}

}  // namespace
}  // namespace kestrel
