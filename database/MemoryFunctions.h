// Plain byte copying.
#pragma once

#include <cstdint>

namespace kestrel::db {

// Copies Len bytes from Src to Dst, front to back; nothing for Len <= 0.
// Returns 0.
int32_t MoveBytes(uint8_t *Dst, const uint8_t *Src, int32_t Len);

}  // namespace kestrel::db
