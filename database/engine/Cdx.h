// The structural compound index (.cdx) of a table: one B-tree per tag in
// 512-byte pages, with a tag directory that is itself a tag (its keys are the
// tag names, its record numbers the offsets of the tag headers).
//
// Entries are (key, record number) pairs. A key is exactly keyLength bytes as
// the engine builds it (character keys blank-padded, numeric keys 8-byte
// sortable doubles); entries are ordered by key bytes, then record number.
// All reads and writes go through the BlockFile, so the engine decides when
// changes reach the disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BlockFile.h"
#include "CacheBudget.h"

namespace c4 {

// memcpy for the few bytes of a key, without a call: overlapping 8-, 4- or
// 2-byte moves.
inline void copyBytes(char* dst, const void* from, size_t n) {
  auto* src = static_cast<const char*>(from);
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 < n; i += 8) {
      uint64_t v;
      std::memcpy(&v, src + i, 8);
      std::memcpy(dst + i, &v, 8);
    }
    uint64_t v;
    std::memcpy(&v, src + n - 8, 8);
    std::memcpy(dst + n - 8, &v, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, src, 2);
    std::memcpy(&b, src + n - 2, 2);
    std::memcpy(dst, &a, 2);
    std::memcpy(dst + n - 2, &b, 2);
  } else if (n == 1) {
    *dst = *src;
  }
}

struct CdxTagDef {
  std::string name, expression, filter;
  uint16_t keyLength = 0;
  bool numeric = false;
  bool unique = false, descending = false;
};

// A place in one tag. `key`/`recno` name the entry; the rest are hints the
// index uses to continue from there cheaply, checked before they are trusted.
struct CdxPosition {
  std::string key;
  uint32_t recno = 0;
  uint64_t page = 0;      // leaf page the entry was found on
  uint32_t slot = 0;      // its place in that leaf
  uint32_t tag = 0;       // the tag the hints are for
  uint64_t version = 0;   // index change counter when the hint was taken
  // The decoded leaf itself, kept while the position is, and its entries: a
  // step within it costs no lookup while the index has not changed.
  std::shared_ptr<void> leaf;
  const char* keys = nullptr;
  const uint32_t* recnos = nullptr;
  uint32_t count = 0;
};

// Entries handed over one at a time, in order, for a bulk load.
class CdxEntrySource {
 public:
  virtual ~CdxEntrySource() = default;
  // The next entry (`key` valid until the next call); false at the end.
  virtual bool next(std::string_view& key, uint32_t& recno) = 0;
};

// What the last call on a tag found: an entry (or a change made), the end of
// the tag (no entry there), damage in the file, or a change refused (wrong
// key length, entry already there or missing, a unique key taken).
enum class CdxStatus { Ok, End, Damaged, Refused };

class CdxIndex {
 public:
  // Reads and validates the file header and the tag directory; never writes.
  // nullptr and `error` set when the file is damaged.
  // Decoded pages count against `budget` (nil: one of the index's own).
  static std::unique_ptr<CdxIndex> open(BlockFile& file, std::string& error, CacheBudget* budget = nullptr);
  // Writes a new index with the given (empty) tags over the whole file. Tag
  // names have 1 to 10 characters; keys 1 to 120 bytes (numeric keys 8).
  static std::unique_ptr<CdxIndex> create(BlockFile& file, const std::vector<CdxTagDef>& tags,
                                          std::string& error, CacheBudget* budget = nullptr);
  ~CdxIndex();
  CdxIndex(const CdxIndex&) = delete;
  CdxIndex& operator=(const CdxIndex&) = delete;

  size_t tagCount() const;
  const CdxTagDef& tag(size_t i) const;
  int findTag(std::string_view name) const;  // case-insensitive, -1 when absent

  // Entries are (key of exactly keyLength bytes, record number >= 1), ordered
  // by key bytes, then record number. An entry already there is refused, and
  // in a unique tag so is a second entry with the same key.
  bool insert(size_t tag, std::string_view key, uint32_t recno);
  bool remove(size_t tag, std::string_view key, uint32_t recno);
  // Replaces all entries of the tag (entries in any order), bulk-loaded.
  bool rebuild(size_t tag, std::vector<std::pair<std::string, uint32_t>> entries);
  // The same from entries in order (refused when they are not), holding no
  // more than one page per level of the new tree.
  bool rebuild(size_t tag, CdxEntrySource& entries);

  bool first(size_t tag, CdxPosition& pos);
  bool last(size_t tag, CdxPosition& pos);
  // Step from the entry at or around `pos`, even if it was removed since.
  // Within the leaf the position holds, while the index has not changed, a
  // step copies the next entry and nothing more.
  bool next(size_t tag, CdxPosition& pos) {
    if (holds(tag, pos) && pos.slot + 1 < pos.count) return take(pos, pos.slot + 1);
    return nextFrom(tag, pos);
  }
  bool prev(size_t tag, CdxPosition& pos) {
    if (holds(tag, pos) && pos.slot > 0) return take(pos, pos.slot - 1);
    return prevFrom(tag, pos);
  }
  // First entry whose key >= `key` (keyLength bytes; a shorter key seeks as a
  // prefix); false when there is none.
  bool seek(size_t tag, std::string_view key, CdxPosition& pos);

  // The file does not record which tags hold numeric keys (their trailing
  // compression fills with 0x00 instead of blanks); open() guesses from the
  // keys, and the engine, which knows the key expressions, sets it right.
  void setNumeric(size_t tag, bool numeric);
  // ".NOT. DELETED()" and the spellings other engines use ("! Deleted()").
  static bool isNotDeletedFilter(std::string_view filter);
  // The order in which changed 512-byte sectors of an index file are best
  // written (lower first) so that a reader finds each page written before a
  // page or header that names it: leaves, the pages above, roots, then tag
  // headers and the file's first sector.
  static int writeOrder(uint64_t sector, const char* bytes);

  uint64_t pageReads() const;  // index pages read from the file
  void resetPageReads();
  void dropCache();            // forget cached pages (tests: count cold reads)

  // Structural check of every tag and the directory: page links, key order,
  // interior keys, counts, free list. False with the first faults in `report`.
  bool check(std::string& report);

  // Cleared by every call on a tag. After a false result of a move or seek it
  // is empty when there simply was no entry there; otherwise it starts with
  // "damaged index" for damage found while reading, or says why a change was
  // refused (wrong key length, entry already there or missing, ...).
  const std::string& lastError() const;
  CdxStatus status() const;

  // Another writer changed the file: forget the cached page at `offset`,
  // and read the tag roots and the free list again.
  void forgetPage(uint32_t offset);
  bool reloadHeaders(std::string& error);
  // The budget decoded pages count against (it outlives the index); the
  // interior pages go last, so a long pass over the leaves never pushes out
  // the upper levels. Nil: one of its own.
  void useBudget(CacheBudget* budget);

  struct Impl;

 private:
  explicit CdxIndex(std::unique_ptr<Impl> impl);
  // next() and prev() past the leaf a position holds.
  bool nextFrom(size_t tag, CdxPosition& pos);
  bool prevFrom(size_t tag, CdxPosition& pos);
  bool holds(size_t tag, const CdxPosition& pos) const {
    return pos.keys && pos.version == *version_ && pos.tag == tag && pos.key.size() == keyLengths_[tag];
  }
  bool take(CdxPosition& pos, uint32_t slot) {
    pos.slot = slot;
    size_t length = pos.key.size();
    copyBytes(pos.key.data(), pos.keys + size_t(slot) * length, length);
    pos.recno = pos.recnos[slot];
    *status_ = CdxStatus::Ok;
    return true;
  }
  std::unique_ptr<Impl> impl_;
  // Read by the steps above: the index's change counter, its status and the
  // key length of each tag.
  const uint64_t* version_ = nullptr;
  CdxStatus* status_ = nullptr;
  const uint16_t* keyLengths_ = nullptr;
};

}  // namespace c4
