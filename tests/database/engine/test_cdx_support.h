// Shared helpers of the compound index tests: an in-memory block file and
// key builders in the engine's key formats.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "Cdx.h"

namespace cdxtest {

// A block file over a byte vector; `reads` counts read calls.
class MemoryFile : public c4::BlockFile {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::string bytes) : data(std::move(bytes)) {}
  uint64_t size() const override { return data.size(); }
  bool read(uint64_t offset, void* out, size_t len) override {
    if (offset > data.size() || len > data.size() - offset) return false;
    std::memcpy(out, data.data() + offset, len);
    return true;
  }
  void write(uint64_t offset, const void* in, size_t len) override {
    ++writes;
    if (offset + len > data.size()) data.resize(offset + len, '\0');
    std::memcpy(data.data() + offset, in, len);
  }
  void truncate(uint64_t newSize) override { data.resize(newSize, '\0'); }

  std::string data;
  uint64_t writes = 0;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A character key: the text blank-padded (or cut) to `len` bytes.
inline std::string charKey(std::string s, size_t len) {
  s.resize(len, ' ');
  return s;
}

// A numeric key: the double big-endian, sign bit flipped for positives and
// every bit flipped for negatives, so the bytes sort as the numbers do.
inline std::string numKey(double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[i] = char(bits >> (56 - 8 * i));
  return k;
}

inline double numValue(const std::string& k) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | uint8_t(k[i]);
  bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
  return std::bit_cast<double>(bits);
}

using Entry = std::pair<std::string, uint32_t>;

// Every entry of a tag, walking forwards (or backwards, returned reversed).
inline std::vector<Entry> walk(c4::CdxIndex& ix, size_t tag, bool backwards = false) {
  std::vector<Entry> out;
  c4::CdxPosition p;
  bool ok = backwards ? ix.last(tag, p) : ix.first(tag, p);
  while (ok) {
    out.emplace_back(p.key, p.recno);
    if (out.size() > 10'000'000) break;
    ok = backwards ? ix.prev(tag, p) : ix.next(tag, p);
  }
  if (backwards) std::reverse(out.begin(), out.end());
  return out;
}

// Opens arbitrary bytes as an index and uses every tag: walks both ways,
// seeks, checks, and changes a copy. Returns false when open() refused the
// bytes. Anything else must simply not crash or hang.
inline bool exerciseIndex(const std::string& bytes) {
  MemoryFile f(bytes);
  std::string err;
  auto ix = c4::CdxIndex::open(f, err);
  if (!ix) return false;
  for (size_t t = 0; t < ix->tagCount(); ++t) {
    c4::CdxPosition p;
    size_t steps = 0;
    for (bool ok = ix->first(t, p); ok && steps < 100000; ok = ix->next(t, p)) ++steps;
    steps = 0;
    for (bool ok = ix->last(t, p); ok && steps < 100000; ok = ix->prev(t, p)) ++steps;
    std::string key(ix->tag(t).keyLength, 'M');
    if (ix->seek(t, key, p)) ix->prev(t, p);
  }
  std::string report;
  ix->check(report);
  for (size_t t = 0; t < ix->tagCount(); ++t) {
    std::string key(ix->tag(t).keyLength, 'K');
    for (uint32_t r = 1; r <= 40; ++r) ix->insert(t, key, r);
    for (uint32_t r = 1; r <= 40; r += 2) ix->remove(t, key, r);
  }
  ix->check(report);
  if (ix->tagCount()) ix->rebuild(0, {{std::string(ix->tag(0).keyLength, 'A'), 1}});
  ix->check(report);
  return true;
}

}  // namespace cdxtest
