/*
 * One byte-copy helper written as a plain indexed loop.
 */
#include "MemoryFunctions.h"

namespace kestrel::db {

int32_t MoveBytes(uint8_t *Dst, const uint8_t *Src, int32_t Len) {
  for (int32_t i = 0; i < Len; ++i) Dst[i] = Src[i];
  return 0;
}

}  // namespace kestrel::db
