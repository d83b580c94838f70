/*
 * Packs a file into a memo block (a four-byte little-endian size, then the bytes) and unpacks one,
 * refusing blocks too short for the count they announce.
 */
#include "GraphicDataBlock.h"

#include <cstdint>

#include "FileIo.h"

namespace kestrel::db {

std::optional<std::string> TryReadGraphicDataBlock(const char *block, std::size_t length) {
  if (!block || length < 4) return std::nullopt;
  const uint32_t count = fileio::GetLE32(block);
  // length - 4 cannot wrap here; bytes past the count are ignored.
  if (count > length - 4) return std::nullopt;
  return std::string(block + 4, count);
}

std::string ReadGraphicDataBlock(const char *block, std::size_t length) {
  return TryReadGraphicDataBlock(block, length).value_or(std::string());
}

std::string MakeGraphicDataBlock(const std::string &file) {
  const auto count = static_cast<uint32_t>(file.size());
  std::string block(4, '\0');
  fileio::PutLE32(block.data(), count);
  block += file;
  return block;
}

}  // namespace kestrel::db
