// A reader for the rich-text files agreements come as: paragraphs of runs
// with bold, italic, underline, size, colour and alignment. Groups it does
// not know (font and style tables, pictures, fields' instructions, anything
// marked ignorable) are skipped; malformed input ends or drops a group but
// never fails. Text is Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

struct RichRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;       // the font size in half points (12 pt)
  bool hasColour = false;    // false: the default text colour
  std::uint32_t rgb = 0;     // 0xRRGGBB
};

enum class RichAlign { Left, Centre, Right, Justify };

struct RichParagraph {
  std::vector<RichRun> runs;
  RichAlign align = RichAlign::Left;
};

struct RichDocument {
  std::vector<RichParagraph> paragraphs;
  // All text, paragraphs joined with "\n" (for tests and plain views).
  std::string PlainText() const;
};

// Whether the bytes are a rich-text file ("{\rtf" at the start).
bool LooksLikeRichText(const std::string &bytes);

RichDocument ParseRichText(const std::string &bytes);

}  // namespace kestrel
