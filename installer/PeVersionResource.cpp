#include "PeVersionResource.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {
namespace {

// Little-endian reads that refuse to leave the buffer.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  bool U16(std::uint64_t offset, std::uint16_t &value) const {
    if (!Has(offset, 2)) return false;
    value = static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
    return true;
  }
  bool U32(std::uint64_t offset, std::uint32_t &value) const {
    if (!Has(offset, 4)) return false;
    value = Byte(offset) | Byte(offset + 1) << 8 | Byte(offset + 2) << 16 | Byte(offset + 3) << 24;
    return true;
  }
  std::string_view Slice(std::uint64_t offset, std::uint64_t length) const {
    return bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }

 private:
  std::uint32_t Byte(std::uint64_t offset) const {
    return static_cast<unsigned char>(bytes_[static_cast<size_t>(offset)]);
  }
  std::string_view bytes_;
};

constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kVsVersionInfoId = 1;
constexpr std::uint32_t kHighBit = 0x80000000u;

// The bytes of an image, from a buffer or from a file piece by piece: the
// reader asks only for the headers, the section table, the resource tree and
// the version block, never for the whole file.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t Size() const = 0;
  // `length` bytes at `offset`, or nullopt when the image does not hold
  // them all. The pieces are bounded by the formats' own fields: at most
  // 65535 section headers, 131070 directory entries or one 64 KB block.
  virtual std::optional<std::string> Read(std::uint64_t offset, std::uint64_t length) const = 0;
};

class BufferSource : public Source {
 public:
  explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t length) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
    return std::string(bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
  }

 private:
  std::string_view bytes_;
};

constexpr std::uint64_t kMaxPiece = 4u << 20;

class FileSource : public Source {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t length) const override {
    if (offset > size_ || length > size_ - offset || length > kMaxPiece) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    std::uint64_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, bytes.data() + done, static_cast<size_t>(length - done),
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // an error, or the file shrank
      done += static_cast<std::uint64_t>(n);
    }
    return bytes;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
};

// The PE headers as far as the resource lookup needs them.
struct PeImage {
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
  std::vector<Section> sections;
};

std::optional<PeImage> ParseHeaders(const Source &file) {
  const std::optional<std::string> dosBytes = file.Read(0, 64);
  if (!dosBytes) return std::nullopt;
  const Reader dos(*dosBytes);
  std::uint32_t pe = 0;
  if (dos.Slice(0, 2) != "MZ" || !dos.U32(0x3C, pe)) return std::nullopt;
  const std::optional<std::string> coffBytes = file.Read(pe, 24);
  if (!coffBytes) return std::nullopt;
  const Reader coff(*coffBytes);
  if (coff.Slice(0, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!coff.U16(4 + 2, sectionCount) || !coff.U16(4 + 16, optionalSize)) return std::nullopt;
  const std::uint64_t optionalAt = std::uint64_t{pe} + 24;
  const std::optional<std::string> optionalBytes = file.Read(optionalAt, optionalSize);
  if (!optionalBytes) return std::nullopt;
  const Reader optional(*optionalBytes);
  if (!optional.U16(0, magic)) return std::nullopt;
  std::uint64_t countAt = 0;
  if (magic == 0x10B) countAt = 92;        // PE32
  else if (magic == 0x20B) countAt = 108;  // PE32+
  else return std::nullopt;
  const std::uint64_t directories = countAt + 4;
  // The resource table is data directory 2; it must lie in the optional header.
  constexpr unsigned kResourceDirectory = 2;
  std::uint32_t directoryCount = 0;
  if (directories + 8 * (kResourceDirectory + 1) > optionalSize || !optional.U32(countAt, directoryCount) ||
      directoryCount <= kResourceDirectory)
    return std::nullopt;
  PeImage image;
  if (!optional.U32(directories + 8 * kResourceDirectory, image.resourceRva) ||
      !optional.U32(directories + 8 * kResourceDirectory + 4, image.resourceSize) || image.resourceRva == 0)
    return std::nullopt;
  const std::optional<std::string> tableBytes = file.Read(optionalAt + optionalSize, std::uint64_t{sectionCount} * 40);
  if (!tableBytes) return std::nullopt;
  const Reader table(*tableBytes);
  image.sections.reserve(sectionCount);
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = 40 * i;
    Section s;
    table.U32(at + 8, s.virtualSize);
    table.U32(at + 12, s.virtualAddress);
    table.U32(at + 16, s.rawSize);
    table.U32(at + 20, s.rawPointer);
    // A section whose data the file does not hold: a truncated copy, which
    // the loader would refuse as well.
    if (s.rawPointer > file.Size() || s.rawSize > file.Size() - s.rawPointer) return std::nullopt;
    image.sections.push_back(s);
  }
  return image;
}

// A stretch of the file: from an address to the end of its section's data.
struct Span {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

std::optional<Span> MapRva(const Source &file, const PeImage &image, std::uint32_t rva) {
  for (const Section &s : image.sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t delta = rva - s.virtualAddress;
    if (delta >= s.rawSize) continue;
    const std::uint64_t start = std::uint64_t{s.rawPointer} + delta;
    if (start >= file.Size()) return std::nullopt;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{s.rawPointer} + s.rawSize, file.Size());
    return Span{start, end - start};
  }
  return std::nullopt;
}

// Up to `length` bytes at `offset` of the span (fewer where it ends first).
std::optional<std::string> ReadIn(const Source &file, const Span &span, std::uint64_t offset, std::uint64_t length) {
  if (offset > span.length) return std::nullopt;
  return file.Read(span.offset + offset, std::min(length, span.length - offset));
}

// The OffsetToData field of one entry of the resource directory at `dir`:
// the entry with the integer id `id`, or the first entry when `id` is empty.
std::optional<std::uint32_t> DirectoryEntry(const Source &file, const Span &res, std::uint32_t dir,
                                            std::optional<std::uint16_t> id) {
  const std::optional<std::string> headerBytes = ReadIn(file, res, dir, 16);
  if (!headerBytes) return std::nullopt;
  const Reader header(*headerBytes);
  std::uint16_t named = 0, ids = 0;
  if (!header.U16(12, named) || !header.U16(14, ids)) return std::nullopt;
  const unsigned count = unsigned{named} + ids;
  const std::optional<std::string> entryBytes = ReadIn(file, res, std::uint64_t{dir} + 16, 8 * std::uint64_t{count});
  if (!entryBytes) return std::nullopt;
  const Reader entries(*entryBytes);
  for (unsigned i = 0; i < count; ++i) {
    const std::uint64_t at = 8 * std::uint64_t{i};
    std::uint32_t name = 0, data = 0;
    if (!entries.U32(at, name) || !entries.U32(at + 4, data)) return std::nullopt;
    if (!id || ((name & kHighBit) == 0 && (name & 0xFFFFu) == *id)) return data;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Subdirectory(std::optional<std::uint32_t> entry) {
  if (!entry || (*entry & kHighBit) == 0) return std::nullopt;
  return *entry & ~kHighBit;
}

std::uint64_t Align4(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

// One node of a version block: a length, a value length, a type, a UTF-16
// key, the value and the children, each aligned to 4 bytes.
struct Node {
  std::uint64_t end = 0;
  std::u16string key;
  std::uint64_t valueAt = 0;
  std::uint64_t valueBytes = 0;
  std::uint64_t childrenAt = 0;
};

std::optional<Node> ParseNode(const Reader &block, std::uint64_t at, std::uint64_t limit) {
  std::uint16_t length = 0, valueLength = 0, type = 0;
  if (!block.U16(at, length) || !block.U16(at + 2, valueLength) || !block.U16(at + 4, type)) return std::nullopt;
  if (length < 6 || at + length > limit) return std::nullopt;
  Node node;
  node.end = at + length;
  std::uint64_t pos = at + 6;
  for (;;) {
    std::uint16_t unit = 0;
    if (pos + 2 > node.end || !block.U16(pos, unit)) return std::nullopt;
    pos += 2;
    if (unit == 0) break;
    node.key.push_back(static_cast<char16_t>(unit));
  }
  node.valueAt = std::min(Align4(pos), node.end);
  // Text values count their length in characters; some writers count bytes,
  // so the value is cut at the node's end either way.
  const std::uint64_t declared = type == 1 ? std::uint64_t{valueLength} * 2 : valueLength;
  node.valueBytes = std::min(declared, node.end - node.valueAt);
  node.childrenAt = std::min(Align4(node.valueAt + node.valueBytes), node.end);
  return node;
}

// Windows-1252 bytes 0x80-0x9F as Unicode; the five bytes 1252 leaves
// undefined stand for the control characters of the same number.
constexpr std::array<char16_t, 32> kAnsi80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t AnsiToUnicode(unsigned char c) { return (c >= 0x80 && c <= 0x9F) ? kAnsi80[c - 0x80] : c; }

char UnicodeToAnsi(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (size_t i = 0; i < kAnsi80.size(); ++i)
    if (kAnsi80[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

char16_t FoldUnit(char16_t u) { return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : u; }

bool SameKey(const std::u16string &key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (FoldUnit(key[i]) != FoldUnit(AnsiToUnicode(static_cast<unsigned char>(name[i])))) return false;
  return true;
}

// The node reached from the root by the child keys in `path`.
std::optional<Node> FindNode(const Reader &block, std::initializer_list<std::string_view> path) {
  std::optional<Node> node = ParseNode(block, 0, block.size());
  for (std::string_view name : path) {
    if (!node) return std::nullopt;
    std::optional<Node> found;
    for (std::uint64_t at = node->childrenAt; at + 6 <= node->end;) {
      std::optional<Node> child = ParseNode(block, at, node->end);
      if (!child) break;
      if (SameKey(child->key, name)) {
        found = std::move(child);
        break;
      }
      at = Align4(child->end);
    }
    node = std::move(found);
  }
  return node;
}

}  // namespace

namespace {

std::optional<std::string> FindIn(const Source &file) {
  const std::optional<PeImage> image = ParseHeaders(file);
  if (!image) return std::nullopt;
  const std::optional<Span> res = MapRva(file, *image, image->resourceRva);
  if (!res) return std::nullopt;

  // Type RT_VERSION, then the resource VS_VERSION_INFO (1), which is the one
  // the Windows calls look for, then its first language.
  const std::optional<std::uint32_t> types = Subdirectory(DirectoryEntry(file, *res, 0, kRtVersion));
  if (!types) return std::nullopt;
  const std::optional<std::uint32_t> names = Subdirectory(DirectoryEntry(file, *res, *types, kVsVersionInfoId));
  if (!names) return std::nullopt;
  const std::optional<std::uint32_t> leaf = DirectoryEntry(file, *res, *names, std::nullopt);
  if (!leaf || (*leaf & kHighBit) != 0) return std::nullopt;
  const std::optional<std::string> leafBytes = ReadIn(file, *res, *leaf, 8);
  std::uint32_t dataRva = 0, dataSize = 0;
  if (!leafBytes || !Reader(*leafBytes).U32(0, dataRva) || !Reader(*leafBytes).U32(4, dataSize)) return std::nullopt;
  const std::optional<Span> data = MapRva(file, *image, dataRva);
  if (!data || data->length < dataSize) return std::nullopt;

  // The root block's length is 16 bits wide: no block is longer.
  const std::optional<std::string> blockBytes = file.Read(data->offset, std::min<std::uint64_t>(dataSize, 0xFFFF));
  if (!blockBytes) return std::nullopt;
  const Reader block(*blockBytes);
  const std::optional<Node> root = ParseNode(block, 0, block.size());
  if (!root || !SameKey(root->key, "VS_VERSION_INFO")) return std::nullopt;
  return blockBytes->substr(0, static_cast<size_t>(root->end));
}

}  // namespace

std::optional<std::string> FindVersionResource(std::string_view bytes) { return FindIn(BufferSource(bytes)); }

std::optional<std::string> ReadVersionResource(const std::string &nativeFile) {
  // Not blocking on open: a FIFO would wait for a writer. Only a regular
  // file is read; a FIFO, device or folder named as the file reads as none.
  const int fd = ::open(nativeFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> block;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
    block = FindIn(FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
  ::close(fd);
  return block;
}

std::optional<FixedFileInfo> QueryFixedFileInfo(std::string_view blockBytes) {
  const Reader block(blockBytes);
  const std::optional<Node> root = FindNode(block, {});
  if (!root || root->valueBytes < 52) return std::nullopt;
  std::array<std::uint32_t, 13> words{};
  for (size_t i = 0; i < words.size(); ++i) block.U32(root->valueAt + 4 * i, words[i]);
  if (words[0] != kFixedFileInfoSignature) return std::nullopt;
  return FixedFileInfo{words[0], words[1], words[2],  words[3],  words[4], words[5], words[6],
                       words[7], words[8], words[9], words[10], words[11], words[12]};
}

std::vector<VersionTranslation> QueryTranslations(std::string_view blockBytes) {
  const Reader block(blockBytes);
  std::vector<VersionTranslation> result;
  const std::optional<Node> var = FindNode(block, {"VarFileInfo", "Translation"});
  if (!var) return result;
  for (std::uint64_t at = var->valueAt; at + 4 <= var->valueAt + var->valueBytes; at += 4) {
    VersionTranslation t;
    block.U16(at, t.language);
    block.U16(at + 2, t.codePage);
    result.push_back(t);
  }
  return result;
}

std::optional<std::string> QueryStringValue(std::string_view blockBytes, std::string_view table,
                                            std::string_view name) {
  const Reader block(blockBytes);
  const std::optional<Node> value = FindNode(block, {"StringFileInfo", table, name});
  if (!value) return std::nullopt;
  std::string text;
  for (std::uint64_t at = value->valueAt; at + 2 <= value->valueAt + value->valueBytes; at += 2) {
    std::uint16_t unit = 0;
    block.U16(at, unit);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A surrogate pair is one character, which 1252 cannot hold.
      std::uint16_t low = 0;
      if (at + 4 <= value->valueAt + value->valueBytes && block.U16(at + 2, low) && low >= 0xDC00 && low <= 0xDFFF)
        at += 2;
      text.push_back('?');
      continue;
    }
    text.push_back(UnicodeToAnsi(static_cast<char16_t>(unit)));
  }
  return text;
}

}  // namespace kestrel
