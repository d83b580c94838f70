// The one Windows-1252 codec: text stays 8-bit in std::string and becomes a
// QString only at the widget boundary.
#pragma once

#include <QString>
#include <string>

namespace kestrel {

// Every byte maps to one character; the five bytes 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same
// number, so any byte string survives a round trip.
QString FromAnsi(const std::string &text);

// Characters that Windows-1252 cannot hold become "?".
std::string ToAnsi(const QString &text);

// The place of the first character of `text` that Windows-1252 cannot hold
// (one ToAnsi turns into "?"), counted from 0 in text.toUcs4(); -1 when
// ToAnsi keeps the text exactly.
qsizetype AnsiMissingAt(const QString &text);

}  // namespace kestrel
