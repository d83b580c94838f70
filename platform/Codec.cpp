#include "Codec.h"

#include <QList>

namespace kestrel {
namespace {

// Code points of the bytes 0x80-0x9F; the five bytes Windows-1252 leaves
// undefined stand for the control characters of their own number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t ToUnicode(unsigned char byte) {
  return (byte >= 0x80 && byte <= 0x9F) ? kHigh[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte for a code point, or none when Windows-1252 has none.
bool ToByte(uint code, char &byte) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    byte = static_cast<char>(code);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == code) {
      byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

QString FromAnsi(const std::string &text) {
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar *dst = out.data();
  for (size_t i = 0; i < text.size(); ++i) dst[i] = QChar(ToUnicode(static_cast<unsigned char>(text[i])));
  return out;
}

std::string ToAnsi(const QString &text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (const uint code : text.toUcs4()) {
    char byte = '?';
    ToByte(code, byte);
    out += byte;
  }
  return out;
}

qsizetype AnsiMissingAt(const QString &text) {
  const QList<uint> codes = text.toUcs4();
  char byte;
  for (qsizetype i = 0; i < codes.size(); ++i)
    if (!ToByte(codes[i], byte)) return i;
  return -1;
}

}  // namespace kestrel
