// The picture block held in a memo: a little-endian count, then the bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GraphicDataBlock.h"
#include "uTTesting.h"

namespace kestrel::db {
namespace {

using namespace std::string_literals;

// The s literals keep embedded NULs, so the file is seven bytes, 0xFF included; the block is that
// count as four little-endian bytes, 07 00 00 00, followed by the same seven bytes unchanged.
TEST(GraphicDataBlock, RoundTripKeepsNulAndHighBytes) {
  const std::string file = "GIF\0\x01\xff\0"s;
  const std::string block = MakeGraphicDataBlock(file);
  EXPECT_EQ(block, "\x07\0\0\0GIF\0\x01\xff\0"s);
  EXPECT_EQ(ReadGraphicDataBlock(block.data(), block.size()), file);
}

TEST(GraphicDataBlock, ShortOrOverstatedBlocksGiveNothing) {
  struct Case {
    const char *what;
    std::string block;
    std::optional<std::string> file;  // nothing: the block cannot be read
  } cases[] = {
      {"empty memo", ""s, std::nullopt},
      {"shorter than the count", "\x03\0\0"s, std::nullopt},
      {"count of zero", "\0\0\0\0"s, ""s},
      {"count one beyond the memo", "\x04\0\0\0abc"s, std::nullopt},
      {"count with the high bit", "\x01\0\0\x80z"s, std::nullopt},
      {"count of 0xFFFFFFFF", "\xff\xff\xff\xff"s "abcd"s, std::nullopt},
      {"exact", "\x03\0\0\0abc"s, "abc"s},
      {"bytes beyond the count are not part of the file", "\x02\0\0\0abc"s, "ab"s},
  };
  // Each case is read both ways: TryReadGraphicDataBlock gives nullopt for a block it cannot read,
  // while ReadGraphicDataBlock gives an empty string there, so only the former tells a zero count
  // from an unreadable block.
  for (const auto &c : cases) {
    // A copy of exactly the memo's length, so a read past it is caught by
    // the sanitizers.
    std::string memo = c.block;
    EXPECT_EQ(TryReadGraphicDataBlock(memo.data(), memo.size()), c.file) << c.what;
    EXPECT_EQ(ReadGraphicDataBlock(memo.data(), memo.size()), c.file.value_or("")) << c.what;
  }
  // A null pointer is unreadable whatever size comes with it.
  EXPECT_EQ(TryReadGraphicDataBlock(nullptr, 12), std::nullopt);
  EXPECT_EQ(ReadGraphicDataBlock(nullptr, 12), "");
}

TEST(TestPaths, OnlyPathsBelowTheDataFolderAreContained) {
  struct Case {
    const char *path;
    bool contained;
  } cases[] = {
      {"", true},
      {"TESTS\\SQL101\\q101", true},
      {"tests/q101", true},
      {"a..b\\q", true},
      {"..\\q101", false},
      {"tests\\..\\..\\q101", false},
      {"tests/../q101", false},
      {"tests\\..", false},
      {"\\windows\\q101", false},
      {"/etc/q101", false},
      {"C:\\q101", false},
      {"c:q101", false},
  };
  // Only a whole ".." component counts as leaving the folder, so "a..b" stays contained; a leading
  // separator is refused, and so is a drive letter, even one without a separator as in "c:q101".
  for (const auto &c : cases) EXPECT_EQ(IsContainedPath(c.path), c.contained) << c.path;
}

}  // namespace
}  // namespace kestrel::db
