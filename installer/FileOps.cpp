#include "FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

std::int64_t MtimeNs(const struct stat &st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

namespace {

namespace fs = std::filesystem;

std::string Errno(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

constexpr const char *kCopyTemporary = ".kestrel-copy-";

// Makes the temporary beside `to` a copy is written to, named after this
// process (.kestrel-copy-<pid>-<n>), so that one a run that ended left is
// known for ours and stale once that process is gone; `record` gets it
// before it exists. -1 with errno set, `error` naming the step.
int MakeCopyTemporary(const std::string &to, Manifest *record, std::string &temp, std::string &error) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = to.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + kCopyTemporary + std::to_string(getpid()) + "-" + std::to_string(counter++);
    struct stat st{};
    if (lstat(temp.c_str(), &st) == 0) continue;  // an earlier process of this id left it
    if (record && !record->AddTemporary(temp)) {
      error = Errno("cannot record the copy of", to);
      return -1;
    }
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) error = Errno("cannot write", to);
      return fd;
    }
  }
  errno = EEXIST;
  error = Errno("cannot write", to);
  return -1;
}

// Copies one regular file's bytes and permission bits, replacing `to`. The
// copy is written under a temporary name beside `to` and renamed into
// place only once it is whole: a copy that breaks off (a full disk, a file
// size limit) leaves no part of a file, and a file it was to replace stays
// as it was. The rename also lets a program running from the old file keep
// its copy, and never writes through a link that took the old file's place.
// `temporaries` records the temporary before it is made, `files` the file
// (pending, as it will stand) before it gets its name; `made` is the entry
// of the file once it stands.
bool CopyFile(const std::string &from, const std::string &to, bool replaced, Manifest *temporaries, Manifest *files,
              std::uint64_t &bytes, Manifest::Entry &made, std::string &error) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = Errno("cannot read", from);
    return false;
  }
  struct stat st{};
  fstat(in, &st);
  std::string temp;
  const int out = MakeCopyTemporary(to, temporaries, temp, error);
  if (out < 0) {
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
  struct stat written{};
  if (ok && fstat(out, &written) != 0) {
    error = Errno("cannot write", to);
    ok = false;
  }
  if (close(out) != 0 && ok) {
    error = Errno("cannot write", to);
    ok = false;
  }
  close(in);
  made = Manifest::Entry{};
  made.path = to;
  made.replaced = replaced;
  made.size = static_cast<std::uint64_t>(written.st_size);
  made.mtimeNs = MtimeNs(written);
  if (ok && files && !files->AddPending(made)) {
    error = Errno("cannot record the copy of", to);
    ok = false;
  }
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
  Copier(bool filesOnly, Manifest *manifest, bool temporariesOnly, const CopyProgress &progress,
         const std::string &within)
      : filesOnly_(filesOnly),
        temporaries_(manifest),
        manifest_(temporariesOnly ? nullptr : manifest),
        progress_(progress),
        within_(within) {}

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
    // On record before it is there: a folder this run makes is never left
    // unrecorded, whatever ends the run.
    if (manifest_ && !manifest_->AddFolder(folder)) {
      result.errors.push_back(Errno("cannot record the folder", folder));
      return false;
    }
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      result.errors.push_back(Errno("cannot make the folder", folder));
      return false;
    }
    return true;
  }

  void File(const std::string &from, const std::string &to) {
    std::string error;
    struct stat old{};
    const bool replaced = lstat(to.c_str(), &old) == 0;
    Manifest::Entry made;
    if (!CopyFile(from, to, replaced, temporaries_, manifest_, result.bytes, made, error)) {
      result.errors.push_back(error);
      return;
    }
    ++result.files;
    if (manifest_) manifest_->Add(made);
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
  Manifest *temporaries_;  // where the temporaries are recorded
  Manifest *manifest_;     // where what is made is recorded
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

long CopyTemporaryOwner(const std::string &name) { return fileio::TemporaryOwner(name, kCopyTemporary); }

CopyResult CopyEntries(const std::string &from, const std::string &to, bool filesOnly, Manifest *manifest,
                       const CopyProgress &progress, const std::string &within, bool temporariesOnly) {
  std::string root;
  if (!within.empty()) {
    std::error_code ec;
    root = fs::weakly_canonical(within, ec).string();
    if (ec) root = within;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  }
  Copier copier(filesOnly, manifest, temporariesOnly, progress, root);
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

std::string TemporaryLine(const std::string &native) { return "T 0 0 " + native + '\n'; }

std::string ValueLine(const Manifest::Value &v) {
  return "V " + Escaped(v.root) + '\t' + Escaped(v.key) + '\t' + Escaped(v.name) + '\t' + Escaped(v.written) + '\t' +
         Escaped(v.before) + '\n';
}

std::string KeyLine(const Manifest::Key &k) { return "K " + Escaped(k.root) + '\t' + Escaped(k.key) + '\n'; }

// Adds a value to `values`: one written again keeps what it held before it
// was first written, and what was written last.
void MergeValue(std::vector<Manifest::Value> &values, const Manifest::Value &v) {
  for (Manifest::Value &old : values) {
    if (old.root != v.root || !SameTextAnsi(old.key, v.key) || !SameTextAnsi(old.name, v.name)) continue;
    old.written = v.written;
    return;
  }
  values.push_back(v);
}

// Adds `name` to `names` unless it is there.
void AddOnce(std::vector<std::string> &names, const std::string &name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool Exists(const std::string &path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool Manifest::AddFile(const std::string &native, bool replaced) {
  struct stat st{};
  Entry e;
  e.path = native;
  e.replaced = replaced;
  if (stat(native.c_str(), &st) == 0) {
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.mtimeNs = MtimeNs(st);
  }
  const bool journaled = Journal(EntryLine(e));
  entries_.push_back(std::move(e));
  return journaled;
}

bool Manifest::AddFolder(const std::string &native) {
  Entry e;
  e.folder = true;
  e.path = native;
  const bool journaled = Journal(EntryLine(e));
  entries_.push_back(std::move(e));
  return journaled;
}

bool Manifest::AddPending(const Entry &e) {
  std::string line = EntryLine(e);
  line[0] = e.replaced ? 'Q' : 'P';
  return Journal(line);
}

bool Manifest::AddTemporary(const std::string &native) {
  const bool journaled = Journal(TemporaryLine(native));
  AddOnce(temporaries_, native);
  return journaled;
}

bool Manifest::AddValue(const Value &v) {
  const bool journaled = Journal(ValueLine(v));
  MergeValue(values_, v);
  return journaled;
}

bool Manifest::AddKey(const std::string &root, const std::string &key) {
  const bool journaled = Journal(KeyLine({root, key}));
  if (!HasKey(root, key)) keys_.push_back({root, key});
  return journaled;
}

// Appended with one write; a line cut short (a full disk) is cut off
// again, as it would make the whole manifest unreadable. A line that cannot
// be appended leaves the journal as it was and fails the Add that wanted it.
bool Manifest::Journal(const std::string &line) {
  if (journal_.empty()) return true;
  if (line.find_first_of("\r\n") != line.size() - 1) {
    journalFailed_ = true;
    errno = EINVAL;  // such a name cannot be a line of its own
    return false;
  }
  const int fd = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  int err = errno;
  struct stat st{};
  if (ok && ::fstat(fd, &st) != 0) ok = false, err = errno;
  if (ok) {
    ssize_t written;
    do {
      written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 || static_cast<size_t>(written) != line.size()) {
      err = written < 0 ? errno : ENOSPC;
      if (written > 0) (void)!::ftruncate(fd, st.st_size);
      ok = false;
    }
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    journalFailed_ = true;
    errno = err;
  }
  return ok;
}

// Lines: "F <size> <mtime-ns> <path>" for a file made, "R ..." for one
// replaced, "D 0 0 <path>" for a folder, "P ..." and "Q ..." for a file
// made or replaced that was about to get its name, "T 0 0 <path>" for a
// temporary; paths hold no line breaks (such names are not recorded).
// "V <root>\t<key>\t<name>\t<written>\t<before>" for a value and
// "K <root>\t<key>" for a key, their texts escaped.
bool Manifest::Save(const std::string &nativeFile) const {
  Manifest all;
  all.Load(nativeFile);
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < all.entries_.size(); ++i) index[all.entries_[i].path] = i;
  for (const Entry &e : entries_) MergeEntry(all.entries_, index, e);
  for (const Value &v : values_) MergeValue(all.values_, v);
  for (const Key &k : keys_)
    if (!all.HasKey(k.root, k.key)) all.keys_.push_back(k);
  for (const std::string &t : temporaries_) AddOnce(all.temporaries_, t);
  std::erase_if(all.temporaries_, [](const std::string &t) { return !Exists(t); });
  return all.Write(nativeFile);
}

bool Manifest::Write(const std::string &nativeFile) const {
  std::ostringstream out;
  for (const Entry &e : entries_) {
    if (e.path.find_first_of("\r\n") != std::string::npos) continue;
    out << EntryLine(e);
  }
  for (const Value &v : values_) out << ValueLine(v);
  for (const Key &k : keys_) out << KeyLine(k);
  for (const std::string &t : temporaries_)
    if (t.find_first_of("\r\n") == std::string::npos) out << TemporaryLine(t);
  return fileio::ReplaceFile(nativeFile, out.str(), 0644, nullptr);
}

bool Manifest::Load(const std::string &nativeFile) {
  std::ifstream in(nativeFile, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  // A line a write broke off has no line break yet.
  all.resize(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1);
  Manifest read;
  read.journal_ = journal_;
  std::map<std::string, size_t> index;
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 2 && (line[0] == 'V' || line[0] == 'K') && line[1] == ' ') {
      std::vector<std::string> f = Fields(line.substr(2));
      for (std::string &field : f)
        if (!Unescaped(std::string(field), field)) return false;
      if (line[0] == 'V' && f.size() == 5 && !f[0].empty() && IsValueText(f[3], false) && IsValueText(f[4], true))
        MergeValue(read.values_, {f[0], f[1], f[2], f[3], f[4]});
      else if (line[0] == 'K' && f.size() == 2 && !f[0].empty()) {
        if (!read.HasKey(f[0], f[1])) read.keys_.push_back({f[0], f[1]});
      } else
        return false;
      continue;
    }
    std::istringstream fields(line);
    char kind = 0;
    Entry e;
    if (!(fields >> kind >> e.size >> e.mtimeNs) || std::string("FRDPQT").find(kind) == std::string::npos) return false;
    fields.get();
    std::getline(fields, e.path);
    if (e.path.empty()) return false;
    if (kind == 'T') {
      AddOnce(read.temporaries_, e.path);
      continue;
    }
    if (kind == 'P' || kind == 'Q') {
      // Only when the rename that was to follow happened: the file there
      // is in the state recorded.
      struct stat st{};
      if (lstat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != e.size ||
          MtimeNs(st) != e.mtimeNs)
        continue;
    }
    e.folder = kind == 'D';
    e.replaced = kind == 'R' || kind == 'Q';
    // Lines added as the run went (RecordAsAdded) may name a path again.
    MergeEntry(read.entries_, index, e);
  }
  *this = std::move(read);
  return true;
}

}  // namespace kestrel
