// The compound index: one B-tree of 512-byte pages per tag, plus the tag
// directory, itself a tag whose keys are the upper-case tag names and whose
// record numbers are the offsets of the tag headers.
//
// Page layouts (integers in page headers little-endian, record numbers and
// child pointers of interior entries big-endian):
//   tag header   0 root, 4 free list, 8 version, 12 key length, 14 options,
//                15 signature, 502 descending, 504/506 FOR text start/length,
//                508/510 key text start/length, 512.. the texts (NUL-ended).
//   interior     0 attributes (1 root, 2 leaf), 2 key count, 4 left, 8 right,
//                12.. entries of key + record number + child page.
//   compact leaf 0..11 as interior, 12 free bytes, 14 record mask, 18 dup
//                mask, 19 trail mask, 20..22 bit widths, 23 entry bytes,
//                24.. packed entries from the front, key bytes from the back.
// Interior keys are the last (key, record) of their child. The free list
// starts in the file header; a free page holds the next free page in its
// first four bytes followed by a marker, so a stale pointer is never reused.
#include "Cdx.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "FileIo.h"
#include "PageMap.h"

namespace c4 {
namespace {

constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kLeafStart = 24;
constexpr size_t kLeafSpace = kPage - kLeafStart;  // 488
constexpr size_t kInteriorStart = 12;
constexpr size_t kInteriorSpace = kPage - kInteriorStart;  // 500
constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;
constexpr uint8_t kOptUnique = 0x01;
constexpr uint8_t kOptFor = 0x08;
constexpr uint8_t kOptCompact = 0x20;
constexpr uint8_t kOptCompound = 0x40;
constexpr uint8_t kOptStructural = 0x80;
constexpr uint16_t kMaxKeyLength = 240;        // read: the format's limit
constexpr uint16_t kMaxCreateKeyLength = 120;  // write: keeps three keys to an interior page
constexpr uint16_t kDirKeyLength = 10;
constexpr int kMaxDepth = 32;
constexpr char kFreeMark[8] = {'K', 'C', 'D', 'X', 'F', 'R', 'E', 'E'};

using kestrel::fileio::GetLE16;
using kestrel::fileio::GetLE32;
using kestrel::fileio::GetBE32;
using kestrel::fileio::GetBE64;
using kestrel::fileio::PutLE16;
using kestrel::fileio::PutLE32;
using kestrel::fileio::PutBE32;

// A page or header that cannot be what the format says; every message starts
// with "damaged index" so callers can tell damage from refused input.
struct Damage : std::runtime_error {
  explicit Damage(const std::string& what) : std::runtime_error("damaged index: " + what) {}
};

// Bits needed to hold `v`.
unsigned bitsFor(uint64_t v) {
  unsigned b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

std::string hex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

int compareEntry(std::string_view ak, uint32_t ar, std::string_view bk, uint32_t br) {
  int c = ak.compare(bk);
  if (c != 0) return c < 0 ? -1 : 1;
  return ar < br ? -1 : (ar > br ? 1 : 0);
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

size_t trailCount(std::string_view k, char fill) {
  size_t t = 0;
  while (t < k.size() && k[k.size() - 1 - t] == fill) ++t;
  return t;
}

size_t dupCount(std::string_view a, std::string_view b, size_t limit) {
  size_t d = 0;
  while (d < limit && a[d] == b[d]) ++d;
  return d;
}

// Key bytes entry i stores when `prev` (may be empty) precedes it.
size_t storedBytes(std::string_view k, std::string_view prev, char fill) {
  size_t trail = trailCount(k, fill);
  size_t dup = prev.empty() ? 0 : dupCount(k, prev, k.size() - trail);
  return k.size() - trail - dup;
}


// Asks for the cache lines of `bytes` bytes at `p` without waiting for them.
inline void prefetchLines(const void* p, size_t bytes) {
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const char*>(p) + at);
}

// Narrows [lo, hi) of keys `stride` bytes apart to those whose 8 bytes at
// `at`, read as a big-endian number, equal `want`: the ones below it are
// counted in one pass of independent compares, not found by branches.
template <class Stride>
inline void narrowBy8(const void* keys, Stride stride, size_t at, uint64_t want, size_t& lo, size_t& hi) {
  auto* base = static_cast<const char*>(keys);
  size_t below = 0, equal = 0;
  for (size_t i = lo; i < hi; ++i) {
    uint64_t mine = GetBE64(base + i * stride + at);
    below += mine < want;
    equal += mine == want;
  }
  lo += below;
  hi = lo + equal;
}

// One decoded page. Keys are stored back to back, keyLength bytes each.
// An interior page is an InteriorNode (below), which also holds the page's
// entries as stored, for seeks.
struct Node {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint16_t keyLength = 0;
  char fill = ' ';
  bool hasImage = false;    // an InteriorNode
  bool imageValid = false;  // its image holds the entries as they are now (size() of them)
  uint32_t left = kNone, right = kNone;
  std::string keys;
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;   // interior only
  size_t rawFree = 0, rawUsed = 0;  // a decoded leaf's free-space field and the bytes it really uses
  // The key bytes this leaf takes in our packing, kept by insert() and
  // erase() once known (kUnknown after other changes); maxRec may only be
  // too high meanwhile, which errs on the safe side.
  static constexpr size_t kUnknown = ~size_t(0);
  size_t keyBytes = kUnknown;
  uint32_t maxRec = 0;
  CacheBudget::Item item;  // linked while the page cache holds this node

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  bool leaf() const { return attr & kAttrLeaf; }
  bool root() const { return attr & kAttrRoot; }
  size_t size() const { return recnos.size(); }
  std::string_view key(size_t i) const { return std::string_view(keys).substr(i * keyLength, keyLength); }
  std::string_view lastKey() const { return key(size() - 1); }
  // Key i into `out` (a plain copy when `out` has the key's length already).
  void copyKey(size_t i, std::string& out) const {
    if (out.size() == keyLength)
      copyBytes(out.data(), keys.data() + i * keyLength, keyLength);
    else
      out.assign(key(i));
  }
  uint32_t lastRec() const { return recnos.back(); }
  // Stored key bytes of entry i after entry `prev` (none: npos).
  size_t stored(size_t i, size_t prev) const {
    return storedBytes(key(i), prev == std::string::npos ? std::string_view() : key(prev), fill);
  }
  size_t before(size_t i) const { return i ? i - 1 : std::string::npos; }
  inline const uint8_t* image() const;
  // The entries of an interior page as stored (key, record number, child)
  // from `entries`, `size()` of them; called when the page is read or written.
  inline void setImage(const uint8_t* entries);
  void insert(size_t i, std::string_view k, uint32_t r, uint32_t child = 0) {
    imageValid = false;
    bool track = leaf() && keyBytes != kUnknown;
    if (track && i < size()) keyBytes -= stored(i, before(i));
    keys.insert(i * keyLength, k.data(), k.size());
    recnos.insert(recnos.begin() + long(i), r);
    if (!leaf()) children.insert(children.begin() + long(i), child);
    if (track) {
      keyBytes += stored(i, before(i)) + (i + 1 < size() ? stored(i + 1, i) : 0);
      maxRec = std::max(maxRec, r);
    }
  }
  // A new last entry of a leaf being filled in order (no tracked key bytes).
  void append(std::string_view k, uint32_t r) {
    imageValid = false;
    keyBytes = kUnknown;
    keys.append(k.data(), k.size());
    recnos.push_back(r);
  }
  void erase(size_t i) {
    imageValid = false;
    bool track = leaf() && keyBytes != kUnknown;
    if (track) keyBytes -= stored(i, before(i)) + (i + 1 < size() ? stored(i + 1, i) : 0);
    keys.erase(i * keyLength, keyLength);
    recnos.erase(recnos.begin() + long(i));
    if (!leaf()) children.erase(children.begin() + long(i));
    if (track && i < size()) keyBytes += stored(i, before(i));
  }
  // Cuts the entries to the first `count`.
  void keep(size_t count) {
    imageValid = false;
    keys.resize(count * keyLength);
    recnos.resize(count);
    if (!leaf()) children.resize(count);
    keyBytes = kUnknown;
  }
  // First entry >= (k, r); size() when none.
  size_t lowerBound(std::string_view k, uint32_t r) const {
    size_t count = size();
    if (count == 0) return 0;
    const char* base = keys.data();
    size_t n = std::min<size_t>(k.size(), keyLength);
    int tie = keyLength < k.size() ? -1 : (keyLength > k.size() ? 1 : 0);
    // Entry i < (k, r): keys compared 8 bytes at a time as big-endian
    // numbers, the last few bytes by memcmp. The record number is read only
    // for equal keys: a search touches few lines.
    auto less = [&](size_t i) {
      const char* key = base + i * keyLength;
      size_t at = 0;
      for (; at + 8 <= n; at += 8) {
        uint64_t mine = GetBE64(key + at), want = GetBE64(k.data() + at);
        if (mine != want) return mine < want;
      }
      int c = std::memcmp(key + at, k.data() + at, n - at);
      if (c == 0) c = tie;
      if (c == 0) return recnos[i] < r;
      return c < 0;
    };
    size_t lo = 0;
    if (count <= 32 && n >= 8) {
      // A page of few keys (an interior page, a small leaf): the keys below
      // and equal to the target in their first 8 bytes counted in one pass
      // of independent compares, then the next 8 bytes of the equal ones,
      // and so on; the rest of the equal keys one by one.
      size_t hi = count;
      if (keyLength == 8)
        narrowBy8(base, std::integral_constant<size_t, 8>(), 0, GetBE64(k.data()), lo, hi);
      else
        for (size_t at = 0; lo < hi && at + 8 <= n; at += 8)
          narrowBy8(base, size_t(keyLength), at, GetBE64(k.data() + at), lo, hi);
      while (lo < hi && less(lo)) ++lo;
      return lo;
    }
    // The first entry not less lies in [lo, lo + count]; each step halves
    // the range without a branch on the comparison, and asks for the keys
    // of both places the next step may look at.
    while (count > 1) {
      size_t half = count / 2, next = (count - half) / 2;
      if (next > 0) {
        __builtin_prefetch(base + (lo + next - 1) * keyLength);
        __builtin_prefetch(base + (lo + half + next - 1) * keyLength);
      }
      lo += half & (size_t(0) - size_t(less(lo + half - 1)));
      count -= half;
    }
    return lo + size_t(less(lo));
  }
};
using NodeP = std::shared_ptr<Node>;

// An interior page: a Node and its entries as the page stores them, in one
// block, so that a seek's search of the page and its child pointer are in
// lines it can ask for at once with the node's own.
struct InteriorNode : Node {
  uint8_t entries[kInteriorSpace];
  InteriorNode() { hasImage = true; }
};

const uint8_t* Node::image() const {
  return hasImage && imageValid ? static_cast<const InteriorNode*>(this)->entries : nullptr;
}

void Node::setImage(const uint8_t* from) {
  if (!hasImage || leaf() || size() * (size_t(keyLength) + 8) > kInteriorSpace) {
    imageValid = false;
    return;
  }
  std::memcpy(static_cast<InteriorNode*>(this)->entries, from, size() * (size_t(keyLength) + 8));
  imageValid = true;
}

NodeP makeNode(uint16_t attr) {
  NodeP n = (attr & kAttrLeaf) ? std::make_shared<Node>() : std::make_shared<InteriorNode>();
  n->attr = attr;
  return n;
}

// First entry >= `k` (record number 0) of an interior page's stored
// entries: the keys below in their first 8 bytes counted in one pass of
// independent compares, then the next 8 bytes of the equal ones, and so
// on; the last few bytes of the equal ones one by one.
size_t searchImage(const uint8_t* base, size_t count, uint16_t keyLength, std::string_view k) {
  const size_t stride = size_t(keyLength) + 8;
  const size_t n = std::min<size_t>(k.size(), keyLength);
  // An entry equal to the target in its first n bytes is less only when
  // the target is longer; with record number 0 never by record.
  const bool shorterLess = keyLength < k.size();
  if (keyLength == 8 && n == 8) {
    uint64_t want = GetBE64(k.data());
    size_t below = 0;
    for (size_t i = 0; i < count; ++i) below += GetBE64(base + i * 16) < want;
    if (shorterLess)
      while (below < count && GetBE64(base + below * 16) == want) ++below;
    return below;
  }
  size_t lo = 0, hi = count, at = 0;
  for (; lo < hi && at + 8 <= n; at += 8) narrowBy8(base, stride, at, GetBE64(k.data() + at), lo, hi);
  while (lo < hi) {
    int c = n > at ? std::memcmp(base + lo * stride + at, k.data() + at, n - at) : 0;
    if (c > 0 || (c == 0 && !shorterLess)) break;
    ++lo;
  }
  return lo;
}

// Compression layout of a compact leaf holding the given entries.
struct LeafLayout {
  unsigned recBits, dupBits, trailBits, entryBytes;
};

LeafLayout leafLayout(uint16_t keyLength, uint32_t maxRecno) {
  LeafLayout l;
  l.dupBits = l.trailBits = bitsFor(keyLength);
  unsigned rec = std::max(bitsFor(maxRecno), 8u);
  l.entryBytes = (rec + l.dupBits + l.trailBits + 7) / 8;
  l.recBits = std::min(32u, l.entryBytes * 8 - l.dupBits - l.trailBits);
  return l;
}

size_t interiorCapacity(uint16_t keyLength) { return kInteriorSpace / (keyLength + 8u); }

bool fits(Node& n) {
  if (!n.leaf()) return n.size() <= interiorCapacity(n.keyLength);
  if (n.keyBytes == Node::kUnknown) {
    n.keyBytes = 0;
    n.maxRec = 0;
    for (size_t i = 0; i < n.size(); ++i) {
      n.keyBytes += n.stored(i, n.before(i));
      n.maxRec = std::max(n.maxRec, n.recnos[i]);
    }
  }
  return n.size() * leafLayout(n.keyLength, n.maxRec).entryBytes + n.keyBytes <= kLeafSpace;
}

void encode(const Node& n, uint8_t* page) {
  if (!n.leaf() && n.size() > interiorCapacity(n.keyLength)) throw Damage("index page " + hex(n.offset) + " overflows");
  std::memset(page, 0, kPage);
  PutLE16(page, n.attr);
  PutLE16(page + 2, uint16_t(n.size()));
  PutLE32(page + 4, n.left);
  PutLE32(page + 8, n.right);
  if (!n.leaf()) {
    uint8_t* p = page + kInteriorStart;
    for (size_t i = 0; i < n.size(); ++i) {
      std::memcpy(p, n.key(i).data(), n.keyLength);
      PutBE32(p + n.keyLength, n.recnos[i]);
      PutBE32(p + n.keyLength + 4, n.children[i]);
      p += n.keyLength + 8;
    }
    return;
  }
  uint32_t maxRec = 0;
  for (uint32_t r : n.recnos) maxRec = std::max(maxRec, r);
  LeafLayout l = leafLayout(n.keyLength, maxRec);
  uint8_t* entry = page + kLeafStart;
  uint8_t* keyEnd = page + kPage;
  for (size_t i = 0; i < n.size(); ++i) {
    std::string_view k = n.key(i);
    size_t trail = trailCount(k, n.fill);
    size_t dup = i == 0 ? 0 : dupCount(k, n.key(i - 1), k.size() - trail);
    size_t len = k.size() - trail - dup;
    if (size_t(keyEnd - entry) < len + l.entryBytes) throw Damage("index page " + hex(n.offset) + " overflows");
    keyEnd -= len;
    std::memcpy(keyEnd, k.data() + dup, len);
    uint64_t v = uint64_t(n.recnos[i]) | (uint64_t(dup) << l.recBits) | (uint64_t(trail) << (l.recBits + l.dupBits));
    for (unsigned b = 0; b < l.entryBytes; ++b) entry[b] = uint8_t(v >> (8 * b));
    entry += l.entryBytes;
  }
  PutLE16(page + 12, uint16_t(keyEnd - entry));
  PutLE32(page + 14, l.recBits >= 32 ? 0xFFFFFFFFu : ((1u << l.recBits) - 1));
  page[18] = uint8_t((1u << l.dupBits) - 1);
  page[19] = uint8_t((1u << l.trailBits) - 1);
  page[20] = uint8_t(l.recBits);
  page[21] = uint8_t(l.dupBits);
  page[22] = uint8_t(l.trailBits);
  page[23] = uint8_t(l.entryBytes);
}

[[noreturn, gnu::cold, gnu::noinline]] void badLeaf(uint32_t offset, const std::string& what) {
  throw Damage("index page " + hex(offset) + ": " + what);
}

// Calls f(i, recno, dup, stored, len) for the packed entries of a leaf page
// in order (record number, bytes the key shares with the key before it,
// where and how many of its bytes are stored; the rest is fill) while it
// returns true. Throws Damage for a header or an entry that does not fit
// the page. Returns the bytes of the page the entries read take.
// A leaf page's entry packing, read from its header and checked against
// the page: throws Damage for a header that does not fit it.
struct LeafPacking {
  size_t count;
  uint32_t recMask;
  uint64_t dupMask, trailMask, entryMask;
  unsigned recBits, trailShift, bytes;
  size_t entriesEnd;  // where the packed entries end in the page

  LeafPacking(const uint8_t* page, uint32_t offset) {
    count = GetLE16(page + 2);
    recMask = GetLE32(page + 14);
    dupMask = page[18];
    trailMask = page[19];
    recBits = page[20];
    unsigned dupBits = page[21], trailBits = page[22];
    bytes = page[23];
    if (count > 0 && (bytes < 1 || bytes > 8 || recBits > 32 || recBits + dupBits + trailBits > bytes * 8))
      badLeaf(offset, "bad leaf compression header");
    if (count * bytes > kLeafSpace) badLeaf(offset, "key count " + std::to_string(count) + " does not fit the page");
    entryMask = bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    // All 64 bits may go to record and duplicate counts: no trailing field then.
    trailShift = recBits + dupBits;
    if (trailShift >= 64) trailMask = 0, trailShift = 0;
    entriesEnd = kLeafStart + count * bytes;
  }
  // The packed bits of the entry at `entry`.
  uint64_t bitsAt(const uint8_t* page, const uint8_t* entry) const {
    if (entry + 8 <= page + kPage) return kestrel::fileio::GetLE64(entry) & entryMask;
    uint64_t v = 0;
    for (unsigned b = 0; b < bytes; ++b) v |= uint64_t(entry[b]) << (8 * b);
    return v;
  }
};

template <class F>
size_t forEachEntry(const uint8_t* page, uint32_t offset, uint16_t keyLength, F&& f) {
  const LeafPacking pk(page, offset);
  const size_t count = pk.count, entriesEnd = pk.entriesEnd;
  const uint8_t* entry = page + kLeafStart;
  size_t keyEnd = kPage;
  for (size_t i = 0; i < count; ++i, entry += pk.bytes) {
    uint64_t v = pk.bitsAt(page, entry);
    size_t dup = size_t((v >> pk.recBits) & pk.dupMask), trail = size_t((v >> pk.trailShift) & pk.trailMask);
    if (dup + trail > keyLength || (i == 0 && dup > 0)) badLeaf(offset, "bad key compression counts");
    size_t len = keyLength - dup - trail;
    if (keyEnd < entriesEnd + len) badLeaf(offset, "keys overlap the entries");
    keyEnd -= len;
    if (!f(i, uint32_t(v & pk.recMask), dup, page + keyEnd, len)) break;
  }
  return entriesEnd - kLeafStart + (kPage - keyEnd);
}

// Masks of a big-endian 8-byte key: kLowBytes[b] its last b bytes,
// kHighBytes[b] its first b bytes.
constexpr std::array<uint64_t, 9> kLowBytes = [] {
  std::array<uint64_t, 9> m{};
  for (unsigned b = 0; b < 8; ++b) m[b] = (uint64_t(1) << (8 * b)) - 1;
  m[8] = ~uint64_t(0);
  return m;
}();
constexpr std::array<uint64_t, 9> kHighBytes = [] {
  std::array<uint64_t, 9> m{};
  for (unsigned b = 0; b <= 8; ++b) m[b] = ~kLowBytes[8 - b];
  return m;
}();

// The `len` stored bytes of an 8-byte key in their place before its
// `trail` fill bytes. The stored bytes never start before the page's
// entries, so the 8 bytes read up to their end are the page's.
inline uint64_t storedNumber(const uint8_t* stored, size_t len, size_t trail) {
  return len ? (GetBE64(stored + len - 8) & kLowBytes[len]) << (8 * trail) : 0;
}

// Decodes a page read for a tag with the given key length and fill byte;
// throws Damage for anything that does not fit the page.
NodeP decode(const uint8_t* page, uint32_t offset, uint16_t keyLength, char fill, std::string* spareKeys = nullptr) {
  NodeP n = makeNode(GetLE16(page));
  if (spareKeys) {
    n->keys.swap(*spareKeys);  // its buffer, not its bytes
    n->keys.clear();
  }
  n->offset = offset;
  n->attr = GetLE16(page);
  n->keyLength = keyLength;
  n->fill = fill;
  size_t count = GetLE16(page + 2);
  n->left = GetLE32(page + 4);
  n->right = GetLE32(page + 8);
  auto where = [offset] { return "index page " + hex(offset) + ": "; };
  if (n->attr > 3) throw Damage(where() + "unknown page attributes " + std::to_string(n->attr));
  n->keys.reserve(count * keyLength);
  n->recnos.reserve(count);
  if (!n->leaf()) {
    if (count > interiorCapacity(keyLength))
      throw Damage(where() + "key count " + std::to_string(count) + " does not fit the page");
    const uint8_t* p = page + kInteriorStart;
    n->children.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      n->keys.append(reinterpret_cast<const char*>(p), keyLength);
      n->recnos.push_back(GetBE32(p + keyLength));
      n->children.push_back(GetBE32(p + keyLength + 4));
      p += keyLength + 8;
    }
    n->setImage(page + kInteriorStart);
    return n;
  }
  // Every key starts as fill bytes, so only its shared and stored bytes are copied.
  n->keys.assign(count * keyLength, fill);
  n->recnos.resize(count);
  char* out = n->keys.data();
  uint32_t* recnos = n->recnos.data();
  if (keyLength == 8) {
    // Numeric keys: each built in a register from the one before, its
    // stored bytes and the fill.
    uint64_t fills = 0x0101010101010101ull * uint8_t(fill), prev = 0;
    n->rawUsed = forEachEntry(page, offset, 8, [&](size_t i, uint32_t recno, size_t dup, const uint8_t* stored, size_t len) {
      size_t trail = 8 - dup - len;
      prev = (prev & kHighBytes[dup]) | storedNumber(stored, len, trail) | (fills & kLowBytes[trail]);
      kestrel::fileio::PutBE64(out + i * 8, prev);
      recnos[i] = recno;
      return true;
    });
  } else {
    n->rawUsed = forEachEntry(page, offset, keyLength,
                              [&](size_t i, uint32_t recno, size_t dup, const uint8_t* stored, size_t len) {
                                char* key = out + i * keyLength;
                                copyBytes(key, key - keyLength, dup);
                                copyBytes(key + dup, stored, len);
                                recnos[i] = recno;
                                return true;
                              });
  }
  n->rawFree = GetLE16(page + 12);
  return n;
}

// The first entry >= (k, r) of a leaf page in its stored form, found
// without decoding the page. False when every entry is smaller; throws
// Damage as decode() would for the entries it reads.
struct StoredHit {
  std::string& key;  // (a position's own: its buffer is reused)
  uint32_t recno = 0;
  size_t slot = 0;
};
// searchStored() for numeric keys (8 bytes, `target` as a big-endian
// number): each key built in a register from the one before, as decode()
// does, in a loop of its own over the packed entries with forEachEntry()'s
// checks, so that the page's layout stays in registers.
bool searchStoredNumber(const uint8_t* page, uint32_t offset, uint64_t fills, uint64_t target, uint32_t r,
                        StoredHit& hit) {
  const LeafPacking pk(page, offset);
  const size_t count = pk.count, entriesEnd = pk.entriesEnd;
  const uint8_t* entry = page + kLeafStart;
  size_t keyEnd = kPage;
  uint64_t key = 0;
  for (size_t i = 0; i < count; ++i, entry += pk.bytes) {
    uint64_t v = pk.bitsAt(page, entry);
    size_t dup = size_t((v >> pk.recBits) & pk.dupMask), trail = size_t((v >> pk.trailShift) & pk.trailMask);
    if (dup + trail > 8 || (i == 0 && dup > 0)) badLeaf(offset, "bad key compression counts");
    size_t len = 8 - dup - trail;
    if (keyEnd < entriesEnd + len) badLeaf(offset, "keys overlap the entries");
    keyEnd -= len;
    // The 8 bytes up to the stored ones' end lie in the page (past its
    // entries); with none stored (and so 8 bytes of fill) the mask makes 0.
    uint64_t stored = (GetBE64(page + keyEnd + len - 8) & kLowBytes[len]) << ((8 * trail) & 63);
    key = (key & kHighBytes[dup]) | stored | (fills & kLowBytes[trail]);
    uint32_t recno = uint32_t(v & pk.recMask);
    if (key > target || (key == target && recno >= r)) {
      hit.recno = recno;
      hit.slot = i;
      hit.key.resize(8);
      kestrel::fileio::PutBE64(hit.key.data(), key);
      return true;
    }
  }
  return false;
}

bool searchStored(const uint8_t* page, uint32_t offset, uint16_t keyLength, char fill, std::string_view k, uint32_t r,
                  StoredHit& hit) {
  uint64_t fills = 0x0101010101010101ull * uint8_t(fill);
  bool found = false;
  if (keyLength == 8 && k.size() == 8) return searchStoredNumber(page, offset, fills, GetBE64(k.data()), r, hit);
  // Longer keys are not rebuilt: the key before an entry equals the target
  // in its first `shared` bytes, so an entry that shares more than that with
  // the key before it compares as that key did and is passed over unread.
  // Any other entry shares its first `dup` bytes with the target too, so
  // only its stored bytes and the fill after them are compared, and only
  // the hit's key is built.
  size_t limit = std::min<size_t>(keyLength, k.size()), shared = 0;
  // Past the end of the compared bytes: by length, then record number.
  int past = keyLength != k.size() ? (keyLength < k.size() ? -1 : 1) : 0;
  // The target's bytes from `tail` to `limit` are all fill.
  size_t tail = limit;
  while (tail > 0 && k[tail - 1] == fill) --tail;
  size_t hitDup = 0, hitLen = 0;
  const uint8_t* hitStored = nullptr;
  forEachEntry(page, offset, keyLength, [&](size_t i, uint32_t recno, size_t dup, const uint8_t* stored, size_t len) {
    if (dup > shared) return true;
    // Bytes [dup, dup + len) are stored, the rest up to keyLength fill.
    size_t j = dup, end = std::min(dup + len, limit);
    int c = 0;
    if (len <= 8 && dup + 8 <= limit) {
      // The key's next 8 bytes against the target's, as big-endian numbers.
      uint64_t mine = storedNumber(stored, len, 8 - len) | (fills & kLowBytes[8 - len]);
      uint64_t theirs = GetBE64(k.data() + dup);
      if (mine != theirs) {
        j = dup + size_t(__builtin_clzll(mine ^ theirs)) / 8;
        c = mine < theirs ? -1 : 1;
      } else {
        j = end;
      }
    }
    if (c == 0) {
      while (j < end && stored[j - dup] == uint8_t(k[j])) ++j;
      if (j < end) {
        c = stored[j - dup] < uint8_t(k[j]) ? -1 : 1;
      } else if (j < tail) {
        while (k[j] == fill) ++j;  // stops before tail: k[tail - 1] is not fill
        c = uint8_t(fill) < uint8_t(k[j]) ? -1 : 1;
      } else {
        j = limit;
        c = past ? past : (recno < r ? -1 : (recno > r ? 1 : 0));
      }
    }
    shared = j;
    if (c < 0) return true;
    hit.recno = recno;
    hit.slot = i;
    hitDup = dup;
    hitStored = stored;
    hitLen = len;
    found = true;
    return false;
  });
  if (!found) return false;
  // The hit shares its first hitDup bytes (no more than `shared`) with the target.
  // (Short copies without calls: the key's buffer is the position's, of
  // the key's length already after the first seek.)
  if (hit.key.size() != keyLength) hit.key.resize(keyLength);
  char* out = hit.key.data();
  copyBytes(out, k.data(), hitDup);
  copyBytes(out + hitDup, hitStored, hitLen);
  size_t rest = keyLength - hitDup - hitLen;
  if (rest) std::memset(out + hitDup + hitLen, fill, rest);
  return true;
}

struct TagState {
  CdxTagDef def;
  uint32_t header = 0;  // offset of the tag header
  uint32_t root = 0;
  uint8_t options = 0;
  // The depth below the root at which seeks last found a leaf in its
  // stored form (-1: none yet): a hint, checked by the page's attributes.
  mutable int storedLeafDepth = -1;
  char fill() const { return def.numeric ? '\0' : ' '; }
};

}  // namespace

struct CdxIndex::Impl final : CacheBudget::Owner {
  explicit Impl(BlockFile& f) : file(f) {}
  ~Impl() { clearCache(); }

  BlockFile& file;
  TagState dir;
  std::vector<TagState> tags;
  uint32_t freeHead = kNone;
  uint64_t reads = 0;
  // Bumped by every change; positions carry it. Drawn from one counter for
  // all indexes, so a position never matches an index it was not taken in.
  uint64_t version = bump();
  static uint64_t bump() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }
  std::string error;

  CdxStatus status = CdxStatus::Ok;
  std::vector<uint16_t> keyLengths;  // of the tags, for CdxIndex::holds()
  // Decoded pages by page number (offset / 512).
  PageMap<NodeP> cache;
  CacheBudget ownBudget;
  CacheBudget* budget = &ownBudget;

  uint64_t pageCount() const { return file.size() / kPage; }

  void validPointer(uint32_t off, const char* what) const {
    if (off == kNone || off % kPage != 0 || off < 2 * kPage || uint64_t(off) + kPage > file.size())
      throw Damage(std::string(what) + " " + hex(off) + " is outside the index file");
  }

  void readRaw(uint32_t off, uint8_t* buf, size_t len) {
    ++reads;
    if (!file.read(off, buf, len)) throw Damage("index page " + hex(off) + " cannot be read");
  }

  // A page where the file holds it in memory, else read into `buf`; valid
  // until the next call on the file.
  const uint8_t* pageBytes(uint32_t off, std::array<uint8_t, kPage>& buf) {
    if (auto* p = static_cast<const uint8_t*>(file.view(off, kPage))) {
      ++reads;
      return p;
    }
    readRaw(off, buf.data(), kPage);
    return buf.data();
  }

  static size_t bytesOf(const Node& n) {
    return (n.hasImage ? sizeof(InteriorNode) : sizeof(Node)) + n.keys.capacity() + 4 * (n.recnos.capacity() + n.children.capacity()) + 128;
  }

  // Interior pages count as the budget's upper levels: kept while leaves go.
  void remember(const NodeP& n) {
    forget(n->offset);
    cache.slot(n->offset / kPage) = n;
    size_t bytes = bytesOf(*n);
    if (n->leaf()) {
      leafBytes += bytes;
      ++leavesKept;
    }
    budget->add(n->item, this, n->offset, bytes, !n->leaf());
  }

  // What decoded leaves have taken so far, for an estimate of the whole.
  uint64_t leafBytes = 0, leavesKept = 0;

  // When the index's pages, decoded, would take more than half the budget,
  // seeks search leaves in their stored form (the index file's pages, which
  // the budget can hold): decoding a leaf that will not stay costs more
  // than searching it as stored.
  bool searchLeavesStored() const {
    // (Compared multiplied out: this is asked at every seek, and a division
    // costs more than the rest of the question.)
    using Wide = unsigned __int128;  // the counts only grow
    return leavesKept >= 16 && Wide(pageCount()) * leafBytes > Wide(budget->limit() / 2) * leavesKept;
  }

  void evict(uint64_t off) override {
    if (NodeP* n = cache.find(off / kPage)) recycle(*n);
  }

  void forget(uint32_t off) {
    NodeP* n = cache.find(off / kPage);
    if (!n) return;
    budget->remove((*n)->item);
    recycle(*n);
  }

  // The key buffers of leaves that went, for the next leaves decoded: a pass
  // over more leaves than the cache holds allocates little.
  std::vector<std::string> spareKeys;
  void recycle(NodeP& n) {
    if (n.use_count() == 1 && n->leaf() && spareKeys.size() < 8) spareKeys.push_back(std::move(n->keys));
    n.reset();
  }
  NodeP decodeSpare(const uint8_t* page, uint32_t off, const TagState& t) {
    std::string keys;
    if (!spareKeys.empty()) {
      keys.swap(spareKeys.back());
      spareKeys.pop_back();
    }
    return decode(page, off, t.def.keyLength, t.fill(), &keys);
  }

  void clearCache() {
    cache.forEach([&](uint64_t, NodeP& n) { budget->remove(n->item); });
    cache.clear();
  }

  // The decoded page at `off` when the cache holds it for this tag's keys.
  NodeP* cachedSlot(const TagState& t, uint32_t off) {
    NodeP* c = cache.find(off / kPage);
    if (!c || (*c)->keyLength != t.def.keyLength || (*c)->fill != t.fill()) return nullptr;
    budget->touch((*c)->item);
    return c;
  }
  const Node* cached(const TagState& t, uint32_t off) {
    NodeP* c = cachedSlot(t, off);
    return c ? c->get() : nullptr;
  }

  NodeP load(const TagState& t, uint32_t off) {
    if (NodeP* c = cachedSlot(t, off)) return *c;
    validPointer(off, "page pointer");
    std::array<uint8_t, kPage> buf;
    NodeP n = decodeSpare(pageBytes(off, buf), off, t);
    remember(n);
    return n;
  }

  // Reads and decodes a page past the cache; a cached copy must agree with it.
  NodeP loadFresh(const TagState& t, uint32_t off) {
    validPointer(off, "page pointer");
    std::array<uint8_t, kPage> buf;
    readRaw(off, buf.data(), kPage);
    NodeP n = decode(buf.data(), off, t.def.keyLength, t.fill());
    if (NodeP* cached = cache.find(off / kPage)) {
      const Node& c = **cached;
      if (c.keyLength == n->keyLength && (c.attr != n->attr || c.left != n->left || c.right != n->right ||
                                          c.keys != n->keys || c.recnos != n->recnos || c.children != n->children))
        throw Damage("index page " + hex(off) + " differs from its cached copy");
    }
    return n;
  }

  void store(const NodeP& n) {
    std::array<uint8_t, kPage> buf;
    encode(*n, buf.data());
    file.write(n->offset, buf.data(), kPage);
    if (!n->leaf()) n->setImage(buf.data() + kInteriorStart);
    // A changed leaf of an index too large to keep decoded is not kept so:
    // its bytes stay in the file's page cache (a cached page of the file
    // holds eight index pages, each in less than half the room a decoded
    // leaf takes), which serves the next change or seek there.
    if (n->leaf() && searchLeavesStored())
      forget(n->offset);
    else
      remember(n);
  }

  void writeFreeHead() {
    uint8_t b[4];
    PutLE32(b, freeHead);
    file.write(4, b, 4);
  }

  void writeRoot(TagState& t) {
    uint8_t b[4];
    PutLE32(b, t.root);
    file.write(t.header, b, 4);
  }

  // A page that is really on our free list: in range and marked.
  bool freePage(uint32_t off, uint32_t* next) {
    if (off == kNone || off == 0 || off % kPage != 0 || off < 2 * kPage || uint64_t(off) + kPage > file.size())
      return false;
    uint8_t b[12];
    readRaw(off, b, sizeof b);
    if (std::memcmp(b + 4, kFreeMark, sizeof kFreeMark) != 0) return false;
    *next = GetLE32(b);
    return true;
  }

  uint32_t allocate() {
    uint32_t next = kNone;
    uint32_t oldHead = freeHead;
    uint32_t off;
    if (freeHead != kNone && freePage(freeHead, &next)) {
      off = freeHead;
      freeHead = next;
    } else {
      // Nothing usable on the list (a list another writer kept in its own
      // way is left alone): grow the file.
      uint64_t end = (file.size() + kPage - 1) / kPage * kPage;
      if (end + kPage > 0xFFFFFFFEull) throw std::length_error("the index file has reached its 4 GB limit");
      off = uint32_t(end);
      freeHead = kNone;
    }
    if (freeHead != oldHead) writeFreeHead();
    static const uint8_t zero[kPage] = {};
    file.write(off, zero, kPage);
    forget(off);
    return off;
  }

  void release(uint32_t off) {
    forget(off);
    uint8_t b[kPage] = {};
    PutLE32(b, freeHead);
    std::memcpy(b + 4, kFreeMark, sizeof kFreeMark);
    file.write(off, b, kPage);
    freeHead = off;
    writeFreeHead();
  }

  NodeP newNode(const TagState& t, uint16_t attr) {
    NodeP n = makeNode(attr);
    n->offset = allocate();
    n->keyLength = t.def.keyLength;
    n->fill = t.fill();
    n->keyBytes = 0;
    return n;
  }

  NodeP child(const TagState& t, const Node& parent, size_t i, int depth) {
    if (depth >= kMaxDepth) throw Damage("index tree of tag " + t.def.name + " is too deep (a page loop?)");
    NodeP c = load(t, parent.children[i]);
    checkChild(t, *c, depth);
    return c;
  }

  // A page reached `depth` levels below the root.
  void checkChild(const TagState& t, const Node& c, int depth) {
    if (depth >= kMaxDepth) throw Damage("index tree of tag " + t.def.name + " is too deep (a page loop?)");
    if (c.root()) throw Damage("index page " + hex(c.offset) + " is a root below another page");
    // Emptied pages leave the tree, so an empty interior page below the root
    // is damage, not the end of the entries.
    if (!c.leaf() && c.size() == 0) throw Damage("index page " + hex(c.offset) + " is an empty interior page");
  }

  // ---- navigation ----

  struct Cursor {
    NodeP leaf;
    size_t slot = 0;
  };

  // Leaf and slot of the first entry >= (k, r); leaf null when none.
  Cursor locate(const TagState& t, std::string_view k, uint32_t r) {
    NodeP n = load(t, t.root);
    int depth = 0;
    while (!n->leaf()) {
      size_t i = n->lowerBound(k, r);
      if (i == n->size()) return {};
      n = child(t, *n, i, ++depth);
    }
    size_t i = n->lowerBound(k, r);
    if (i == n->size()) return stepRight(t, n);
    return {n, i};
  }

  // A seek settled in a leaf's stored form when that leaf is not decoded
  // already; a step from the entry found decodes it. False when the stored
  // leaf does not settle it (locate() then does).
  bool seekStored(const TagState& t, std::string_view k, CdxPosition& pos) {
    // Raw pointers down the tree: the cache holds each page while nothing
    // is added to it, and after a page is added only that page is used.
    const Node* n = cached(t, t.root);
    if (!n) n = load(t, t.root).get();
    int depth = 0;
    while (!n->leaf()) {
      uint32_t off;
      if (const uint8_t* entries = n->image()) {
        // The page's entries as stored, in the node's own block (their
        // lines asked for with the node's): keys and child pointers side by side.
        size_t i = searchImage(entries, n->size(), n->keyLength, k);
        if (i == n->size()) return false;
        off = GetBE32(entries + i * (size_t(n->keyLength) + 8) + n->keyLength + 4);
      } else {
        // The keys and child pointers are asked for together: the search's
        // misses come at once, not one after another.
        prefetchLines(n->keys.data(), n->keys.size());
        prefetchLines(n->children.data(), 4 * n->children.size());
        size_t i = n->lowerBound(k, 0);
        if (i == n->size()) return false;
        off = n->children[i];
      }
      const Node* c = nullptr;
      // At the depth where the leaves were, the page's stored form is read
      // without asking the decoded cache first (the file holds the page as
      // it is, decoded or not; a seek there searches it as stored anyway).
      bool atLeaves = depth + 1 == t.storedLeafDepth;
      if (NodeP* s = atLeaves ? nullptr : cache.find(off / kPage)) {
        // The node's header and, for an interior page, its entries: asked
        // for before any of them is read (past the end of a leaf's node the
        // asking does no harm).
        c = s->get();
        prefetchLines(c, sizeof(InteriorNode));
        if (c->keyLength != t.def.keyLength || c->fill != t.fill())
          c = nullptr;
        else
          budget->touch(const_cast<Node*>(c)->item);
      }
      if (!c) {
        validPointer(off, "page pointer");
        std::array<uint8_t, kPage> buf;
        const uint8_t* page = pageBytes(off, buf);
        // The page is searched from both ends (entries from the front, keys
        // from the back): its lines are asked for at once, not one miss
        // after another.
        prefetchLines(page, kPage);
        uint16_t attr = GetLE16(page);
        if (attr > 3) throw Damage("index page " + hex(off) + ": unknown page attributes " + std::to_string(attr));
        if (attr & kAttrLeaf) {
          if (depth + 1 >= kMaxDepth) throw Damage("index tree of tag " + t.def.name + " is too deep (a page loop?)");
          if (attr & kAttrRoot) throw Damage("index page " + hex(off) + " is a root below another page");
          t.storedLeafDepth = depth + 1;
          StoredHit hit{pos.key};
          if (!searchStored(page, off, t.def.keyLength, t.fill(), k, 0, hit)) return false;
          pos.recno = hit.recno;
          pos.page = off;
          pos.slot = uint32_t(hit.slot);
          pos.tag = uint32_t(&t - tags.data());
          pos.version = version;
          pos.leaf.reset();
          pos.keys = nullptr;
          pos.recnos = nullptr;
          pos.count = 0;
          return true;
        }
        if (atLeaves) t.storedLeafDepth = -1;
        NodeP d = decodeSpare(page, off, t);
        remember(d);
        c = d.get();
      }
      checkChild(t, *c, ++depth);
      n = c;
    }
    return false;
  }

  Cursor edge(const TagState& t, bool lastSide) {
    NodeP n = load(t, t.root);
    int depth = 0;
    while (!n->leaf()) {
      if (n->size() == 0) return {};
      n = child(t, *n, lastSide ? n->size() - 1 : 0, ++depth);
    }
    if (n->size() == 0) return lastSide ? stepLeft(t, n) : stepRight(t, n);
    return {n, lastSide ? n->size() - 1 : 0};
  }

  // First entry of the leaves right of `from`.
  Cursor stepRight(const TagState& t, NodeP from) {
    uint64_t hops = 0;
    NodeP prev = from;
    while (prev->right != kNone) {
      if (++hops > pageCount()) throw Damage("loop in the sibling chain of tag " + t.def.name);
      NodeP n = load(t, prev->right);
      if (!n->leaf() || n->left != prev->offset) throw Damage("broken sibling chain at index page " + hex(n->offset));
      if (n->size() > 0) {
        if (from->size() > 0 && compareEntry(n->key(0), n->recnos[0], from->lastKey(), from->lastRec()) <= 0)
          throw Damage("keys out of order at index page " + hex(n->offset));
        return {n, 0};
      }
      prev = n;
    }
    return {};
  }

  Cursor stepLeft(const TagState& t, NodeP from) {
    uint64_t hops = 0;
    NodeP prev = from;
    while (prev->left != kNone) {
      if (++hops > pageCount()) throw Damage("loop in the sibling chain of tag " + t.def.name);
      NodeP n = load(t, prev->left);
      if (!n->leaf() || n->right != prev->offset) throw Damage("broken sibling chain at index page " + hex(n->offset));
      if (n->size() > 0) {
        if (from->size() > 0 && compareEntry(n->lastKey(), n->lastRec(), from->key(0), from->recnos[0]) >= 0)
          throw Damage("keys out of order at index page " + hex(n->offset));
        return {n, n->size() - 1};
      }
      prev = n;
    }
    return {};
  }

  bool fillPosition(const TagState& t, const Cursor& c, CdxPosition& pos) {
    if (!c.leaf) return false;
    c.leaf->copyKey(c.slot, pos.key);
    pos.recno = c.leaf->recnos[c.slot];
    pos.page = c.leaf->offset;
    pos.slot = uint32_t(c.slot);
    pos.tag = uint32_t(&t - tags.data());
    pos.version = version;
    if (pos.leaf != c.leaf) pos.leaf = c.leaf;
    pos.keys = c.leaf->keys.data();
    pos.recnos = c.leaf->recnos.data();
    pos.count = uint32_t(c.leaf->size());
    return true;
  }

  // The leaf a position holds, while nothing in the index changed since it
  // was taken (every change bumps the version), so the leaf is as decoded.
  const Node* heldLeaf(size_t tag, const CdxPosition& pos) const {
    if (!pos.leaf || pos.version != version || pos.tag != tag) return nullptr;
    auto* n = static_cast<const Node*>(pos.leaf.get());
    return n->offset == pos.page && pos.slot < n->size() ? n : nullptr;
  }

  // The cursor a position still names exactly, when its hint holds.
  Cursor fromHint(const TagState& t, const CdxPosition& pos) {
    if (pos.version != version || pos.page > 0xFFFFFFFFull) return {};
    if (heldLeaf(size_t(&t - tags.data()), pos)) return {std::static_pointer_cast<Node>(pos.leaf), pos.slot};
    NodeP n;
    try {
      n = load(t, uint32_t(pos.page));
    } catch (const Damage&) {
      return {};
    }
    if (!n->leaf() || pos.slot >= n->size() || n->recnos[pos.slot] != pos.recno || n->key(pos.slot) != pos.key)
      return {};
    return {n, pos.slot};
  }

  // ---- changes ----

  // What a change did to a page, for its parent.
  struct Change {
    bool found = true;     // removal: the entry was there
    bool emptied = false;  // the page was unlinked and freed
    std::vector<NodeP> split;  // new right siblings, when the page had to split
  };

  // Rewrites only a page's attributes and sibling links. Pages we do not
  // otherwise change keep the bytes (and the compression) they were written with.
  void storeLinks(const NodeP& n) {
    uint8_t b[12];
    PutLE16(b, n->attr);
    PutLE16(b + 2, uint16_t(n->size()));
    PutLE32(b + 4, n->left);
    PutLE32(b + 8, n->right);
    file.write(n->offset, b, sizeof b);
    remember(n);
  }

  // Where an overfull node is cut: the first entry of each new right page.
  // Two pages when two will do (`appending` keeps the left one full);
  // with the longest keys a leaf may need three.
  std::vector<size_t> cuts(const TagState& t, const Node& n, bool appending) {
    size_t count = n.size();
    if (!n.leaf()) {
      size_t cap = interiorCapacity(t.def.keyLength);
      if (count <= 2 * cap) return {appending ? std::min(cap, count - 1) : count / 2};
      std::vector<size_t> out;
      for (size_t at = cap; at < count; at += cap) out.push_back(at);
      return out;
    }
    // Stored key bytes of each entry after its neighbour, and the largest
    // record number on either side of each cut.
    std::vector<size_t> stored(count), before(count + 1, 0);
    std::vector<uint32_t> maxLeft(count + 1, 0), maxRight(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
      stored[i] = storedBytes(n.key(i), i ? n.key(i - 1) : std::string_view(), n.fill);
      before[i + 1] = before[i] + stored[i];
      maxLeft[i + 1] = std::max(maxLeft[i], n.recnos[i]);
    }
    for (size_t i = count; i-- > 0;) maxRight[i] = std::max(maxRight[i + 1], n.recnos[i]);
    auto alone = [&](size_t i) { return storedBytes(n.key(i), std::string_view(), n.fill); };
    size_t best = kLeafSpace * 2, k = 0;
    for (size_t i = 1; i < count; ++i) {
      size_t a = i * leafLayout(t.def.keyLength, maxLeft[i]).entryBytes + before[i];
      size_t b = (count - i) * leafLayout(t.def.keyLength, maxRight[i]).entryBytes + before[count] - before[i + 1] +
                 alone(i);
      if (a > kLeafSpace || b > kLeafSpace) continue;
      size_t diff = appending ? count - i : (a > b ? a - b : b - a);
      if (diff < best) {
        best = diff;
        k = i;
      }
    }
    if (k) return {k};
    // Fill pages in turn; one entry always fits a page.
    std::vector<size_t> out;
    size_t start = 0;
    while (start < count) {
      size_t end = start + 1, keyBytes = alone(start);
      uint32_t maxRec = n.recnos[start];
      while (end < count) {
        uint32_t m = std::max(maxRec, n.recnos[end]);
        if ((end - start + 1) * leafLayout(t.def.keyLength, m).entryBytes + keyBytes + stored[end] > kLeafSpace) break;
        keyBytes += stored[end];
        maxRec = m;
        ++end;
      }
      if (end < count) out.push_back(end);
      start = end;
    }
    return out;
  }

  // Splits an overfull node; returns the new right siblings in order.
  std::vector<NodeP> split(const TagState& t, const NodeP& n, bool appending) {
    std::vector<size_t> at = cuts(t, *n, appending);
    at.push_back(n->size());
    std::vector<NodeP> rights;
    NodeP prev = n;
    for (size_t j = 0; j + 1 < at.size(); ++j) {
      NodeP r = newNode(t, uint16_t(n->attr & ~kAttrRoot));
      size_t from = at[j], to = at[j + 1];
      r->keys.assign(n->keys, from * t.def.keyLength, (to - from) * t.def.keyLength);
      r->keyBytes = Node::kUnknown;
      r->recnos.assign(n->recnos.begin() + long(from), n->recnos.begin() + long(to));
      if (!n->leaf()) r->children.assign(n->children.begin() + long(from), n->children.begin() + long(to));
      r->left = prev->offset;
      prev = r;
      rights.push_back(r);
    }
    n->keep(at.front());
    rights.back()->right = n->right;
    if (n->right != kNone) {
      NodeP after = load(t, n->right);
      after->left = rights.back()->offset;
      storeLinks(after);
    }
    n->right = rights.front()->offset;
    for (size_t j = 0; j + 1 < rights.size(); ++j) rights[j]->right = rights[j + 1]->offset;
    for (const NodeP& r : rights) store(r);
    return rights;
  }

  // Writes a changed page, splitting it first when it no longer fits.
  Change finish(const TagState& t, const NodeP& n, bool appending) {
    Change out;
    if (!fits(*n)) out.split = split(t, n, appending);
    store(n);
    return out;
  }

  // After a child changed: its key in `n` (entry i), its removal or its new
  // siblings. False when `n` itself did not change.
  bool adopt(const TagState& t, const NodeP& n, size_t i, const NodeP& c, const Change& ch) {
    if (ch.emptied) {
      n->erase(i);
      return true;
    }
    bool changed = false;
    if (c->lastKey() != n->key(i) || c->lastRec() != n->recnos[i]) {
      n->imageValid = false;
      n->keys.replace(i * t.def.keyLength, t.def.keyLength, c->lastKey());
      n->recnos[i] = c->lastRec();
      changed = true;
    }
    for (size_t j = 0; j < ch.split.size(); ++j) {
      n->insert(i + 1 + j, ch.split[j]->lastKey(), ch.split[j]->lastRec(), ch.split[j]->offset);
      changed = true;
    }
    return changed;
  }

  Change insertAt(const TagState& t, const NodeP& n, std::string_view k, uint32_t r, int depth) {
    size_t i = n->lowerBound(k, r);
    if (n->leaf()) {
      if (i < n->size() && n->key(i) == k && n->recnos[i] == r)
        throw std::invalid_argument("the entry is already in tag " + t.def.name);
      bool appending = i == n->size() && n->right == kNone;
      n->insert(i, k, r);
      return finish(t, n, appending);
    }
    if (n->size() == 0) {  // an empty interior root: give it a leaf
      NodeP leaf = newNode(t, kAttrLeaf);
      leaf->insert(0, k, r);
      store(leaf);
      n->insert(0, k, r, leaf->offset);
      store(n);
      return {};
    }
    bool appending = false;
    if (i == n->size()) {
      i = n->size() - 1;
      appending = n->right == kNone;
    }
    NodeP c = child(t, *n, i, depth + 1);
    Change ch = insertAt(t, c, k, r, depth + 1);
    if (!adopt(t, n, i, c, ch)) return {};
    return finish(t, n, appending && !ch.split.empty() && i + 1 + ch.split.size() == n->size());
  }

  // A root that split: new levels above it and its new siblings, up to a
  // single new root.
  void growRoot(TagState& t, const NodeP& root, const std::vector<NodeP>& rights) {
    root->attr &= uint16_t(~kAttrRoot);
    storeLinks(root);
    std::vector<NodeP> level{root};
    level.insert(level.end(), rights.begin(), rights.end());
    size_t cap = interiorCapacity(t.def.keyLength);
    for (int guard = 0; level.size() > 1; ++guard) {
      if (guard >= kMaxDepth) throw Damage("tag " + t.def.name + " grows too deep");
      size_t parents = (level.size() + cap - 1) / cap;
      std::vector<NodeP> up;
      for (size_t p = 0; p < parents; ++p) {
        NodeP u = newNode(t, parents == 1 ? kAttrRoot : 0);
        for (size_t j = p * level.size() / parents; j < (p + 1) * level.size() / parents; ++j)
          u->insert(u->size(), level[j]->lastKey(), level[j]->lastRec(), level[j]->offset);
        up.push_back(u);
      }
      for (size_t p = 0; p < up.size(); ++p) {
        up[p]->left = p ? up[p - 1]->offset : kNone;
        up[p]->right = p + 1 < up.size() ? up[p + 1]->offset : kNone;
        store(up[p]);
      }
      level.swap(up);
    }
    t.root = level[0]->offset;
    writeRoot(t);
  }

  // Before our first change to a file another engine kept its own free list
  // in: the pages no tag uses go on a free list of ours, so they are reused.
  void adoptForeignFreeList() {
    if (!foreignFreeList()) return;
    freeHead = kNone;
    writeFreeHead();
    reclaim();
  }

  void insert(TagState& t, std::string_view k, uint32_t r) {
    adoptForeignFreeList();
    NodeP root = load(t, t.root);
    if (!root->root()) throw Damage("root page of tag " + t.def.name + " is not marked as root");
    Change ch = insertAt(t, root, k, r, 0);
    if (!ch.split.empty()) growRoot(t, root, ch.split);
  }

  void unlink(const TagState& t, const Node& n) {
    if (n.left != kNone) {
      NodeP l = load(t, n.left);
      l->right = n.right;
      storeLinks(l);
    }
    if (n.right != kNone) {
      NodeP r = load(t, n.right);
      r->left = n.left;
      storeLinks(r);
    }
    release(n.offset);
  }

  // Removes (k, r) from the leaf at `off` in its stored form, when the
  // index is searched so (its leaves are not kept decoded) and that leaf is
  // not decoded now: its entries after the one removed move up one place,
  // their key bytes as far as that entry's took, and the next entry takes
  // the bytes it shared with the removed key only (decoding and encoding the
  // whole leaf for each removal cost most of a pass that deletes rows).
  // 1 removed, 0 not there; -1 when the stored form does not settle it (the
  // leaf's last entry, whose key its parent holds, or a leaf that would
  // overflow): the decoded path then does.
  int removeStored(const TagState& t, uint32_t off, std::string_view k, uint32_t r, int depth) {
    if (!searchLeavesStored() || cache.find(off / kPage) || k.size() != t.def.keyLength) return -1;
    if (depth >= kMaxDepth) throw Damage("index tree of tag " + t.def.name + " is too deep (a page loop?)");
    validPointer(off, "page pointer");
    std::array<uint8_t, kPage> page;
    {
      std::array<uint8_t, kPage> buf;
      std::memcpy(page.data(), pageBytes(off, buf), kPage);
    }
    uint8_t* p = page.data();
    uint16_t attr = GetLE16(p);
    if (attr > 3) throw Damage("index page " + hex(off) + ": unknown page attributes " + std::to_string(attr));
    if (!(attr & kAttrLeaf)) return -1;
    if (attr & kAttrRoot) throw Damage("index page " + hex(off) + " is a root below another page");
    std::string hitKey;
    StoredHit hit{hitKey};
    if (!searchStored(p, off, t.def.keyLength, t.fill(), k, r, hit)) return 0;
    if (hit.recno != r || hit.key != k) return 0;
    size_t count = GetLE16(p + 2), i = hit.slot;
    if (i + 1 >= count) return -1;
    // Entries i and i + 1: bytes shared with the key before, stored bytes and where.
    size_t dup[2] = {}, len[2] = {}, at[2] = {};
    forEachEntry(p, off, t.def.keyLength, [&](size_t j, uint32_t, size_t d, const uint8_t* stored, size_t l) {
      if (j < i) return true;
      dup[j - i] = d;
      len[j - i] = l;
      at[j - i] = size_t(stored - p);
      return j == i;
    });
    unsigned recBits = p[20], bytes = p[23];
    uint64_t dupMask = p[18];
    size_t newDup = i == 0 ? 0 : std::min(dup[0], dup[1]);
    size_t extra = dup[1] - newDup;  // bytes of the removed key the next one now stores
    size_t entriesEnd = kLeafStart + count * bytes;
    size_t keyEnd = at[1];
    // The stored bytes of the entries after i + 1 lie below at[1]; find their end.
    forEachEntry(p, off, t.def.keyLength, [&](size_t, uint32_t, size_t, const uint8_t* stored, size_t) {
      keyEnd = std::min(keyEnd, size_t(stored - p));
      return true;
    });
    // The freed room: the removed entry and its bytes, less the bytes the next key takes over.
    if (keyEnd + len[0] + bytes < extra + entriesEnd) return -1;
    // Entry i + 1 takes entry i's place with its new count of shared bytes
    // (first: the key bytes may grow into the room of the last entry).
    uint8_t* e = p + kLeafStart + i * bytes;
    uint64_t v = 0;
    for (unsigned b = 0; b < bytes; ++b) v |= uint64_t(e[bytes + b]) << (8 * b);
    v = (v & ~(dupMask << recBits)) | (uint64_t(newDup) << recBits);
    std::memmove(e, e + bytes, (count - i - 1) * bytes);
    for (unsigned b = 0; b < bytes; ++b) e[b] = uint8_t(v >> (8 * b));
    std::memset(p + entriesEnd - bytes, 0, bytes);
    // Its key bytes: those it shared with the removed key only, then its own.
    ptrdiff_t shift = ptrdiff_t(len[0]) - ptrdiff_t(extra);
    std::array<uint8_t, 2 * 256> next;
    std::memcpy(next.data(), hit.key.data() + newDup, extra);
    std::memcpy(next.data() + extra, p + at[1], len[1]);
    std::memmove(p + ptrdiff_t(keyEnd) + shift, p + keyEnd, at[1] - keyEnd);
    size_t nextAt = at[0] + len[0] - extra - len[1];
    std::memcpy(p + nextAt, next.data(), extra + len[1]);
    if (shift > 0) std::memset(p + keyEnd, 0, size_t(shift));
    PutLE16(p + 2, uint16_t(count - 1));
    PutLE16(p + 12, uint16_t(ptrdiff_t(keyEnd) + shift - ptrdiff_t(entriesEnd - bytes)));
    file.write(off, p, kPage);
    return 1;
  }

  // Removal can make a page longer in rare cases (the next key may share
  // less with its new neighbour), so it may split like an insertion.
  Change removeAt(const TagState& t, const NodeP& n, std::string_view k, uint32_t r, int depth) {
    size_t i = n->lowerBound(k, r);
    Change none;
    none.found = false;
    if (i == n->size()) return none;
    if (n->leaf()) {
      if (n->key(i) != k || n->recnos[i] != r) return none;
      n->erase(i);
    } else {
      if (int done = removeStored(t, n->children[i], k, r, depth + 1); done >= 0) {
        if (done == 0) return none;
        return {};
      }
      NodeP c = child(t, *n, i, depth + 1);
      Change ch = removeAt(t, c, k, r, depth + 1);
      if (!ch.found) return ch;
      if (!adopt(t, n, i, c, ch)) return {};
    }
    if (n->size() == 0 && !n->root()) {
      unlink(t, *n);
      Change gone;
      gone.emptied = true;
      return gone;
    }
    if (n->size() == 0 && n->root()) {
      n->attr = kAttrRoot | kAttrLeaf;
      n->imageValid = false;
      n->children.clear();
      n->keyBytes = 0;
      n->maxRec = 0;
    }
    return finish(t, n, false);
  }

  bool remove(TagState& t, std::string_view k, uint32_t r) {
    adoptForeignFreeList();
    NodeP root = load(t, t.root);
    if (!root->root()) throw Damage("root page of tag " + t.def.name + " is not marked as root");
    Change ch = removeAt(t, root, k, r, 0);
    if (!ch.found) return false;
    if (!ch.split.empty()) {
      growRoot(t, root, ch.split);
      return true;
    }
    // An interior root with one child hands the root over to it.
    for (int guard = 0; guard < kMaxDepth; ++guard) {
      root = load(t, t.root);
      if (root->leaf() || root->size() != 1) break;
      NodeP c = child(t, *root, 0, 1);
      c->attr |= kAttrRoot;
      c->left = c->right = kNone;
      storeLinks(c);
      release(root->offset);
      t.root = c->offset;
      writeRoot(t);
    }
    return true;
  }

  // ---- bulk load ----

  // Drops a free list that does not hold together (the pages stay unused).
  void validateFreeList() {
    std::unordered_set<uint32_t> seen;
    uint32_t off = freeHead;
    while (off != kNone) {
      uint32_t next = kNone;
      if (!seen.insert(off).second || !freePage(off, &next)) {
        freeHead = kNone;
        writeFreeHead();
        return;
      }
      off = next;
    }
  }

  void bulkLoad(TagState& t, std::vector<std::pair<std::string, uint32_t>>& entries) {
    auto less = [](const auto& a, const auto& b) { return compareEntry(a.first, a.second, b.first, b.second) < 0; };
    if (!std::is_sorted(entries.begin(), entries.end(), less)) std::sort(entries.begin(), entries.end(), less);
    struct FromVector : CdxEntrySource {
      std::vector<std::pair<std::string, uint32_t>>& v;
      size_t i = 0;
      explicit FromVector(std::vector<std::pair<std::string, uint32_t>>& e) : v(e) {}
      bool next(std::string_view& key, uint32_t& recno) override {
        if (i == v.size()) return false;
        key = v[i].first;
        recno = v[i++].second;
        return true;
      }
    } source(entries);
    bulkLoad(t, source);
  }

  // Builds the tree from entries in order, writing each page as soon as it
  // is full: only one page per level and a list of the leaves' last entries
  // are held.
  void bulkLoad(TagState& t, CdxEntrySource& source) {
    // The old tree's pages are reused when it walks cleanly; a damaged one
    // is left alone until the new tree stands, then unused pages are reclaimed.
    std::optional<std::vector<uint32_t>> walked = treePages(t);
    std::vector<uint32_t> old = walked ? *walked : std::vector<uint32_t>();
    std::sort(old.begin(), old.end());
    adoptForeignFreeList();
    validateFreeList();
    size_t reuse = 0;
    auto take = [&]() {
      if (reuse < old.size()) {
        forget(old[reuse]);
        return old[reuse++];
      }
      return allocate();
    };
    auto fresh = [&](uint16_t attr) {
      NodeP n = makeNode(attr);
      n->keyLength = t.def.keyLength;
      n->fill = t.fill();
      return n;
    };
    // The last entry and page of each node of the level being built.
    struct Up {
      std::string key;
      uint32_t recno, offset;
    };
    std::vector<Up> level;

    // Leaves, each filled as far as it goes.
    NodeP cur = fresh(kAttrLeaf);
    cur->offset = take();
    size_t keyBytes = 0;
    uint32_t maxRec = 0;
    std::string prevKey;
    uint32_t prevRec = 0;
    bool any = false;
    std::string_view k;
    uint32_t r = 0;
    // The bytes of an entry for the highest record number so far (it only
    // changes when that number needs more bits).
    uint32_t layoutFor = 0;
    size_t entryBytes = leafLayout(t.def.keyLength, 0).entryBytes;
    auto entryBytesFor = [&](uint32_t m) {
      if (m != layoutFor) {
        layoutFor = m;
        entryBytes = leafLayout(t.def.keyLength, m).entryBytes;
      }
      return entryBytes;
    };
    while (source.next(k, r)) {
      if (k.size() != t.def.keyLength) throw std::invalid_argument("key of the wrong length");
      if (r == 0) throw std::invalid_argument("record number 0");
      if (any) {
        int c = k.compare(prevKey);
        if (c < 0 || (c == 0 && r < prevRec)) throw std::invalid_argument("entries out of order for tag " + t.def.name);
        if (c == 0 && (r == prevRec || t.def.unique))
          throw std::invalid_argument("duplicate entry in tag " + t.def.name);
      }
      size_t add = storedBytes(k, cur->size() ? cur->lastKey() : std::string_view(), t.fill());
      uint32_t m = std::max(maxRec, r);
      if (cur->size() && (cur->size() + 1) * entryBytesFor(m) + keyBytes + add > kLeafSpace) {
        NodeP next = fresh(kAttrLeaf);
        next->offset = take();
        next->left = cur->offset;
        cur->right = next->offset;
        // The next leaf takes about as many entries as this one.
        next->keys.reserve(cur->keys.size() + cur->keys.size() / 8 + t.def.keyLength);
        next->recnos.reserve(cur->size() + cur->size() / 8 + 1);
        level.push_back({std::string(cur->lastKey()), cur->lastRec(), cur->offset});
        store(cur);
        cur = next;
        add = storedBytes(k, std::string_view(), t.fill());
        keyBytes = 0;
        m = r;
      }
      cur->append(k, r);
      keyBytes += add;
      maxRec = m;
      if (prevKey.size() == k.size())
        copyBytes(prevKey.data(), k.data(), k.size());
      else
        prevKey.assign(k);
      prevRec = r;
      any = true;
    }
    if (level.empty()) cur->attr |= kAttrRoot;
    if (cur->size()) level.push_back({std::string(cur->lastKey()), cur->lastRec(), cur->offset});
    store(cur);

    // Interior levels above them until one page holds the lot.
    size_t cap = interiorCapacity(t.def.keyLength);
    uint32_t root = cur->offset;
    while (level.size() > 1 || (level.size() == 1 && level[0].offset != root)) {
      size_t parents = (level.size() + cap - 1) / cap;
      std::vector<Up> up;
      std::vector<uint32_t> offsets(parents);
      for (uint32_t& o : offsets) o = take();
      for (size_t p = 0; p < parents; ++p) {
        NodeP n = fresh(parents == 1 ? kAttrRoot : 0);
        n->offset = offsets[p];
        n->left = p ? offsets[p - 1] : kNone;
        n->right = p + 1 < parents ? offsets[p + 1] : kNone;
        for (size_t j = p * cap; j < std::min(level.size(), (p + 1) * cap); ++j)
          n->insert(n->size(), level[j].key, level[j].recno, level[j].offset);
        up.push_back({std::string(n->lastKey()), n->lastRec(), n->offset});
        store(n);
      }
      level.swap(up);
      root = level[0].offset;
      if (parents == 1) break;
    }
    t.root = root;
    writeRoot(t);
    for (size_t i = reuse; i < old.size(); ++i) release(old[i]);
    if (!walked) reclaim();
  }

  // ---- structure ----

  // Which pages are in use, and by what; the first faults found.
  struct Audit {
    std::vector<std::string> faults;
    std::unordered_map<uint32_t, std::string> owner;
    void fault(std::string f) { faults.push_back(std::move(f)); }
    bool claim(uint32_t off, const std::string& who) {
      auto [it, fresh] = owner.emplace(off, who);
      if (!fresh) fault("page " + hex(off) + " is used by " + it->second + " and by " + who);
      return fresh;
    }
  };

  void claimHeaders(Audit& audit) {
    audit.claim(0, "the file header");
    audit.claim(kPage, "the file header");
    for (const TagState& t : tags) {
      audit.claim(t.header, "the header of tag " + t.def.name);
      audit.claim(t.header + kPage, "the header of tag " + t.def.name);
    }
  }

  // Walks one tree level by level: page links, key order, interior keys,
  // counts. Every page it reaches is claimed for the tag.
  void walkTree(const TagState& t, Audit& audit) {
    auto fault = [&](std::string f) { audit.fault(std::move(f)); };
    auto claim = [&](uint32_t off, const std::string& who) { return audit.claim(off, who); };
    auto& faults = audit.faults;
    try {
      std::vector<uint32_t> level{t.root};
      std::vector<std::pair<std::string, uint32_t>> expect;  // each page's last entry per its parent
      bool haveLast = false;
      std::string lastKey;
      uint32_t lastRec = 0;
      for (int depth = 0; !level.empty(); ++depth) {
        if (depth >= kMaxDepth) {
          fault("tag " + t.def.name + ": tree deeper than " + std::to_string(kMaxDepth) + " levels");
          return;
        }
        std::vector<uint32_t> below;
        std::vector<std::pair<std::string, uint32_t>> belowExpect;
        bool leafLevel = false;
        for (size_t j = 0; j < level.size(); ++j) {
          if (!claim(level[j], "tag " + t.def.name)) return;
          NodeP n = loadFresh(t, level[j]);
          std::string at = "tag " + t.def.name + ", page " + hex(n->offset) + ": ";
          if (j == 0) leafLevel = n->leaf();
          if (n->leaf() != leafLevel) fault(at + "leaves and interior pages on one level");
          if (n->root() != (depth == 0))
            fault(at + (depth == 0 ? "root not marked as root" : "marked as root below the root"));
          uint32_t wantLeft = j ? level[j - 1] : kNone, wantRight = j + 1 < level.size() ? level[j + 1] : kNone;
          if (n->left != wantLeft || n->right != wantRight) fault(at + "sibling links do not match the level");
          if (n->size() == 0 && depth > 0) fault(at + "empty page in the tree");
          if (!n->leaf() && !fits(*n)) fault(at + "entries do not fit the page");
          if (n->leaf() && n->size() && n->rawFree + n->rawUsed != kLeafSpace)
            fault(at + "free space count " + std::to_string(n->rawFree) + " should be " +
                  std::to_string(kLeafSpace - n->rawUsed));
          for (size_t i = 0; i < n->size(); ++i) {
            if (i > 0 && compareEntry(n->key(i - 1), n->recnos[i - 1], n->key(i), n->recnos[i]) >= 0)
              fault(at + "entries out of order at " + std::to_string(i));
            if (n->leaf()) {
              if (n->recnos[i] == 0) fault(at + "record number 0");
              if (haveLast && i == 0 && compareEntry(lastKey, lastRec, n->key(0), n->recnos[0]) >= 0)
                fault(at + "first entry not above the previous page's last");
            } else {
              below.push_back(n->children[i]);
              belowExpect.emplace_back(std::string(n->key(i)), n->recnos[i]);
            }
          }
          if (n->size()) {
            if (!expect.empty() && (n->lastKey() != expect[j].first || n->lastRec() != expect[j].second))
              fault(at + "last entry differs from its parent's key");
            if (n->leaf()) {
              haveLast = true;
              lastKey.assign(n->lastKey());
              lastRec = n->lastRec();
            }
          }
          if (faults.size() > 20) return;
        }
        level.swap(below);
        expect.swap(belowExpect);
      }
    } catch (const std::exception& e) {
      fault("tag " + t.def.name + ": " + e.what());
    }
  }

  // A free list whose first page does not carry our mark was kept by
  // another engine in its own way: its pages are those no tag uses.
  bool foreignFreeList() {
    uint32_t next;
    return freeHead != kNone && !freePage(freeHead, &next);
  }

  void walkFreeList(Audit& audit) {
    try {
      uint32_t off = freeHead;
      uint64_t steps = 0;
      if (foreignFreeList()) {
        if (freeHead % kPage != 0 || freeHead < 2 * kPage || uint64_t(freeHead) + kPage > file.size())
          audit.fault("free list: page " + hex(freeHead) + " is outside the index file");
        else if (audit.owner.count(freeHead))
          audit.fault("free list: page " + hex(freeHead) + " is used by " + audit.owner[freeHead]);
        return;
      }
      while (off != kNone) {
        uint32_t next = kNone;
        if (++steps > pageCount() || !freePage(off, &next)) {
          audit.fault("free list: page " + hex(off) + " is not a free page");
          break;
        }
        if (!audit.claim(off, "the free list")) break;
        off = next;
      }
    } catch (const std::exception& e) {
      audit.fault(std::string("free list: ") + e.what());
    }
  }

  // The pages of a tag's tree, or nothing when its walk finds any fault.
  std::optional<std::vector<uint32_t>> treePages(const TagState& t) {
    Audit audit;
    claimHeaders(audit);
    walkTree(t, audit);
    if (!audit.faults.empty()) return std::nullopt;
    std::vector<uint32_t> pages;
    for (const auto& [off, who] : audit.owner)
      if (who == "tag " + t.def.name) pages.push_back(off);
    return pages;
  }

  // After a damaged tree was replaced: when everything else holds together,
  // pages no longer used by anything go to the free list.
  void reclaim() {
    Audit audit;
    claimHeaders(audit);
    walkTree(dir, audit);
    for (const TagState& t : tags) walkTree(t, audit);
    walkFreeList(audit);
    if (!audit.faults.empty()) return;
    for (uint64_t p = pageCount(); p-- > 2;)
      if (!audit.owner.count(uint32_t(p * kPage))) release(uint32_t(p * kPage));
  }

  // ---- headers ----

  void writeTagHeader(const TagState& t, bool directory) {
    uint8_t h[2 * kPage] = {};
    PutLE32(h, t.root);
    PutLE32(h + 4, directory ? freeHead : kNone);
    PutLE16(h + 12, t.def.keyLength);
    h[14] = t.options;
    h[15] = 1;
    PutLE16(h + 502, t.def.descending ? 1 : 0);
    size_t keyLen = t.def.expression.size() + 1, forLen = t.def.filter.size() + 1;
    PutLE16(h + 504, uint16_t(keyLen));
    PutLE16(h + 506, uint16_t(forLen));
    PutLE16(h + 508, 0);
    PutLE16(h + 510, uint16_t(keyLen));
    std::memcpy(h + kPage, t.def.expression.data(), t.def.expression.size());
    std::memcpy(h + kPage + keyLen, t.def.filter.data(), t.def.filter.size());
    file.write(t.header, h, sizeof h);
  }

  // Reads a tag header; throws Damage when it cannot be one.
  TagState readTagHeader(uint32_t off, const std::string& name) {
    if (off % kPage != 0 || (off != 0 && off < 2 * kPage) || uint64_t(off) + 2 * kPage > file.size())
      throw Damage("header of tag " + name + " at " + hex(off) + " is outside the index file");
    uint8_t h[2 * kPage];
    readRaw(off, h, sizeof h);
    TagState t;
    t.header = off;
    t.root = GetLE32(h);
    t.def.name = name;
    t.def.keyLength = GetLE16(h + 12);
    t.options = h[14];
    if (t.def.keyLength == 0 || t.def.keyLength > kMaxKeyLength)
      throw Damage("tag " + name + " has a bad key length " + std::to_string(t.def.keyLength));
    if (!(t.options & kOptCompact)) throw Damage("tag " + name + " is not a compact index");
    t.def.unique = t.options & kOptUnique;
    t.def.descending = GetLE16(h + 502) != 0;
    size_t forStart = GetLE16(h + 504), forLen = GetLE16(h + 506);
    size_t keyStart = GetLE16(h + 508), keyLen = GetLE16(h + 510);
    if (forStart == 0 && keyStart == 0 && forLen > 0) forStart = keyLen;
    auto text = [&](size_t start, size_t len) {
      if (start >= kPage) return std::string();
      len = std::min(len, kPage - start);
      const char* p = reinterpret_cast<const char*>(h + kPage + start);
      return std::string(p, strnlen(p, len));
    };
    t.def.expression = text(keyStart, keyLen);
    t.def.filter = (t.options & kOptFor) ? text(forStart, forLen) : std::string();
    validPointer(t.root, ("root of tag " + name).c_str());
    return t;
  }

  // Numeric keys are 8-byte sortable doubles; the file does not say which
  // tags have them, so guess from the first keys (the engine may correct it).
  bool looksNumeric(const TagState& t) {
    if (t.def.keyLength != 8) return false;
    TagState probe = t;
    probe.def.numeric = true;
    Cursor c = edge(probe, false);
    if (!c.leaf) return false;
    // Sortable doubles of ordinary magnitudes start 0x80 (zero), 0xB0-0xC8
    // (positive) or 0x3A-0x40 (negative); text rarely does.
    for (size_t i = 0; i < c.leaf->size(); ++i) {
      auto b = uint8_t(c.leaf->key(i)[0]);
      bool number = b == 0x80 || (b >= 0xB0 && b <= 0xC8) || (b >= 0x3A && b <= 0x40);
      if (!number) return false;
    }
    return true;
  }
};

// ---------------------------------------------------------------------------

CdxIndex::CdxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  for (const TagState& t : impl_->tags) impl_->keyLengths.push_back(t.def.keyLength);
  version_ = &impl_->version;
  status_ = &impl_->status;
  keyLengths_ = impl_->keyLengths.data();
}
CdxIndex::~CdxIndex() = default;

std::unique_ptr<CdxIndex> CdxIndex::open(BlockFile& file, std::string& error, CacheBudget* budget) {
  auto impl = std::make_unique<Impl>(file);
  if (budget) impl->budget = budget;
  try {
    if (file.size() < 3 * kPage) throw Damage("index file is too short");
    TagState dir = impl->readTagHeader(0, "(directory)");
    dir.def.expression.clear();
    dir.def.filter.clear();
    uint8_t head[8];
    impl->readRaw(0, head, sizeof head);
    impl->freeHead = GetLE32(head + 4);
    if (impl->freeHead == 0) impl->freeHead = kNone;
    impl->dir = dir;

    // Walk the directory in key order.
    std::vector<std::pair<std::string, uint32_t>> found;
    Impl::Cursor c = impl->edge(impl->dir, false);
    while (c.leaf) {
      std::string name(c.leaf->key(c.slot));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      found.emplace_back(name, c.leaf->recnos[c.slot]);
      if (found.size() > impl->pageCount()) throw Damage("tag directory loops");
      if (c.slot + 1 < c.leaf->size())
        ++c.slot;
      else
        c = impl->stepRight(impl->dir, c.leaf);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::unordered_set<std::string> names;
    for (const auto& [name, off] : found) {
      if (name.empty()) throw Damage("tag directory holds an empty tag name");
      if (!names.insert(upper(name)).second) throw Damage("tag " + name + " is listed twice");
      TagState t = impl->readTagHeader(off, name);
      NodeP root = impl->load(t, t.root);
      if (!root->root()) throw Damage("root page of tag " + name + " is not marked as root");
      t.def.numeric = impl->looksNumeric(t);
      impl->tags.push_back(std::move(t));
    }
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return std::unique_ptr<CdxIndex>(new CdxIndex(std::move(impl)));
}

std::unique_ptr<CdxIndex> CdxIndex::create(BlockFile& file, const std::vector<CdxTagDef>& tags, std::string& error,
                                           CacheBudget* budget) {
  std::unordered_set<std::string> names;
  for (const CdxTagDef& d : tags) {
    std::string why;
    if (d.name.empty() || d.name.size() > kDirKeyLength)
      why = "a tag name must have 1 to 10 characters";
    else if (!names.insert(upper(d.name)).second)
      why = "tag " + d.name + " is given twice";
    else if (d.keyLength == 0 || d.keyLength > kMaxCreateKeyLength)
      why = "tag " + d.name + " needs a key length of 1 to " + std::to_string(kMaxCreateKeyLength);
    else if (d.numeric && d.keyLength != 8)
      why = "numeric tag " + d.name + " needs 8-byte keys";
    else if (d.expression.size() + d.filter.size() + 2 > kPage)
      why = "the expressions of tag " + d.name + " are too long";
    if (!why.empty()) {
      error = why;
      return nullptr;
    }
  }
  auto impl = std::make_unique<Impl>(file);
  if (budget) impl->budget = budget;
  try {
    file.truncate(0);
    static const uint8_t zero[2 * kPage] = {};
    file.write(0, zero, sizeof zero);
    impl->freeHead = kNone;
    std::vector<std::pair<std::string, uint32_t>> dirEntries;
    for (const CdxTagDef& d : tags) {
      TagState t;
      t.def = d;
      t.options = kOptCompact | kOptCompound | (d.filter.empty() ? 0 : kOptFor) | (d.unique ? kOptUnique : 0);
      t.header = impl->allocate();
      impl->allocate();  // the second page of the header: the expression texts
      NodeP root = impl->newNode(t, kAttrRoot | kAttrLeaf);
      impl->store(root);
      t.root = root->offset;
      impl->writeTagHeader(t, false);
      std::string key = upper(d.name);
      key.resize(kDirKeyLength, ' ');
      dirEntries.emplace_back(key, t.header);
      impl->tags.push_back(std::move(t));
    }
    TagState& dir = impl->dir;
    dir.def.name = "(directory)";
    dir.def.keyLength = kDirKeyLength;
    dir.options = kOptStructural | kOptCompound | kOptCompact;
    dir.header = 0;
    NodeP root = impl->newNode(dir, kAttrRoot | kAttrLeaf);
    impl->store(root);
    dir.root = root->offset;
    impl->bulkLoad(dir, dirEntries);
    impl->writeTagHeader(dir, true);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  return std::unique_ptr<CdxIndex>(new CdxIndex(std::move(impl)));
}

size_t CdxIndex::tagCount() const { return impl_->tags.size(); }
const CdxTagDef& CdxIndex::tag(size_t i) const { return impl_->tags.at(i).def; }

int CdxIndex::findTag(std::string_view name) const {
  std::string u = upper(name);
  for (size_t i = 0; i < impl_->tags.size(); ++i)
    if (upper(impl_->tags[i].def.name) == u) return int(i);
  return -1;
}

void CdxIndex::setNumeric(size_t tag, bool numeric) {
  if (tag >= impl_->tags.size() || impl_->tags[tag].def.numeric == numeric) return;
  impl_->tags[tag].def.numeric = numeric;
  impl_->clearCache();
  impl_->version = Impl::bump();
}

bool CdxIndex::isNotDeletedFilter(std::string_view filter) {
  std::string s;
  for (char c : filter)
    if (c != ' ' && c != '\t') s += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return s == ".NOT.DELETED()" || s == "!DELETED()" || s == "NOTDELETED()";
}

int CdxIndex::writeOrder(uint64_t sector, const char* bytes) {
  if (sector == 0) return 4;  // the directory's root and the free list
  uint16_t attr = GetLE16(bytes);
  if (attr > (kAttrRoot | kAttrLeaf)) return 3;  // tag headers, their texts, free pages
  if (attr & kAttrLeaf) return 0;
  return attr & kAttrRoot ? 2 : 1;
}

namespace {
// Runs `body` for a tag, turning damage and refused input into false.
template <class F>
bool guarded(CdxIndex::Impl& impl, size_t tag, F&& body) {
  impl.error.clear();
  impl.status = CdxStatus::Ok;
  if (tag >= impl.tags.size()) {
    impl.error = "no tag number " + std::to_string(tag);
    impl.status = CdxStatus::Refused;
    return false;
  }
  try {
    bool ok = body(impl.tags[tag]);
    if (!ok) impl.status = impl.error.empty() ? CdxStatus::End : CdxStatus::Refused;
    return ok;
  } catch (const Damage& e) {
    // Pages may have been changed in memory before the failure: read them again.
    impl.clearCache();
    impl.error = e.what();
    impl.status = CdxStatus::Damaged;
    return false;
  } catch (const std::exception& e) {
    impl.clearCache();
    impl.error = e.what();
    impl.status = CdxStatus::Refused;
    return false;
  }
}
}  // namespace

bool CdxIndex::insert(size_t tag, std::string_view key, uint32_t recno) {
  return guarded(*impl_, tag, [&](TagState& t) {
    if (key.size() != t.def.keyLength || recno == 0) {
      impl_->error = "key of the wrong length or record number 0";
      return false;
    }
    if (t.def.unique) {
      Impl::Cursor c = impl_->locate(t, key, 0);
      if (c.leaf && c.leaf->key(c.slot) == key) {
        impl_->error = "the key is already in unique tag " + t.def.name;
        return false;
      }
    }
    impl_->version = Impl::bump();
    impl_->insert(t, key, recno);
    return true;
  });
}

bool CdxIndex::remove(size_t tag, std::string_view key, uint32_t recno) {
  return guarded(*impl_, tag, [&](TagState& t) {
    impl_->version = Impl::bump();
    if (impl_->remove(t, key, recno)) return true;
    impl_->error = "the entry is not in tag " + t.def.name;
    return false;
  });
}

bool CdxIndex::rebuild(size_t tag, std::vector<std::pair<std::string, uint32_t>> entries) {
  return guarded(*impl_, tag, [&](TagState& t) {
    impl_->version = Impl::bump();
    impl_->bulkLoad(t, entries);
    return true;
  });
}

bool CdxIndex::rebuild(size_t tag, CdxEntrySource& entries) {
  return guarded(*impl_, tag, [&](TagState& t) {
    impl_->version = Impl::bump();
    impl_->bulkLoad(t, entries);
    return true;
  });
}

bool CdxIndex::first(size_t tag, CdxPosition& pos) {
  return guarded(*impl_, tag, [&](TagState& t) { return impl_->fillPosition(t, impl_->edge(t, false), pos); });
}

bool CdxIndex::last(size_t tag, CdxPosition& pos) {
  return guarded(*impl_, tag, [&](TagState& t) { return impl_->fillPosition(t, impl_->edge(t, true), pos); });
}

bool CdxIndex::nextFrom(size_t tag, CdxPosition& pos) {
  return guarded(*impl_, tag, [&](TagState& t) {
    Impl::Cursor c = impl_->fromHint(t, pos);
    if (!c.leaf) {
      c = impl_->locate(t, pos.key, pos.recno);
      if (c.leaf && (c.leaf->key(c.slot) != pos.key || c.leaf->recnos[c.slot] != pos.recno))
        return impl_->fillPosition(t, c, pos);  // pos itself is gone: this is the one after it
    }
    if (!c.leaf) return false;
    if (c.slot + 1 < c.leaf->size()) return impl_->fillPosition(t, {c.leaf, c.slot + 1}, pos);
    return impl_->fillPosition(t, impl_->stepRight(t, c.leaf), pos);
  });
}

bool CdxIndex::prevFrom(size_t tag, CdxPosition& pos) {
  return guarded(*impl_, tag, [&](TagState& t) {
    Impl::Cursor c = impl_->fromHint(t, pos);
    if (!c.leaf) {
      c = impl_->locate(t, pos.key, pos.recno);
      if (!c.leaf) return impl_->fillPosition(t, impl_->edge(t, true), pos);  // everything is before pos
    }
    if (c.slot > 0) return impl_->fillPosition(t, {c.leaf, c.slot - 1}, pos);
    return impl_->fillPosition(t, impl_->stepLeft(t, c.leaf), pos);
  });
}

bool CdxIndex::seek(size_t tag, std::string_view key, CdxPosition& pos) {
  return guarded(*impl_, tag, [&](TagState& t) {
    if (impl_->searchLeavesStored() && impl_->seekStored(t, key, pos)) return true;
    return impl_->fillPosition(t, impl_->locate(t, key, 0), pos);
  });
}

uint64_t CdxIndex::pageReads() const { return impl_->reads; }
void CdxIndex::resetPageReads() { impl_->reads = 0; }

void CdxIndex::dropCache() { impl_->clearCache(); }

const std::string& CdxIndex::lastError() const {
  static const std::string none;
  return impl_->status == CdxStatus::Ok ? none : impl_->error;
}
CdxStatus CdxIndex::status() const { return impl_->status; }

void CdxIndex::forgetPage(uint32_t offset) { impl_->forget(offset); }

void CdxIndex::useBudget(CacheBudget* budget) {
  impl_->clearCache();
  impl_->budget = budget ? budget : &impl_->ownBudget;
}

bool CdxIndex::reloadHeaders(std::string& error) {
  Impl& im = *impl_;
  im.version = Impl::bump();
  try {
    // The directory first: a rewritten index has its tags elsewhere.
    TagState d = im.readTagHeader(0, "(directory)");
    im.dir.root = d.root;
    uint8_t head[8];
    im.readRaw(0, head, sizeof head);
    im.freeHead = GetLE32(head + 4);
    if (im.freeHead == 0) im.freeHead = kNone;
    std::unordered_map<std::string, uint32_t> at;
    Impl::Cursor c = im.edge(im.dir, false);
    while (c.leaf) {
      std::string name(c.leaf->key(c.slot));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      at[upper(name)] = c.leaf->recnos[c.slot];
      if (at.size() > im.pageCount()) throw Damage("tag directory loops");
      if (c.slot + 1 < c.leaf->size())
        ++c.slot;
      else
        c = im.stepRight(im.dir, c.leaf);
    }
    for (TagState& t : im.tags) {
      auto it = at.find(upper(t.def.name));
      if (it == at.end()) throw Damage("tag " + t.def.name + " is no longer in the directory");
      TagState now = im.readTagHeader(it->second, t.def.name);
      if (now.def.keyLength != t.def.keyLength) throw Damage("tag " + t.def.name + " changed its key length");
      t.header = now.header;
      t.root = now.root;
    }
  } catch (const std::exception& e) {
    im.clearCache();
    error = e.what();
    return false;
  }
  return true;
}

bool CdxIndex::check(std::string& report) {
  Impl& im = *impl_;
  Impl::Audit audit;
  im.claimHeaders(audit);
  im.walkTree(im.dir, audit);
  for (const TagState& t : im.tags) im.walkTree(t, audit);
  im.walkFreeList(audit);
  size_t unused = 0;
  for (uint64_t p = 0; p < im.pageCount(); ++p)
    if (!audit.owner.count(uint32_t(p * kPage))) ++unused;
  if (unused && !im.foreignFreeList())
    audit.fault(std::to_string(unused) + " pages are neither in a tag nor on the free list");

  const auto& faults = audit.faults;
  report.clear();
  for (size_t i = 0; i < faults.size() && i < 10; ++i) report += faults[i] + "\n";
  if (faults.size() > 10) report += std::to_string(faults.size() - 10) + " more faults\n";
  return faults.empty();
}

}  // namespace c4
