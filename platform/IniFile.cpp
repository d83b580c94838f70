#include "IniFile.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CaseFold.h"
#include "FileIo.h"
#include "Paths.h"
#include "Prefix.h"

namespace kestrel {
namespace {

constexpr size_t kMaxValue = 1023;  // what the Windows calls' buffer holds

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

struct Line {
  enum Kind { Blank, Comment, Section, Key };
  std::string text;  // without its line ending
  std::string eol;   // "\r\n", "\n" or "" (last line without one)
  Kind kind = Blank;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed
  bool hasEquals = false;
};

void Classify(Line &line, bool first) {
  std::string_view text = line.text;
  if (first && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' UTF-8 mark
  const std::string t = Trim(text);
  line.name.clear();
  line.value.clear();
  line.hasEquals = false;
  if (t.empty()) {
    line.kind = Line::Blank;
  } else if (t[0] == ';') {
    line.kind = Line::Comment;
  } else if (t[0] == '[') {
    line.kind = Line::Section;
    const size_t close = t.find(']');
    line.name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else {
    line.kind = Line::Key;
    const size_t eq = t.find('=');
    line.hasEquals = eq != std::string::npos;
    line.name = Trim(std::string_view(t).substr(0, eq));
    if (line.hasEquals) line.value = Trim(std::string_view(t).substr(eq + 1));
  }
}

struct Document {
  std::vector<Line> lines;
  std::string eol = "\r\n";  // for new lines: the file's first line ending

  // Index of the first section header named `section`, or npos.
  size_t FindSection(const std::string &section) const {
    const std::string want = Trim(section);
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Line::Section && SameTextAnsi(lines[i].name, want)) return i;
    return std::string::npos;
  }

  // One past the last line of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::Section) ++i;
    return i;
  }

  size_t FindKey(size_t header, const std::string &key) const {
    const std::string want = Trim(key);
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
      if (lines[i].kind == Line::Key && SameTextAnsi(lines[i].name, want)) return i;
    return std::string::npos;
  }

  std::string Serialize() const {
    std::string out;
    for (const Line &l : lines) out += l.text + l.eol;
    return out;
  }
};

Document Parse(const std::string &data) {
  Document doc;
  const size_t firstLf = data.find('\n');
  if (firstLf != std::string::npos) doc.eol = (firstLf > 0 && data[firstLf - 1] == '\r') ? "\r\n" : "\n";
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    Line line;
    if (end == std::string::npos) {
      line.text = data.substr(pos);
      pos = data.size();
    } else {
      line.text = data.substr(pos, end - pos);
      line.eol = "\n";
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.eol = "\r\n";
      }
      pos = end + 1;
    }
    Classify(line, doc.lines.empty());
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

std::string Unquote(const std::string &value) {
  std::string v = value;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValue) v.resize(kMaxValue);
  return v;
}

enum class ReadResult { Ok, Missing, Failed };

// Everything an open file holds from where it stands; false on a read error.
bool ReadAllFd(int fd, std::string &data) {
  data.clear();
  struct stat st{};
  if (fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, static_cast<size_t>(n));
  }
}

// The file's contents into `data`; a missing file is empty.
ReadResult ReadAll(const std::string &file, std::string &data) {
  data.clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  const bool ok = ReadAllFd(fd, data);
  const int error = errno;
  close(fd);
  if (!ok) {
    errno = error;
    return ReadResult::Failed;
  }
  return ReadResult::Ok;
}

bool HasLineBreak(const std::string &s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

Line MakeLine(std::string text, const std::string &eol) {
  Line line;
  line.text = std::move(text);
  line.eol = eol;
  Classify(line, false);
  return line;
}

std::string_view TrimView(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A name's hash as the names compare: without regard to case.
std::uint64_t FoldedHash(std::string_view name, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (char c : name) {
    h ^= static_cast<unsigned char>(FoldAnsi(c));
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

}  // namespace

// What the reads need of one file, made in one pass over its bytes: the
// first section of each name with its keys in file order, a hash table over
// the section names and one over the key names of each large section (the
// first key of a name wins; a small section's keys are looked through in
// order), so that a lookup costs the same whatever the file's size. Names
// and values are kept as places in the file's bytes (up to 4 GiB are read).
struct IniIndex {
  struct Span {
    std::uint32_t at = 0, size = 0;
  };
  struct Section {
    Span name;
    std::uint32_t firstKey = 0, keyCount = 0;
  };
  struct Key {
    Span name, value;
  };

  std::string data;
  std::vector<Section> sections;  // file order
  std::vector<Key> keys;          // file order, each section's together

  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Sections with more keys than this have their names hashed.
  static constexpr std::uint32_t kScanned = 16;

  std::string_view Text(Span s) const { return std::string_view(data).substr(s.at, s.size); }

  explicit IniIndex(std::string bytes) : data(std::move(bytes)) {
    if (data.size() > 0xFFFFFFFFu) data.resize(0xFFFFFFFFu);
    const std::string_view all = data;
    keys.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    auto span = [&](std::string_view v) {
      if (v.empty()) return Span{};
      return Span{static_cast<std::uint32_t>(v.data() - all.data()), static_cast<std::uint32_t>(v.size())};
    };
    size_t current = kNone;  // the section the lines belong to: none before the first, or in a repeated one
    for (size_t pos = 0; pos < all.size();) {
      size_t end = all.find('\n', pos);
      if (end == std::string_view::npos) end = all.size();
      std::string_view text = all.substr(pos, end - pos);
      if (end < all.size() && !text.empty() && text.back() == '\r') text.remove_suffix(1);
      if (pos == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' UTF-8 mark
      pos = end + 1;
      const std::string_view t = TrimView(text);
      if (t.empty() || t[0] == ';') continue;
      if (t[0] == '[') {
        const size_t close = t.find(']');
        const std::string_view name =
            TrimView(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        current = AddSection(span(name));
        continue;
      }
      if (current == kNone) continue;
      const size_t eq = t.find('=');
      Key key;
      key.name = span(TrimView(t.substr(0, eq)));
      if (eq != std::string_view::npos) key.value = span(TrimView(t.substr(eq + 1)));
      Section &s = sections[current];
      if (s.keyCount++ == 0) s.firstKey = static_cast<std::uint32_t>(keys.size());
      keys.push_back(key);
    }
    size_t hashed = 0;
    for (const Section &s : sections)
      if (s.keyCount > kScanned) hashed += s.keyCount;
    if (hashed == 0) return;
    keySlots_ = Slots(hashed);
    for (size_t si = 0; si < sections.size(); ++si) {
      const Section &s = sections[si];
      if (s.keyCount <= kScanned) continue;
      for (std::uint32_t i = s.firstKey; i < s.firstKey + s.keyCount; ++i) {
        const std::string_view name = Text(keys[i].name);
        Place(keySlots_, FoldedHash(name, si + 1), i, [&](size_t j) { return SameTextAnsi(Text(keys[j].name), name); });
      }
    }
  }

  size_t FindSection(std::string_view name) const {
    return Find(sectionSlots_, FoldedHash(name, 0), [&](size_t i) { return SameTextAnsi(Text(sections[i].name), name); });
  }

  // The first key of `name` in the section, or kNone.
  size_t FindKey(size_t section, std::string_view name) const {
    const Section &s = sections[section];
    if (s.keyCount <= kScanned) {
      for (std::uint32_t i = s.firstKey; i < s.firstKey + s.keyCount; ++i)
        if (SameTextAnsi(Text(keys[i].name), name)) return i;
      return kNone;
    }
    return Find(keySlots_, FoldedHash(name, section + 1), [&](size_t i) {
      return i >= s.firstKey && i < s.firstKey + s.keyCount && SameTextAnsi(Text(keys[i].name), name);
    });
  }

 private:
  std::vector<std::uint32_t> sectionSlots_, keySlots_;  // index + 1; 0 is free

  // A new section's index, or kNone for a name already seen (its lines are
  // never read).
  size_t AddSection(Span name) {
    if (2 * (sections.size() + 1) > sectionSlots_.size()) {
      sectionSlots_ = Slots(2 * sections.size() + 1);
      for (size_t i = 0; i < sections.size(); ++i)
        Place(sectionSlots_, FoldedHash(Text(sections[i].name), 0), i, [](size_t) { return false; });
    }
    const std::string_view text = Text(name);
    if (!Place(sectionSlots_, FoldedHash(text, 0), sections.size(),
               [&](size_t i) { return SameTextAnsi(Text(sections[i].name), text); }))
      return kNone;
    sections.push_back({name, 0, 0});
    return sections.size() - 1;
  }

  // Room for at least twice the entries, a power of two.
  static std::vector<std::uint32_t> Slots(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    return std::vector<std::uint32_t>(size, 0);
  }

  // Adds `index` unless an entry that `same` matches is there already.
  template <typename Same>
  static bool Place(std::vector<std::uint32_t> &slots, std::uint64_t hash, size_t index, Same same) {
    const size_t mask = slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) {
        slots[slot] = static_cast<std::uint32_t>(index + 1);
        return true;
      }
      if (same(slots[slot] - 1)) return false;
    }
  }

  template <typename Same>
  static size_t Find(const std::vector<std::uint32_t> &slots, std::uint64_t hash, Same same) {
    if (slots.empty()) return kNone;
    const size_t mask = slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) return kNone;
      if (same(slots[slot] - 1)) return slots[slot] - 1;
    }
  }
};

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)), cache_(std::make_shared<Cache>()) {}

std::string TIniFile::NativeFileName() const {
  if (!fileName_.empty() && fileName_.find_first_of("\\/:") == std::string::npos)
    return NativePath(WindowsFolder() + "\\" + fileName_);
  return NativePath(fileName_);
}

namespace {

// What identifies one state of a file: a change, a replacement or a new
// file in its place gives another stamp.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};
  bool operator==(const FileStamp &o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileStamp StampOf(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

bool Before(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

// The last index read and the state of the file it was read from.
struct TIniFile::Cache {
  std::mutex mutex;
  std::string native;  // the file the index was read from
  FileStamp stamp;
  bool trusted = false;  // the stamp tells every later change apart
  std::shared_ptr<const IniIndex> index;
};

namespace {

const std::shared_ptr<const IniIndex> &EmptyIndex() {
  static const std::shared_ptr<const IniIndex> empty = std::make_shared<const IniIndex>(std::string());
  return empty;
}

}  // namespace

// The file's index, read again only when the file changed since: every call
// still sees the file as it is now. A stamp taken while the clock's tick
// that the file's times come from has not yet passed is not trusted (a
// change within that tick would leave the times alone), so such a file is
// read again at the next call.
std::shared_ptr<const IniIndex> TIniFile::Index() const {
  std::lock_guard lock(cache_->mutex);
  Cache &c = *cache_;
  struct stat st{};
  if (c.index && c.trusted && stat(c.native.c_str(), &st) == 0 && StampOf(st) == c.stamp) return c.index;
  c.index.reset();
  c.trusted = false;
  try {
    c.native = NativeFileName();
  } catch (const PathError &) {
    return EmptyIndex();
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // A file that cannot be read gives the defaults, as with the Windows calls.
  const int fd = open(c.native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EmptyIndex();
  std::string data;
  const bool read = fstat(fd, &st) == 0 && ReadAllFd(fd, data);
  close(fd);
  if (!read) return EmptyIndex();
  c.stamp = StampOf(st);
  c.trusted = Before(st.st_mtim, now) && Before(st.st_ctim, now);
  c.index = std::make_shared<const IniIndex>(std::move(data));
  return c.index;
}

void TIniFile::Forget() const {
  std::lock_guard lock(cache_->mutex);
  cache_->index.reset();
  cache_->trusted = false;
}

namespace {

// Reads the file, lets `change` edit it, and writes it back atomically when
// `change` says it changed something.
template <typename F>
void Update(const TIniFile &ini, F change) {
  std::string file;
  try {
    file = ini.NativeFileName();
  } catch (const PathError &e) {
    throw IniFileError(std::string("cannot write the INI file: ") + e.what());
  }
  // Through a link to the file it points at, so the link stays a link.
  if (char *real = realpath(file.c_str(), nullptr)) {
    file = real;
    free(real);
  }
  // Our programs writing one file at once take turns: the lock is on the
  // folder, so no lock file is left beside the INI file.
  const std::string folder = file.substr(0, file.rfind('/') + 1);
  const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct FolderLock {
    int fd;
    ~FolderLock() {
      if (fd >= 0) close(fd);  // closing releases the lock
    }
  } lock{folderFd};
  if (folderFd >= 0) fileio::LockFile(folderFd, LOCK_EX);
  std::string old;
  const ReadResult read = ReadAll(file, old);
  // Never replace a file that could not be read whole: its lines would be lost.
  if (read == ReadResult::Failed)
    throw IniFileError("cannot read the INI file " + ini.FileName() + " (" + file + "): " + std::strerror(errno));
  Document doc = Parse(old);
  if (!change(doc)) return;

  const std::string data = doc.Serialize();
  std::string error;
  if (!fileio::ReplaceFile(file, data, 0666, &error))
    throw IniFileError("cannot write the INI file " + ini.FileName() + " (" + file + "): " + error);
}

void CheckNames(const std::string &section, const std::string &key) {
  const std::string s = Trim(section), k = Trim(key);
  if (HasLineBreak(section) || s.find(']') != std::string::npos)
    throw IniFileError("not a usable INI section name: \"" + section + "\"");
  if (HasLineBreak(key) || k.empty() || k.find('=') != std::string::npos || k[0] == ';' || k[0] == '[')
    throw IniFileError("not a usable INI key name: \"" + key + "\"");
}

// A decimal number, or hexadecimal after "$" or "0x"; anything else gives
// the default.
std::int32_t IntegerOf(const std::string &text, std::int32_t defaultValue) {
  if (text.empty()) return defaultValue;
  size_t pos = 0;
  bool negative = false;
  if (text[pos] == '-' || text[pos] == '+') negative = text[pos++] == '-';
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= text.size()) return defaultValue;
  std::uint64_t n = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return defaultValue;
    n = n * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (n > 0xFFFFFFFFull) return defaultValue;
  }
  if (base == 10) {
    if (negative ? n > 0x80000000ull : n > 0x7FFFFFFFull) return defaultValue;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(n)) : static_cast<std::int32_t>(n);
  }
  // Hexadecimal covers all 32 bits: "$FFFFFFFF" is -1.
  const auto bits = static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

// The value of a key of the section at `at`, as ReadString gives it.
std::string ValueIn(const IniIndex &index, size_t at, const std::string &key, const std::string &defaultValue) {
  if (at == IniIndex::kNone) return defaultValue;
  const size_t k = index.FindKey(at, TrimView(key));
  if (k == IniIndex::kNone) return defaultValue;
  return Unquote(std::string(index.Text(index.keys[k].value)));
}

std::vector<std::string> KeysIn(const IniIndex &index, size_t at) {
  std::vector<std::string> keys;
  if (at == IniIndex::kNone) return keys;
  const IniIndex::Section &s = index.sections[at];
  for (size_t i = s.firstKey; i < s.firstKey + s.keyCount; ++i)
    if (index.keys[i].name.size != 0) keys.emplace_back(index.Text(index.keys[i].name));
  return keys;
}

}  // namespace

std::string TIniFile::ReadString(const std::string &section, const std::string &key,
                                 const std::string &defaultValue) const {
  const std::shared_ptr<const IniIndex> index = Index();
  return ValueIn(*index, index->FindSection(TrimView(section)), key, defaultValue);
}

std::int32_t TIniFile::ReadInteger(const std::string &section, const std::string &key,
                                   std::int32_t defaultValue) const {
  return IntegerOf(ReadString(section, key, ""), defaultValue);
}

TIniFile::Section TIniFile::OpenSection(const std::string &section) const {
  Section s;
  s.index_ = Index();
  s.at_ = s.index_->FindSection(TrimView(section));
  return s;
}

std::string TIniFile::Section::ReadString(const std::string &key, const std::string &defaultValue) const {
  return ValueIn(*index_, at_, key, defaultValue);
}

std::int32_t TIniFile::Section::ReadInteger(const std::string &key, std::int32_t defaultValue) const {
  return IntegerOf(ReadString(key, ""), defaultValue);
}

std::vector<std::string> TIniFile::Section::Keys() const { return KeysIn(*index_, at_); }

bool TIniFile::Section::Exists() const { return at_ != IniIndex::kNone; }

void TIniFile::WriteString(const std::string &section, const std::string &key, const std::string &value) {
  CheckNames(section, key);
  if (HasLineBreak(value)) throw IniFileError("an INI value cannot hold line breaks or NUL (key \"" + key + "\")");
  Update(*this, [&](Document &doc) {
    const size_t header = doc.FindSection(section);
    if (header != std::string::npos) {
      const size_t at = doc.FindKey(header, key);
      if (at != std::string::npos) {
        Line &line = doc.lines[at];
        std::string text;
        if (line.hasEquals) {
          // Keep the line's own spelling and spacing up to the value.
          const size_t eq = line.text.find('=');
          const size_t start = line.text.find_first_not_of(" \t", eq + 1);
          text = line.text.substr(0, start == std::string::npos ? line.text.size() : start) + value;
          if (start == std::string::npos) text = line.text.substr(0, eq + 1) + value;
        } else {
          text = line.text.substr(0, line.text.find_first_not_of(" \t")) + line.name + "=" + value;
        }
        if (text == line.text) return false;
        line = MakeLine(text, line.eol);
        return true;
      }
      // At the end of the section: after its last key (or its header).
      size_t after = header;
      const size_t end = doc.SectionEnd(header);
      for (size_t i = header + 1; i < end; ++i)
        if (doc.lines[i].kind == Line::Key) after = i;
      if (doc.lines[after].eol.empty()) doc.lines[after].eol = doc.eol;
      doc.lines.insert(doc.lines.begin() + static_cast<long>(after) + 1, MakeLine(Trim(key) + "=" + value, doc.eol));
      return true;
    }
    if (!doc.lines.empty()) {
      if (doc.lines.back().eol.empty()) doc.lines.back().eol = doc.eol;
      if (doc.lines.back().kind != Line::Blank) doc.lines.push_back(MakeLine("", doc.eol));
    }
    doc.lines.push_back(MakeLine("[" + Trim(section) + "]", doc.eol));
    doc.lines.push_back(MakeLine(Trim(key) + "=" + value, doc.eol));
    return true;
  });
  Forget();
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::vector<std::string> TIniFile::ReadSection(const std::string &section) const {
  const std::shared_ptr<const IniIndex> index = Index();
  return KeysIn(*index, index->FindSection(TrimView(section)));
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string &section) const {
  const std::shared_ptr<const IniIndex> index = Index();
  std::vector<std::string> out;
  const size_t at = index->FindSection(TrimView(section));
  if (at == IniIndex::kNone) return out;
  const IniIndex::Section &s = index->sections[at];
  for (size_t i = s.firstKey; i < s.firstKey + s.keyCount; ++i) {
    const std::string_view name = index->Text(index->keys[i].name);
    if (name.empty()) continue;
    // A duplicate key shows the first one's value, as reading it by name does.
    out.push_back(std::string(name) + "=" + Unquote(std::string(index->Text(index->keys[index->FindKey(at, name)].value))));
  }
  return out;
}

std::vector<std::string> TIniFile::ReadSections() const {
  const std::shared_ptr<const IniIndex> index = Index();
  std::vector<std::string> names;
  names.reserve(index->sections.size());
  for (const IniIndex::Section &s : index->sections) names.emplace_back(index->Text(s.name));
  return names;
}

bool TIniFile::SectionExists(const std::string &section) const {
  return Index()->FindSection(TrimView(section)) != IniIndex::kNone;
}

bool TIniFile::ValueExists(const std::string &section, const std::string &key) const {
  const std::shared_ptr<const IniIndex> index = Index();
  const size_t at = index->FindSection(TrimView(section));
  return at != IniIndex::kNone && index->FindKey(at, TrimView(key)) != IniIndex::kNone;
}

void TIniFile::EraseSection(const std::string &section) {
  Update(*this, [&](Document &doc) {
    bool changed = false;
    for (size_t header; (header = doc.FindSection(section)) != std::string::npos;) {
      doc.lines.erase(doc.lines.begin() + static_cast<long>(header),
                      doc.lines.begin() + static_cast<long>(doc.SectionEnd(header)));
      changed = true;
    }
    return changed;
  });
  Forget();
}

void TIniFile::DeleteKey(const std::string &section, const std::string &key) {
  Update(*this, [&](Document &doc) {
    const size_t header = doc.FindSection(section);
    if (header == std::string::npos) return false;
    bool changed = false;
    for (size_t at; (at = doc.FindKey(header, key)) != std::string::npos;) {
      doc.lines.erase(doc.lines.begin() + static_cast<long>(at));
      changed = true;
    }
    return changed;
  });
  Forget();
}

}  // namespace kestrel
