// A file kept in a memo field (a question's exhibit picture or simulation
// file, a test's default picture): a little-endian 32-bit byte count followed
// by the file's bytes. Both the block and the file are byte strings and may
// hold NUL anywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestrel::db {

// The file's bytes out of a stored block of `length` bytes; nothing when
// there is no block (no bytes at all), or it is shorter than its count
// prefix or than the count it announces: never a read beyond the block. A
// block whose count is 0 stores an empty file.
std::optional<std::string> TryReadGraphicDataBlock(const char *block, std::size_t length);
// The same, with an empty text for a block that cannot be read.
std::string ReadGraphicDataBlock(const char *block, std::size_t length);

// The block that stores `file`: its size as four little-endian bytes, then
// its bytes.
std::string MakeGraphicDataBlock(const std::string &file);

}  // namespace kestrel::db
