#include "GraphicDataBlock.h"

#include <cstdint>

namespace kestrel::db {

std::string ReadGraphicDataBlock(const char *block, std::size_t length) {
  if (!block || length < 4) return {};
  const auto *b = reinterpret_cast<const unsigned char *>(block);
  const uint32_t count = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  if (count > length - 4) return {};
  return std::string(block + 4, count);
}

std::string MakeGraphicDataBlock(const std::string &file) {
  const auto count = static_cast<uint32_t>(file.size());
  std::string block;
  block.reserve(4 + file.size());
  for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<char>((count >> shift) & 0xFF));
  block += file;
  return block;
}

}  // namespace kestrel::db
