// Byte-addressed access to one of a table's files (data, memo or index).
//
// Writes are held back by the implementation and reach the disk together
// when the engine commits (at unlock and close), so a reader of this
// interface sees its own pending writes while the file on disk stays as it
// was until the commit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace c4 {

class BlockFile {
 public:
  virtual ~BlockFile() = default;

  // Current size, pending writes included.
  virtual uint64_t size() const = 0;

  // Reads `len` bytes at `offset`; false (and nothing read) when the range
  // passes the end of the file.
  virtual bool read(uint64_t offset, void *out, size_t len) = 0;

  // The `len` bytes at `offset` where the file holds them in memory, valid
  // until the next call on the file; nullptr when it does not (read() them).
  virtual const void *view(uint64_t, size_t) { return nullptr; }

  // Writes `len` bytes at `offset`, extending the file when needed.
  virtual void write(uint64_t offset, const void *data, size_t len) = 0;

  // Cuts or extends (with zero bytes) the file to `newSize`.
  virtual void truncate(uint64_t newSize) = 0;
};

}  // namespace c4
