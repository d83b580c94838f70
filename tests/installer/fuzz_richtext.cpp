// Fuzz target of the agreement's rich-text reader: any bytes read without a
// crash, and the text it gives is never longer than the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const kestrel::RichDocument doc = kestrel::ParseRichText(input);
  size_t text = 0;
  for (const auto &p : doc.paragraphs)
    for (const auto &r : p.runs) text += r.text.size();
  if (text > size) __builtin_trap();
  return 0;
}
