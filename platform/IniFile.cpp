#include "IniFile.h"

#include <atomic>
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

// The file's contents into `data`; a missing file is empty.
ReadResult ReadAll(const std::string &file, std::string &data) {
  data.clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  char buf[65536];
  ReadResult result = ReadResult::Ok;
  int error = 0;
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = ReadResult::Failed;
      error = errno;
    }
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (error) errno = error;
  return result;
}

bool HasLineBreak(const std::string &s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

Line MakeLine(std::string text, const std::string &eol) {
  Line line;
  line.text = std::move(text);
  line.eol = eol;
  Classify(line, false);
  return line;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::NativeFileName() const {
  if (!fileName_.empty() && fileName_.find_first_of("\\/:") == std::string::npos)
    return NativePath(WindowsFolder() + "\\" + fileName_);
  return NativePath(fileName_);
}

namespace {

// The parsed file, or an empty document when the file cannot be found.
Document Load(const TIniFile &ini) {
  const std::optional<std::string> native = [&]() -> std::optional<std::string> {
    try {
      return ini.NativeFileName();
    } catch (const PathError &) {
      return std::nullopt;
    }
  }();
  if (!native) return {};
  // A file that cannot be read gives the defaults, as with the Windows calls.
  std::string data;
  if (ReadAll(*native, data) != ReadResult::Ok) return {};
  return Parse(data);
}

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

}  // namespace

std::string TIniFile::ReadString(const std::string &section, const std::string &key,
                                 const std::string &defaultValue) const {
  const Document doc = Load(*this);
  const size_t header = doc.FindSection(section);
  if (header == std::string::npos) return defaultValue;
  const size_t line = doc.FindKey(header, key);
  if (line == std::string::npos) return defaultValue;
  return Unquote(doc.lines[line].value);
}

std::int32_t TIniFile::ReadInteger(const std::string &section, const std::string &key,
                                   std::int32_t defaultValue) const {
  const std::string text = ReadString(section, key, "");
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
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::vector<std::string> TIniFile::ReadSection(const std::string &section) const {
  const Document doc = Load(*this);
  std::vector<std::string> keys;
  const size_t header = doc.FindSection(section);
  if (header == std::string::npos) return keys;
  const size_t end = doc.SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (doc.lines[i].kind == Line::Key && !doc.lines[i].name.empty()) keys.push_back(doc.lines[i].name);
  return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string &section) const {
  const Document doc = Load(*this);
  std::vector<std::string> out;
  const size_t header = doc.FindSection(section);
  if (header == std::string::npos) return out;
  const size_t end = doc.SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (doc.lines[i].kind != Line::Key || doc.lines[i].name.empty()) continue;
    // A duplicate key shows the first one's value, as reading it by name does.
    const size_t first = doc.FindKey(header, doc.lines[i].name);
    out.push_back(doc.lines[i].name + "=" + Unquote(doc.lines[first].value));
  }
  return out;
}

std::vector<std::string> TIniFile::ReadSections() const {
  const Document doc = Load(*this);
  std::vector<std::string> names;
  for (const Line &l : doc.lines) {
    if (l.kind != Line::Section) continue;
    bool seen = false;
    for (const std::string &n : names) seen = seen || SameTextAnsi(n, l.name);
    if (!seen) names.push_back(l.name);
  }
  return names;
}

bool TIniFile::SectionExists(const std::string &section) const {
  return Load(*this).FindSection(section) != std::string::npos;
}

bool TIniFile::ValueExists(const std::string &section, const std::string &key) const {
  const Document doc = Load(*this);
  const size_t header = doc.FindSection(section);
  return header != std::string::npos && doc.FindKey(header, key) != std::string::npos;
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
}

}  // namespace kestrel
