/*
 * Splits text into lines and reads a whole decimal integer; this is the parsing shared by the
 * report forms.
 */
#include "reports/ReportText.h"

#include <charconv>
#include <cstdint>

namespace kestrel::player {

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  // Empty text yields no lines. Text ending in a break yields a final empty line, so "a\r\nb\n"
  // gives "a", "b" and "".
  if (text.empty()) return lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // A CR followed by an LF counts as one break, not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

std::optional<int32_t> ParseDecimal(const std::string &text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  size_t last = text.find_last_not_of(" \t\r\n");
  const char *begin = text.data() + first;
  const char *end = text.data() + last + 1;
  if (*begin == '+') ++begin;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // The number must fill the whole trimmed text, so "12x", a lone "+" and values outside int32
  // range all give nothing.
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

}  // namespace kestrel::player
