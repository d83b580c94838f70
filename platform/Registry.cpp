#include "Registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <unordered_map>

#include "CaseFold.h"
#include "FileIo.h"
#include "Paths.h"
#include "Prefix.h"

namespace kestrel {
namespace {

// ---------------------------------------------------------------------------
// The contents of one registry file.

struct RegValue {
  // `kind` tells which of text, dword or lines holds the data.
  enum Kind { String, Dword, Raw };
  std::string name;  // "" is the default value "@"
  Kind kind = String;
  std::string text;                // String
  std::uint32_t dword = 0;         // Dword
  // Includes the first line with its name, so Format writes a Raw value back exactly as read;
  // `name` is still set so that lookups find it.
  std::vector<std::string> lines;  // Raw: the lines as they stood in the file
};

struct RegKey {
  std::string path;  // below the root, "\"-separated, "" for the root itself
  std::vector<RegValue> values;

  // Linear and case-insensitive; gives the first match.
  RegValue *Find(const std::string &name) {
    for (RegValue &v : values)
      if (SameTextAnsi(v.name, name)) return &v;
    return nullptr;
  }
};

// Keys in file order, which Format keeps; CreateKey puts a new key at the end of its parent's
// subtree, so a subtree stays together in the file.
struct Hive {
  std::vector<RegKey> keys;

  RegKey *Find(const std::string &path) {
    for (RegKey &k : keys)
      if (SameTextAnsi(k.path, path)) return &k;
    return nullptr;
  }
};

// Whether `path` is `ancestor` or lies below it.
bool IsAtOrBelow(const std::string &path, const std::string &ancestor) {
  // An empty ancestor is the root and holds every path. "Software\\X" is below "soft", but
  // "Software" is not below "Soft", because the next character is not "\\".
  if (ancestor.empty()) return true;
  if (path.size() < ancestor.size()) return false;
  if (!SameTextAnsi(std::string_view(path).substr(0, ancestor.size()), ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

// A key exists when it has its own section or when any section lies below it: a file with only
// "[...\\A\\B]" makes "A" exist. The root always exists.
bool KeyExistsIn(const Hive &hive, const std::string &path) {
  if (path.empty()) return true;
  for (const RegKey &k : hive.keys)
    if (IsAtOrBelow(k.path, path)) return true;
  return false;
}

// "a\\b\\\\c\\" -> "a\\b\\c".
std::string CleanPath(const std::string &path) {
  // The loop runs to pos == size so that the last component is taken too, and empty components are
  // dropped: "\\a\\\\b\\" gives "a\\b".
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) {
      if (!out.empty()) out += '\\';
      out.append(path, pos, end - pos);
    }
    pos = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading and writing the REGEDIT4 text.

class Parser {
 public:
  // Keeps references to data, file and root, so these must outlive the Parser; ReadHive builds and
  // uses it in one expression.
  Parser(const std::string &data, const std::string &file, const std::string &root)
      : data_(data), file_(file), root_(root) {}

  Hive Parse() {
    Hive hive;
    std::string line;
    // After NextLine has cut any "\r", the first line must be exactly REGEDIT4.
    if (!NextLine(line) || line != "REGEDIT4") Fail("the file does not start with the line REGEDIT4");
    RegKey *key = nullptr;
    while (NextLine(line)) {
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (line[0] == '[') {
        // `key` points into hive.keys, and only ParseSection adds keys, which also replaces `key`,
        // so the pointer stays valid while the values below a section are read.
        key = ParseSection(hive, line);
      } else if (line[0] == '"' || line[0] == '@') {
        if (!key) Fail("a value stands before the first key");
        RegValue value = ParseValue(line);
        // A name given twice: the later value wins, as an import would have it.
        const auto [at, added] = valueIndex_.try_emplace(Fold(key->path) + '\0' + Fold(value.name), key->values.size());
        if (added)
          key->values.push_back(std::move(value));
        else
          key->values[at->second] = std::move(value);
      } else {
        Fail("not a key, a value or a blank line");
      }
    }
    return hive;
  }

 private:
  // The next line without its line ending; false at the end of the data.
  bool NextLine(std::string &line) {
    // Takes both LF and CRLF endings, and a last line without a newline. A final newline leaves
    // pos_ at the end, so it yields no extra empty line.
    if (pos_ >= data_.size()) return false;
    size_t end = data_.find('\n', pos_);
    if (end == std::string::npos) end = data_.size();
    line = data_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = end + 1;
    ++lineNo_;
    return true;
  }

  [[noreturn]] void Fail(const std::string &why) const {
    const int line = lineNo_ == 0 ? 1 : lineNo_;  // an empty file fails on its first line
    throw RegistryError("damaged registry file " + file_ + ", line " + std::to_string(line) + ": " + why +
                        " (the file is left as it is)");
  }

  RegKey *ParseSection(Hive &hive, const std::string &line) {
    // find_last_of keeps any "]" inside the name; only blanks may follow the last one.
    const size_t close = line.find_last_of(']');
    if (close == std::string::npos) Fail("the key name has no closing \"]\"");
    if (line.find_first_not_of(" \t", close + 1) != std::string::npos) Fail("text after the key name");
    const std::string name = line.substr(1, close - 1);
    std::string path;
    // The root's own name, in any case, is the root key, path "".
    if (SameTextAnsi(name, root_)) {
      path.clear();
    } else if (name.size() > root_.size() && name[root_.size()] == '\\' &&
               SameTextAnsi(std::string_view(name).substr(0, root_.size()), root_)) {
      // With root HKEY_CURRENT_USER, "[hkey_current_user\\Software\\\\X]" gives the path
      // "Software\\X".
      path = CleanPath(name.substr(root_.size() + 1));
    } else {
      Fail("the key \"" + name + "\" is not below " + root_);
    }
    // A key given twice is one key.
    const auto [at, added] = keyIndex_.try_emplace(Fold(path), hive.keys.size());
    if (added) hive.keys.push_back(RegKey{path, {}});
    return &hive.keys[at->second];
  }

  // A quoted text starting at line[pos] (the opening quote); pos ends after
  // the closing quote.
  std::string ParseQuoted(const std::string &line, size_t &pos) const {
    // Only "\\\\" and "\\\"" are escapes. A backslash at the end of the line leaves the loop and
    // fails as an unterminated quote.
    std::string out;
    for (size_t i = pos + 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        pos = i + 1;
        return out;
      }
      if (c == '\\') {
        if (i + 1 >= line.size()) break;
        const char next = line[++i];
        if (next != '\\' && next != '"') Fail(std::string("unknown escape \"\\") + next + "\"");
        out += next;
      } else {
        out += c;
      }
    }
    Fail("unterminated quote");
  }

  static bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  RegValue ParseValue(const std::string &line) {
    RegValue value;
    size_t pos = 0;
    // "@" is the default value, stored with the name "".
    if (line[0] == '@') {
      pos = 1;
    } else {
      value.name = ParseQuoted(line, pos);
    }
    if (pos >= line.size() || line[pos] != '=') Fail("\"=\" expected after the value name");
    ++pos;
    const std::string data = line.substr(pos);
    if (!data.empty() && data[0] == '"') {
      size_t end = 0;
      value.kind = RegValue::String;
      value.text = ParseQuoted(data, end);
      if (data.find_first_not_of(" \t", end) != std::string::npos) Fail("text after the closing quote");
      return value;
    }
    // "dword:0000002a" gives 42. Trailing blanks are trimmed first, and exactly eight hex digits
    // must remain, so the value always fits 32 bits.
    if (data.compare(0, 6, "dword:") == 0) {
      std::string digits = data.substr(6);
      digits.erase(digits.find_last_not_of(" \t") + 1);
      if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), IsHex))
        Fail("a dword value needs 8 hexadecimal digits");
      value.kind = RegValue::Dword;
      value.dword = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
      return value;
    }
    if (data.compare(0, 3, "hex") == 0) {
      // Binary and other typed values: kept as they stand, lines and all.
      size_t p = 3;
      // An optional type in parentheses, as in "hex(7):", needs at least one hex digit between
      // them.
      if (p < data.size() && data[p] == '(') {
        const size_t close = data.find(')', p);
        if (close == std::string::npos || close == p + 1 ||
            !std::all_of(data.begin() + static_cast<long>(p) + 1, data.begin() + static_cast<long>(close), IsHex))
          Fail("bad hex value type");
        p = close + 1;
      }
      if (p >= data.size() || data[p] != ':') Fail("\":\" expected after hex");
      value.kind = RegValue::Raw;
      value.lines.push_back(line);
      std::string chunk = data.substr(p + 1);
      while (true) {
        // A trailing backslash continues the value on the next line. Each line is checked for hex,
        // commas and blanks and is stored as read: "hex:01,02,\\" followed by "  03" gives two
        // lines.
        const bool more = !chunk.empty() && chunk.back() == '\\';
        if (more) chunk.pop_back();
        for (char c : chunk)
          if (!IsHex(c) && c != ',' && c != ' ' && c != '\t') Fail("bad character in a hex value");
        if (!more) break;
        std::string next;
        if (!NextLine(next)) Fail("the file ends inside a hex value");
        value.lines.push_back(next);
        chunk = next;
      }
      return value;
    }
    Fail("unknown kind of value");
  }

  // Folds each character, as the keys of both indexes need.
  static std::string Fold(const std::string &text) {
    std::string out = text;
    for (char &c : out) c = FoldAnsi(c);
    return out;
  }

  // The indices stay valid because keys and values are only appended during a parse.
  std::unordered_map<std::string, size_t> keyIndex_;    // folded path -> index in the hive
  std::unordered_map<std::string, size_t> valueIndex_;  // folded path, NUL, folded name -> index in its key
  const std::string &data_;
  const std::string &file_;
  const std::string &root_;
  size_t pos_ = 0;
  int lineNo_ = 0;
};

// The reverse of ParseQuoted's escapes, so a text read back is the text written.
std::string Escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Writes CRLF line endings, the header and a blank line, then each key as a section followed by a
// blank line. A key without values still gets its section, so it goes on existing.
std::string Format(const Hive &hive, const std::string &root) {
  std::string out = "REGEDIT4\r\n\r\n";
  char hex[16];
  for (const RegKey &key : hive.keys) {
    out += '[' + root + (key.path.empty() ? "" : "\\" + key.path) + "]\r\n";
    for (const RegValue &v : key.values) {
      if (v.kind == RegValue::Raw) {
        for (const std::string &line : v.lines) out += line + "\r\n";
        continue;
      }
      out += v.name.empty() ? "@" : '"' + Escape(v.name) + '"';
      out += '=';
      if (v.kind == RegValue::String) {
        out += '"' + Escape(v.text) + '"';
      } else {
        // Eight lowercase hex digits, as the parser wants. "dword:" plus 8 digits plus the NUL is
        // 15 bytes, which fits hex[16].
        std::snprintf(hex, sizeof hex, "dword:%08x", v.dword);
        out += hex;
      }
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// The file and its lock.

std::string SysError(const std::string &what, const std::string &file) {
  // Reads errno, so call it before anything that may change errno, as at the close in FileLock.
  return what + " " + file + ": " + std::strerror(errno);
}

class FileLock {
 public:
  FileLock(const std::string &file, int mode) {
    const std::string name = file + ".lock";
    fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 && mode == LOCK_SH && (errno == EACCES || errno == EROFS)) {
      // A prefix we may only read: nobody can write it either, so a missing
      // lock file means there is nothing to wait for.
      fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      // fd_ stays -1, so this read goes on without a lock and the destructor closes nothing.
      if (fd_ < 0 && errno == ENOENT) return;
    }
    if (fd_ < 0) throw RegistryError(SysError("cannot open the lock file", name));
    if (fileio::LockFile(fd_, mode) != 0) {
      const std::string msg = SysError("cannot lock", name);
      close(fd_);
      throw RegistryError(msg);
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;

 private:
  int fd_ = -1;
};

// A missing file reads as an empty Hive, where only the root key exists.
Hive ReadHive(const std::string &file, const std::string &root) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throw RegistryError(SysError("cannot open the registry file", file));
  }
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      const std::string msg = SysError("cannot read the registry file", file);
      close(fd);
      throw RegistryError(msg);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return Parser(data, file, root).Parse();
}

void WriteHive(const std::string &file, const Hive &hive, const std::string &root) {
  std::string error;
  if (!fileio::ReplaceFile(file, Format(hive, root), 0644, &error))
    throw RegistryError("cannot write the registry file: " + error);
}

// RegistryFileFor may create the prefix, and it throws RegistryError for a root without a name.
struct Store {
  HKEY root;
  std::string name;
  std::string file;

  explicit Store(HKEY r) : root(r), name(RootKeyName(r)), file(RegistryFileFor(r)) {}

  Hive Read() const {
    FileLock lock(file, LOCK_SH);
    return ReadHive(file, name);
  }

  // Reads, lets `change` edit, writes back when it says it changed something.
  template <typename F>
  auto Modify(F change) const {
    // The exclusive lock covers the read, the change and the write, so two Modify calls that use
    // this lock cannot interleave and lose an edit. The callback's return type is Modify's.
    FileLock lock(file, LOCK_EX);
    Hive hive = ReadHive(file, name);
    bool changed = false;
    auto result = change(hive, changed);
    if (changed) WriteHive(file, hive, name);
    return result;
  }
};

// `path` spelt as the keys that already exist spell it.
std::string Canonical(const Hive &hive, const std::string &path) {
  // For each leading part of `path`, takes the spelling of an existing key at or below it: with
  // "Software\\Kestrel" present, "SOFTWARE\\kestrel\\New" gives "Software\\Kestrel\\New". The
  // substr counts on folding keeping each length.
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = (out.empty() ? "" : out + "\\") + path.substr(pos, end - pos);
    out = candidate;
    for (const RegKey &k : hive.keys) {
      if (IsAtOrBelow(k.path, candidate)) {
        out = k.path.substr(0, candidate.size());
        break;
      }
    }
    pos = end + 1;
  }
  return out;
}

// Adds `path` and its missing parents, each after its parent's subtree.
bool CreateKey(Hive &hive, const std::string &wanted) {
  // Returns false for the root and for a key that already has its own section, and true otherwise,
  // since at least the key itself is then inserted.
  if (wanted.empty() || hive.Find(wanted)) return false;
  const std::string path = Canonical(hive, wanted);
  size_t pos = 0;
  while (true) {
    // Visits each leading part in turn: "A", "A\\B", "A\\B\\C".
    pos = path.find('\\', pos);
    const std::string part = path.substr(0, pos);
    if (!hive.Find(part)) {
      // With keys ["A", "A\\X"], creating "A\\B\\C" puts "A\\B" at index 2, after A's last
      // descendant, then "A\\B\\C" at 3. A missing top-level key goes at the end.
      const std::string parent = part.find('\\') == std::string::npos ? "" : part.substr(0, part.rfind('\\'));
      size_t at = hive.keys.size();
      if (!parent.empty()) {
        for (size_t i = 0; i < hive.keys.size(); ++i)
          if (IsAtOrBelow(hive.keys[i].path, parent)) at = i + 1;
      }
      hive.keys.insert(hive.keys.begin() + static_cast<long>(at), RegKey{part, {}});
    }
    if (pos == std::string::npos) break;
    ++pos;
  }
  return true;
}

// The three-character string keeps the NUL in the set; a NUL would otherwise end the literal.
bool Unstorable(const std::string &text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// A text for a message, its line breaks and NULs written as "\r", "\n", "\0".
std::string Escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Gives "" for an unknown root, which RegistryFileFor turns into an error.
std::string RootKeyName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_PERFORMANCE_DATA: return "HKEY_PERFORMANCE_DATA";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    case HKEY_DYN_DATA: return "HKEY_DYN_DATA";
    default: return {};
  }
}

std::string RegistryFileFor(HKEY root) {
  const std::string name = RootKeyName(root);
  if (name.empty()) throw RegistryError("unknown registry root key " + std::to_string(root));
  try {
    return PrefixFolder() + name + ".reg";
  } catch (const PathError &e) {
    throw RegistryError(e.what());
  }
}

std::vector<std::string> RemoveLeftRegistryTemporaries() {
  std::vector<std::string> stayed;
  std::string folder;
  try {
    folder = PrefixFolder();
  } catch (const PathError &) {
    // Without a prefix there is nothing to look at, so nothing is reported.
    return stayed;
  }
  // One look at the prefix's folder for the temporaries of every root.
  std::map<HKEY, std::vector<std::string>> left;
  std::error_code ec;
  // With the error_code form, an unreadable folder yields no entries instead of throwing.
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.find(".reg.tmp.");
    if (at == std::string::npos) continue;
    // A temporary belongs to a root when the text before ".reg.tmp." is exactly that root's name.
    for (HKEY root = HKEY_CLASSES_ROOT; root <= HKEY_DYN_DATA; ++root)
      if (name.compare(0, at, RootKeyName(root)) == 0) left[root].push_back(entry.path().string());
  }
  for (const auto &[root, temporaries] : left) {
    try {
      // Removes the temporaries while holding that root's exclusive lock, the one Modify holds
      // while it writes the file. A failure for one root is reported and the other roots go on.
      FileLock lock(RegistryFileFor(root), LOCK_EX);
      for (const std::string &temp : temporaries)
        if (unlink(temp.c_str()) != 0 && errno != ENOENT) stayed.push_back(SysError("cannot remove", temp));
    } catch (const RegistryError &e) {
      stayed.push_back(e.what());
    }
  }
  return stayed;
}

void TRegistry::SetRootKey(HKEY root) {
  // The open key's path belongs to the old root, so the key is closed.
  CloseKey();
  root_ = root;
}

// A leading "\\" counts from the root; any other name counts from the open key. With "Software"
// open, "Kestrel\\\\x" gives "Software\\Kestrel\\x" and "\\Other" gives "Other".
std::string TRegistry::Resolve(const std::string &key) const {
  if (!key.empty() && key[0] == '\\') return CleanPath(key);
  if (!open_ || current_.empty()) return CleanPath(key);
  return CleanPath(current_ + "\\" + key);
}

void TRegistry::CheckWritable() const {
  if (readOnly_)
    throw RegistryError("the key " + RootKeyName(root_) + "\\" + current_ + " is open for reading only");
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate) {
  const std::string path = Resolve(key);
  // Such a name would break the key's header line in the file; no key
  // holds one.
  if (Unstorable(path)) {
    // No key holds such a name, so a plain open just finds nothing.
    if (!canCreate) return false;
    throw RegistryError("Failed to create the key " + RootKeyName(root_) + "\\" + Escaped(path) +
                        ": registry key names cannot hold line breaks or NUL");
  }
  const Store store(root_);
  bool found;
  if (canCreate) {
    // The key is made within one locked read and write; CreateKey returning false means the key
    // already exists, so the open succeeds either way.
    found = store.Modify([&](Hive &hive, bool &changed) {
      changed = CreateKey(hive, path);
      return true;
    });
  } else {
    found = KeyExistsIn(store.Read(), path);
  }
  // A failed open leaves the key that was open before.
  if (found) {
    current_ = path;
    open_ = true;
    readOnly_ = false;
  }
  return found;
}

bool TRegistry::OpenKeyReadOnly(const std::string &key) {
  const std::string path = Resolve(key);
  if (!KeyExistsIn(Store(root_).Read(), path)) return false;
  current_ = path;
  open_ = true;
  // readOnly_ makes CheckWritable refuse every write until another key is opened or this one is
  // closed.
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  // An empty current_ is the root, from which Resolve then counts.
  current_.clear();
  open_ = false;
  readOnly_ = false;
}

// Leaves the open key unchanged.
bool TRegistry::KeyExists(const std::string &key) { return KeyExistsIn(Store(root_).Read(), Resolve(key)); }

bool TRegistry::ValueExists(const std::string &name) {
  Hive hive = Store(root_).Read();
  // A key that exists only as a parent has no section and so no values.
  RegKey *key = hive.Find(current_);
  return key && key->Find(name);
}

namespace {
[[noreturn]] void BadType(HKEY root, const std::string &path, const std::string &name) {
  throw RegistryError("Invalid data type for '" + name + "' in " + RootKeyName(root) +
                      (path.empty() ? "" : "\\" + path));
}
}  // namespace

std::string TRegistry::ReadString(const std::string &name) {
  Hive hive = Store(root_).Read();
  RegKey *key = hive.Find(current_);
  RegValue *value = key ? key->Find(name) : nullptr;
  // A missing value reads as "", but a value of another kind throws.
  if (!value) return {};
  if (value->kind != RegValue::String) BadType(root_, current_, name);
  return value->text;
}

std::int32_t TRegistry::ReadInteger(const std::string &name) {
  Hive hive = Store(root_).Read();
  RegKey *key = hive.Find(current_);
  RegValue *value = key ? key->Find(name) : nullptr;
  // Unlike ReadString, this throws for a missing value too; the bits read as signed, so
  // dword:ffffffff gives -1.
  if (!value || value->kind != RegValue::Dword) BadType(root_, current_, name);
  return static_cast<std::int32_t>(value->dword);
}

namespace {
// Sets a value of the key `path`, which must (still) exist.
void SetValue(HKEY root, const std::string &path, RegValue value) {
  Store(root).Modify([&](Hive &hive, bool &changed) {
    // Checked again under the exclusive lock, since another process may have deleted the key after
    // it was opened.
    if (!KeyExistsIn(hive, path))
      throw RegistryError("Failed to set data for '" + value.name + "': the key " + RootKeyName(root) + "\\" + path +
                          " no longer exists");
    RegKey *key = hive.Find(path);
    if (!key) {
      // A key that exists only as the parent of others gets a section.
      if (path.empty()) {
        hive.keys.insert(hive.keys.begin(), RegKey{"", {}});
        key = &hive.keys.front();
      } else {
        CreateKey(hive, path);
        key = hive.Find(path);
      }
    }
    if (RegValue *old = key->Find(value.name)) {
      // Writing "count" over "Count" keeps "Count"; the kind follows the new value, so a Raw value
      // may become a String.
      value.name = old->name;  // names keep the case they were made with
      *old = std::move(value);
    } else {
      key->values.push_back(std::move(value));
    }
    // The file is written even when the value is unchanged.
    changed = true;
    return true;
  });
}
}  // namespace

void TRegistry::WriteString(const std::string &name, const std::string &value) {
  CheckWritable();
  if (Unstorable(name) || Unstorable(value))
    throw RegistryError("Failed to set data for '" + name + "': registry texts cannot hold line breaks or NUL");
  RegValue v;
  v.name = name;
  v.kind = RegValue::String;
  v.text = value;
  SetValue(root_, current_, std::move(v));
}

void TRegistry::WriteInteger(const std::string &name, std::int32_t value) {
  CheckWritable();
  if (Unstorable(name))
    throw RegistryError("Failed to set data for '" + name + "': registry names cannot hold line breaks or NUL");
  RegValue v;
  v.name = name;
  v.kind = RegValue::Dword;
  // The bits are kept: -1 is stored as 0xffffffff and written as "dword:ffffffff".
  v.dword = static_cast<std::uint32_t>(value);
  SetValue(root_, current_, std::move(v));
}

bool TRegistry::DeleteValue(const std::string &name) {
  CheckWritable();
  // Removes the first value whose name matches without regard to case; a key without a section, or
  // without the value, gives false and the file is not written.
  return Store(root_).Modify([&](Hive &hive, bool &changed) {
    RegKey *key = hive.Find(current_);
    if (!key) return false;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
      if (SameTextAnsi(it->name, name)) {
        key->values.erase(it);
        changed = true;
        return true;
      }
    }
    return false;
  });
}

bool TRegistry::DeleteKey(const std::string &key) {
  CheckWritable();
  const std::string path = Resolve(key);
  // The root cannot be deleted.
  if (path.empty()) return false;
  return Store(root_).Modify([&](Hive &hive, bool &changed) {
    const auto old = hive.keys.size();
    // Removes the key and every section below it. When it was the open key, it stays open, and a
    // later write fails in SetValue's check.
    std::erase_if(hive.keys, [&](const RegKey &k) { return IsAtOrBelow(k.path, path); });
    changed = hive.keys.size() != old;
    return changed;
  });
}

std::vector<std::string> TRegistry::GetKeyNames() {
  const Hive hive = Store(root_).Read();
  std::vector<std::string> names;
  for (const RegKey &k : hive.keys) {
    // Takes only sections strictly below the open key.
    if (k.path.empty() || SameTextAnsi(k.path, current_) || !IsAtOrBelow(k.path, current_)) continue;
    // IsAtOrBelow has made sure a "\\" stands at current_.size(), so the remainder starts after
    // it.
    std::string rest = current_.empty() ? k.path : k.path.substr(current_.size() + 1);
    rest = rest.substr(0, rest.find('\\'));
    bool seen = false;
    // Each child appears once, in the case of its first section in file order: under "A", sections
    // "A\\B\\C", "a\\b" and "A\\D" give "B" and "D".
    for (const std::string &n : names) seen = seen || SameTextAnsi(n, rest);
    if (!seen) names.push_back(rest);
  }
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() {
  Hive hive = Store(root_).Read();
  std::vector<std::string> names;
  if (RegKey *key = hive.Find(current_))
    for (const RegValue &v : key->values) names.push_back(v.name);
  return names;
}

}  // namespace kestrel
