#include "FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "CaseFold.h"
#include "FileIo.h"
#include "PathGuard.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

std::int64_t MtimeNs(const struct stat &st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string Errno(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Copies one regular file's bytes and permission bits, replacing `to`. The
// copy is written under a temporary name beside `to` and renamed into
// place only once it is whole: a copy that breaks off (a full disk, a file
// size limit) leaves no part of a file, and a file it was to replace stays
// as it was. The rename also lets a program running from the old file keep
// its copy, and never writes through a link that took the old file's place.
bool CopyFile(const std::string &from, const std::string &to, std::uint64_t &bytes, std::string &error) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = Errno("cannot read", from);
    return false;
  }
  struct stat st{};
  fstat(in, &st);
  const size_t slash = to.find_last_of('/');
  std::string temp = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) + ".kestrel-copy-XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    error = Errno("cannot write", to);
    close(in);
    return false;
  }
  bool ok = true;
  std::uint64_t copied = 0;
  off_t left = st.st_size;
  while (left > 0) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n > 0) {
      left -= n;
      copied += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) break;  // the file got shorter meanwhile
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      ok = false;
      break;
    }
    // No kernel copy between these file systems: read and write.
    static thread_local std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t r = read(in, buffer.data(), buffer.size());
      if (r == 0) break;
      if (r < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (!fileio::WriteAll(out, buffer.data(), static_cast<size_t>(r))) {
        ok = false;
        break;
      }
      copied += static_cast<std::uint64_t>(r);
    }
    left = 0;
  }
  if (!ok) error = Errno("cannot copy", from + " to " + to);
  if (ok && fchmod(out, st.st_mode & 07777) != 0) {
    error = Errno("cannot set the permissions of", to);
    ok = false;
  }
  if (close(out) != 0 && ok) {
    error = Errno("cannot write", to);
    ok = false;
  }
  close(in);
  if (ok && rename(temp.c_str(), to.c_str()) != 0) {
    error = Errno("cannot write", to);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  bytes += copied;
  return true;
}

// A folder as the file system knows it, whatever path reached it.
using FolderId = std::pair<dev_t, ino_t>;

class Copier {
 public:
  Copier(bool filesOnly, Manifest *manifest, const CopyProgress &progress, const std::string &within)
      : filesOnly_(filesOnly), manifest_(manifest), progress_(progress), within_(within) {}

  CopyResult result;

  // Makes the folder and its missing parents, recording each one made. A
  // folder that is a link is used only where the path check lets it lead.
  bool MakeFolder(const std::string &folder) {
    if (!Recordable(folder, folder)) return false;
    struct stat st{};
    if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (const PathCheck check = CheckNativePath(folder, PathUse::Write); !check.allowed) {
        result.errors.push_back("the folder " + folder + " is a link where nothing may be copied to: " + check.reason);
        return false;
      }
    }
    if (stat(folder.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      result.errors.push_back("cannot make the folder " + folder + ": a file of that name is in the way");
      return false;
    }
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(folder.substr(0, slash))) return false;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      result.errors.push_back(Errno("cannot make the folder", folder));
      return false;
    }
    if (manifest_) manifest_->AddFolder(folder);
    return true;
  }

  void File(const std::string &from, const std::string &to) {
    std::string error;
    struct stat old{};
    const bool replaced = lstat(to.c_str(), &old) == 0;
    if (!CopyFile(from, to, result.bytes, error)) {
      result.errors.push_back(error);
      return;
    }
    ++result.files;
    if (manifest_) manifest_->AddFile(to, replaced);
    if (progress_) progress_(result);
  }

  // Whether `from` may be copied: with a folder to stay within, where it
  // leads must lie inside it. `reached` says the path up to `from` was
  // judged already, so only a link needs following.
  bool Inside(const std::string &from, bool reached) {
    if (within_.empty()) return true;
    struct stat st{};
    if (reached && lstat(from.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    const std::string resolved = fs::weakly_canonical(from, ec).string();
    const bool inside = !ec && (resolved == within_ || (resolved.size() > within_.size() &&
                                                        resolved.compare(0, within_.size(), within_) == 0 &&
                                                        (within_ == "/" || resolved[within_.size()] == '/')));
    if (!inside)
      result.errors.push_back(from + " leads outside the disc: it was not copied (it leads to " +
                              (ec ? ec.message() : resolved) + ")");
    return inside;
  }

  // Marks a folder as copied already.
  void Enter(const std::string &folder) {
    struct stat st{};
    if (stat(folder.c_str(), &st) == 0) entered_.insert({st.st_dev, st.st_ino});
  }

  // Whether the record of what was installed can name `to`: its lines end
  // at a line break, so a name holding one is neither copied nor made, and
  // so never left behind unrecorded.
  bool Recordable(const std::string &from, const std::string &to) {
    if (to.find_first_of("\r\n") == std::string::npos) return true;
    result.errors.push_back(from + " was not copied: its name holds a line break, which the record of what was "
                                   "installed cannot hold");
    return false;
  }

  // Copies `from` (a file or a folder) as `to`.
  void Entry(const std::string &from, const std::string &to, bool reached = false) {
    if (!Inside(from, reached) || !Recordable(from, to)) return;
    struct stat st{};
    if (stat(from.c_str(), &st) != 0) {
      result.errors.push_back(Errno("cannot find", from));
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      File(from, to);
      return;
    }
    // A folder reached before, through a link or a loop of them, is not
    // copied again.
    if (!entered_.insert({st.st_dev, st.st_ino}).second) return;
    if (!MakeFolder(to)) return;
    std::error_code ec;
    std::vector<fs::directory_entry> children;
    for (const auto &child : fs::directory_iterator(from, ec)) children.push_back(child);
    if (ec) result.errors.push_back("cannot read the folder " + from + ": " + ec.message());
    // Folders by their own names first, so a link to one of them is the
    // second way there, which is not copied.
    std::stable_partition(children.begin(), children.end(),
                          [](const fs::directory_entry &child) { return !child.is_symlink(); });
    for (const auto &child : children)
      Entry(child.path().string(), to + "/" + child.path().filename().string(), true);
  }

  bool filesOnly_;
  Manifest *manifest_;
  const CopyProgress &progress_;
  std::string within_;  // resolved; empty: not judged
  std::set<FolderId> entered_;
};

std::pair<std::string, std::string> SplitLast(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool IsFolder(const std::string &path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool HasWildcard(const std::string &name) { return name.find_first_of("*?") != std::string::npos; }

bool WildcardMatch(const std::string &pattern, const std::string &name) {
  // "*.*" and a trailing ".*" also take names without a dot.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos && WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> MatchEntries(const std::string &pattern) {
  const std::string path = Trimmed(pattern);
  const auto [folder, last] = SplitLast(path);
  std::vector<std::string> found;
  if (!HasWildcard(last)) {
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) found.push_back(path);
    return found;
  }
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (WildcardMatch(last, name)) found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

CopyResult CopyEntries(const std::string &from, const std::string &to, bool filesOnly, Manifest *manifest,
                       const CopyProgress &progress, const std::string &within) {
  std::string root;
  if (!within.empty()) {
    std::error_code ec;
    root = fs::weakly_canonical(within, ec).string();
    if (ec) root = within;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  }
  Copier copier(filesOnly, manifest, progress, root);
  const std::string source = Trimmed(from);
  const std::string target = Trimmed(to);
  const auto [folder, last] = SplitLast(source);
  if (HasWildcard(last)) {
    // A pattern in a folder that leads off the disc copies nothing of it.
    if (!copier.Inside(folder, false)) return copier.result;
    std::vector<std::string> matches = MatchEntries(source);
    if (matches.empty()) return copier.result;
    if (!copier.MakeFolder(target)) return copier.result;
    // The folder matched in counts as entered, and links come after the
    // entries they could lead to.
    copier.Enter(folder);
    std::stable_partition(matches.begin(), matches.end(), [](const std::string &m) {
      std::error_code ec;
      return !fs::is_symlink(fs::symlink_status(m, ec));
    });
    for (const std::string &m : matches) {
      if (filesOnly && IsFolder(m)) continue;
      copier.Entry(m, target + "/" + SplitLast(m).second, true);
    }
    return copier.result;
  }
  struct stat st{};
  if (stat(source.c_str(), &st) != 0) {
    copier.result.errors.push_back(Errno("cannot find", source));
    return copier.result;
  }
  if (IsFolder(target)) {
    copier.Entry(source, target + "/" + last);
  } else {
    const auto parent = SplitLast(target).first;
    if (copier.MakeFolder(parent)) copier.Entry(source, target);
  }
  return copier.result;
}

void Manifest::AddFile(const std::string &native, bool replaced) {
  struct stat st{};
  Entry e;
  e.path = native;
  e.replaced = replaced;
  if (stat(native.c_str(), &st) == 0) {
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.mtimeNs = MtimeNs(st);
  }
  Journal(e);
  entries_.push_back(std::move(e));
}

void Manifest::AddFolder(const std::string &native) {
  Entry e;
  e.folder = true;
  e.path = native;
  Journal(e);
  entries_.push_back(std::move(e));
}

const Manifest::Entry *Manifest::FindFile(const std::string &native) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (!it->folder && it->path == native) return &*it;
  return nullptr;
}

const Manifest::Value *Manifest::FindValue(const std::string &root, const std::string &key,
                                           const std::string &name) const {
  for (const Value &v : values_)
    if (v.root == root && SameTextAnsi(v.key, key) && SameTextAnsi(v.name, name)) return &v;
  return nullptr;
}

bool Manifest::HasKey(const std::string &root, const std::string &key) const {
  for (const Key &k : keys_)
    if (k.root == root && SameTextAnsi(k.key, key)) return true;
  return false;
}

namespace {

// Registry texts in a manifest line: the field separator, line breaks and
// the escape character itself as %XX.
std::string Escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescaped(const std::string &text, std::string &out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

// "s:<text>", or "d:" and a 32-bit number; empty where it may be.
bool IsValueText(const std::string &text, bool mayBeEmpty) {
  if (text.empty()) return mayBeEmpty;
  if (text.compare(0, 2, "s:") == 0) return true;
  if (text.compare(0, 2, "d:") != 0) return false;
  const std::string number = text.substr(text.size() > 2 && text[2] == '-' ? 3 : 2);
  if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const long long n = std::stoll(number);
  return n <= 2147483648LL && (n < 2147483648LL || text[2] == '-');
}

std::vector<std::string> Fields(const std::string &text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Adds `e` to `entries` (`index` maps their paths): a file recorded again
// keeps its latest state, and stays made when it was made before; a folder
// recorded again stays as it was.
void MergeEntry(std::vector<Manifest::Entry> &entries, std::map<std::string, size_t> &index, const Manifest::Entry &e) {
  if (e.path.find_first_of("\r\n") != std::string::npos) return;
  auto it = index.find(e.path);
  if (it == index.end()) {
    index[e.path] = entries.size();
    entries.push_back(e);
  } else if (!e.folder) {
    Manifest::Entry &old = entries[it->second];
    const bool made = !old.folder && !old.replaced;
    old = e;
    if (made) old.replaced = false;
  }
}

std::string EntryLine(const Manifest::Entry &e) {
  const char kind = e.folder ? 'D' : e.replaced ? 'R' : 'F';
  return std::string(1, kind) + ' ' + std::to_string(e.size) + ' ' + std::to_string(e.mtimeNs) + ' ' + e.path + '\n';
}

}  // namespace

// Appended with one write; a line cut short (a full disk) is cut off
// again, as it would make the whole manifest unreadable. A failure is left
// to the Save that ends the run, which names it.
void Manifest::Journal(const Entry &e) const {
  if (journal_.empty() || e.path.find_first_of("\r\n") != std::string::npos) return;
  const int fd = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st{};
  const std::string line = EntryLine(e);
  if (::fstat(fd, &st) == 0) {
    ssize_t written;
    do {
      written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<size_t>(written) != line.size()) (void)!::ftruncate(fd, st.st_size);
  }
  ::close(fd);
}

// Lines: "F <size> <mtime-ns> <path>" for a file made, "R ..." for one
// replaced, "D 0 0 <path>" for a folder; paths hold no line breaks (such
// names are not recorded). "V <root>\t<key>\t<name>\t<written>\t<before>"
// for a value and "K <root>\t<key>" for a key, their texts escaped.
bool Manifest::Save(const std::string &nativeFile) const {
  Manifest all;
  all.Load(nativeFile);
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < all.entries_.size(); ++i) index[all.entries_[i].path] = i;
  for (const Entry &e : entries_) MergeEntry(all.entries_, index, e);
  for (const Value &v : values_) {
    bool found = false;
    for (Value &old : all.values_) {
      if (old.root != v.root || !SameTextAnsi(old.key, v.key) || !SameTextAnsi(old.name, v.name)) continue;
      old.written = v.written;
      found = true;
    }
    if (!found) all.values_.push_back(v);
  }
  for (const Key &k : keys_)
    if (!all.HasKey(k.root, k.key)) all.keys_.push_back(k);
  return all.Write(nativeFile);
}

bool Manifest::Write(const std::string &nativeFile) const {
  std::ostringstream out;
  for (const Entry &e : entries_) {
    if (e.path.find_first_of("\r\n") != std::string::npos) continue;
    out << EntryLine(e);
  }
  for (const Value &v : values_)
    out << "V " << Escaped(v.root) << '\t' << Escaped(v.key) << '\t' << Escaped(v.name) << '\t'
        << Escaped(v.written) << '\t' << Escaped(v.before) << '\n';
  for (const Key &k : keys_) out << "K " << Escaped(k.root) << '\t' << Escaped(k.key) << '\n';
  return fileio::ReplaceFile(nativeFile, out.str(), 0644, nullptr);
}

bool Manifest::Load(const std::string &nativeFile) {
  std::ifstream in(nativeFile, std::ios::binary);
  if (!in) return false;
  Manifest read;
  read.journal_ = journal_;
  std::map<std::string, size_t> index;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 2 && (line[0] == 'V' || line[0] == 'K') && line[1] == ' ') {
      std::vector<std::string> f = Fields(line.substr(2));
      for (std::string &text : f)
        if (!Unescaped(std::string(text), text)) return false;
      if (line[0] == 'V' && f.size() == 5 && !f[0].empty() && IsValueText(f[3], false) && IsValueText(f[4], true))
        read.values_.push_back({f[0], f[1], f[2], f[3], f[4]});
      else if (line[0] == 'K' && f.size() == 2 && !f[0].empty())
        read.keys_.push_back({f[0], f[1]});
      else
        return false;
      continue;
    }
    std::istringstream fields(line);
    char kind = 0;
    Entry e;
    if (!(fields >> kind >> e.size >> e.mtimeNs) || (kind != 'F' && kind != 'R' && kind != 'D')) return false;
    fields.get();
    std::getline(fields, e.path);
    if (e.path.empty()) return false;
    e.folder = kind == 'D';
    e.replaced = kind == 'R';
    // Lines added as the run went (RecordAsAdded) may name a path again.
    MergeEntry(read.entries_, index, e);
  }
  *this = std::move(read);
  return true;
}

}  // namespace kestrel
