/*
 * Tests the byte-to-text pair FromAnsi and ToAnsi. All 256 bytes must survive a round trip as
 * distinct characters. The 0x80 to 0x9F block must follow the Windows-1252 code points. Any
 * character with no byte of its own must come back as a question mark.
 */
#include <gtest/gtest.h>

#include "Codec.h"

namespace kestrel {
namespace {

TEST(CodecTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const QString text = FromAnsi(all);
  // There is one character per byte, so each position in the text matches the byte value that
  // produced it.
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(ToAnsi(text), all);
  // Each byte is a character of its own, distinct from all others.
  for (int b = 0; b < 256; ++b)
    for (int c = b + 1; c < 256; ++c) ASSERT_NE(text[b], text[c]) << b << " " << c;
}

TEST(CodecTest, MapsTheWindowsBlockToItsCodePoints) {
  struct Case {
    unsigned char byte;
    char16_t code;
  };
  // Bytes such as 0x81, 0x8D and 0x9D have no Windows-1252 character, and each maps to the code
  // point with the same number.
  const Case cases[] = {{0x00, 0x0000}, {0x41, 0x0041}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x85, 0x2026},
                        {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C},
                        {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9},
                        {0xFF, 0x00FF}};
  for (const Case &c : cases) {
    EXPECT_EQ(FromAnsi(std::string(1, static_cast<char>(c.byte)))[0].unicode(), c.code) << int(c.byte);
    EXPECT_EQ(ToAnsi(QString(QChar(c.code))), std::string(1, static_cast<char>(c.byte))) << int(c.byte);
  }
}

TEST(CodecTest, CharactersOutsideWindows1252BecomeQuestionMarks) {
  EXPECT_EQ(ToAnsi(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xE6\xBC\xA2 \xF0\x9F\x98\x80 \xC2\x80")),
            "caf\xE9 \x80 ? ? ?");
  EXPECT_EQ(ToAnsi(QString()), "");
}

}  // namespace
}  // namespace kestrel
