// Small text helpers the report forms share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::player {

// The lines of a text, split at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string &text);

// A whole decimal integer (an optional sign and digits, blanks around it
// allowed), or nothing.
std::optional<int32_t> ParseDecimal(const std::string &text);

}  // namespace kestrel::player
