#include "Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#ifdef KESTREL_SHELL_DESKTOP_SERVICES
#include <QDesktopServices>
#include <QGuiApplication>
#endif

#include "FileIo.h"
#include "Paths.h"
#include "WindowFinder.h"

namespace kestrel {
namespace {

// Native paths and URLs are bytes of the file system; Qt takes them as its
// local 8-bit encoding.
QString Local(const std::string &text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }
std::string Bytes(const QString &text) { return text.toLocal8Bit().toStdString(); }

// The home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash); empty when
// no home is set.
std::string HomeTrashFolder() {
  std::string data;
  if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    data = xdg;
  else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
    data = std::string(home) + "/.local/share";
  else
    return {};
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  return (data == "/" ? std::string() : data) + "/Trash";
}

// Why the last move to the trash failed.
std::string &LastTrashError() {
  static thread_local std::string error;
  return error;
}

std::string ParentOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A descriptor, closed at the end of its scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor &operator=(Descriptor &&other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// A trash held open for a move: its files/ and info/ folders were judged
// through these descriptors and are written through them, so a folder
// swapped for a link after its checks is never written to.
struct OpenTrash {
  std::string folder;  // as messages name it
  Descriptor files, info;
  dev_t device = 0;  // of files/, where the entry is renamed to
};

// Opens the folder `name` (in the folder `at`, or a path from the current
// folder with AT_FDCWD) as a level of a trash, made (mode 0700) when
// missing. It must be a folder, not a link (which could lead anywhere), of
// this user's, not another's (who could read or take what is moved there),
// and one this user may write in. Empty when it is; else why not, naming it
// as `shown`.
std::string OpenTrashLevel(int at, const std::string &name, const std::string &shown, Descriptor &out) {
  if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make " + shown + ": " + std::strerror(errno);
  Descriptor fd(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  const int failed = !fd ? errno : ::fstat(fd.get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (failed) {
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(at, name.c_str(), target, sizeof target);
      return shown + " is a link (to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) +
             "), so nothing is moved to it";
    }
    if (failed == ENOTDIR) return "cannot use " + shown + ": a file of that name is in the way";
    return "cannot use " + shown + ": " + std::strerror(failed);
  }
  if (st.st_uid != ::getuid()) return shown + " belongs to another user, so nothing is moved to it";
  if (::faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return "cannot write in " + shown + ": " + std::strerror(errno);
  out = std::move(fd);
  return {};
}

// Opens the trash `name` (as OpenTrashLevel takes it) with its files/ and
// info/, each made when missing and judged. Empty when all three are sound;
// else why not.
std::string OpenTrashFolder(int at, const std::string &name, const std::string &shown, OpenTrash &trash) {
  Descriptor root;
  std::string fault = OpenTrashLevel(at, name, shown, root);
  if (fault.empty()) fault = OpenTrashLevel(root.get(), "files", shown + "/files", trash.files);
  if (fault.empty()) fault = OpenTrashLevel(root.get(), "info", shown + "/info", trash.info);
  struct stat st {};
  if (fault.empty() && ::fstat(trash.files.get(), &st) != 0)
    fault = "cannot use " + shown + "/files: " + std::strerror(errno);
  if (!fault.empty()) {
    trash = OpenTrash();
    return fault;
  }
  trash.folder = shown;
  trash.device = st.st_dev;
  return {};
}

// The home trash, opened: made where the trash rules put it, each missing
// folder above it as the base directory rules say (mode 0700).
std::string OpenHomeTrash(OpenTrash &trash) {
  const std::string folder = HomeTrashFolder();
  if (folder.empty()) return "no home folder is set";
  if (std::string failed, reason; !fileio::MakeFolders(ParentOf(folder), 0700, failed, reason))
    return "cannot make " + failed + ": " + reason;
  return OpenTrashFolder(AT_FDCWD, folder, folder, trash);
}

// The device of the home trash folder `folder` that could not be used: its
// own (a link's, not where it leads), or where it would be made, the
// nearest folder above it that is there.
dev_t HomeTrashDevice(const std::string &folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return st.st_dev;
  for (std::string at = ParentOf(folder);; at = ParentOf(at)) {
    if (::stat(at.c_str(), &st) == 0 || at == "/") return st.st_dev;
  }
}

// The trash of the file system whose top folder is `top`: the shared
// $top/.Trash/$uid when $top/.Trash is sound (a folder, not a link, with the
// sticky bit, so nobody removes another's folder there), else this user's
// own $top/.Trash-$uid. Both are made when missing. Empty when one is open
// in `trash`; else why neither can be used.
std::string OpenTopTrash(const std::string &top, OpenTrash &trash) {
  const std::string base = top == "/" ? std::string() : top;
  const std::string uid = std::to_string(::getuid());
  const std::string shared = base + "/.Trash";
  const Descriptor sharedFd(::open(shared.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (sharedFd && ::fstat(sharedFd.get(), &st) == 0 && (st.st_mode & S_ISVTX) &&
      OpenTrashFolder(sharedFd.get(), uid, shared + "/" + uid, trash).empty())
    return {};
  const std::string own = base + "/.Trash-" + uid;
  if (std::string fault = OpenTrashFolder(AT_FDCWD, own, own, trash); !fault.empty())
    return "no trash can be had on the file system at " + top + " (" + fault + ")";
  return {};
}

// The highest folder on the file system `device` on the way from `folder`
// (resolved) up to the root: `folder` itself when its parent lies on
// another.
std::string TopFolder(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string up = ParentOf(folder);
    struct stat st {};
    if (::lstat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = up;
  }
  return folder;
}

// A path as a trash info file's Path holds it: each byte but the unreserved
// ones and "/" as %XX.
std::string TrashInfoPath(const std::string &path) {
  static const char *const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || std::strchr("/-_.!~*'()", c)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Renames `from` to `name` in the folder `to` unless an entry of that name
// is there: 0, EEXIST, or another errno. A file system without the rename
// that keeps what is there gets a plain one once the name was seen free.
int RenameNoReplace(const std::string &from, int to, const std::string &name) {
  if (::renameat2(AT_FDCWD, from.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(AT_FDCWD, from.c_str(), to, name.c_str()) == 0 ? 0 : errno;
}

// Names tried in a trash before it counts as full of the name.
constexpr int kNameAttempts = 10000;

// Moves `path` (resolved) into `trash`: its info file is made first, under a
// name that info/ does not hold yet (never written over), then the entry is
// renamed into files/ under the same name, never over an entry there.
// `shown` is the Path the info file records. Anything that fails ends the
// move at once, with nothing moved and no info file left.
bool MoveInto(const OpenTrash &trash, const std::string &path, const std::string &shown, std::string &error) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  // Room for a number and ".trashinfo" within a file name's length.
  if (name.size() > 200) name.resize(200);
  char date[32] = {};
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string text = "[Trash Info]\nPath=" + TrashInfoPath(shown) + "\nDeletionDate=" + date + "\n";
  for (int n = 1; n <= kNameAttempts; ++n) {
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const std::string infoName = entry + ".trashinfo";
    const std::string infoShown = trash.folder + "/info/" + infoName;
    const int info =
        ::openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (info < 0) {
      if (errno == EEXIST) continue;
      error = "cannot write " + infoShown + ": " + std::strerror(errno);
      return false;
    }
    int failed = fileio::WriteAll(info, text.data(), text.size()) ? 0 : errno;
    if (::close(info) != 0 && !failed) failed = errno;
    if (failed) {
      ::unlinkat(trash.info.get(), infoName.c_str(), 0);
      error = "cannot write " + infoShown + ": " + std::strerror(failed);
      return false;
    }
    failed = RenameNoReplace(path, trash.files.get(), entry);
    if (failed == 0) return true;
    ::unlinkat(trash.info.get(), infoName.c_str(), 0);
    // An entry of that name in files/ without its info file: the next name.
    if (failed == EEXIST) continue;
    error = "cannot move it to " + trash.folder + ": " + std::strerror(failed);
    return false;
  }
  error = "the trash " + trash.folder + " holds too many entries of that name";
  return false;
}

// The freedesktop trash rules, all in this code: what lies on the file
// system of the home trash goes there, anything else to the trash of its own
// file system's top folder; each trash is used only once it passed its
// checks, and an entry is only ever renamed (a move between file systems
// would be a copy and a delete). Refused at once, with the reason in
// `error`, when the trash it belongs in cannot take it: it then stays.
bool MoveToTrashFolder(const std::string &nativePath, std::string &error) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // The entry itself is moved, a link as a link; the folders above it are
  // taken as they resolve.
  char resolved[PATH_MAX];
  if (name.empty() || name == "." || name == ".." || !::realpath(ParentOf(path).c_str(), resolved)) {
    error = "cannot find " + nativePath;
    return false;
  }
  const std::string parent = resolved;
  path = (parent == "/" ? std::string() : parent) + "/" + name;
  struct stat mine {};
  if (::lstat(path.c_str(), &mine) != 0) {
    error = "cannot find " + nativePath + ": " + std::strerror(errno);
    return false;
  }
  // The home trash is made when missing, so that its own file system is
  // known; one that cannot be used takes nothing of that file system.
  const std::string home = HomeTrashFolder();
  OpenTrash trash;
  const std::string homeFault = OpenHomeTrash(trash);
  if (home.empty() || (homeFault.empty() ? trash.device : HomeTrashDevice(home)) == mine.st_dev) {
    if (!homeFault.empty()) {
      error = homeFault;
      return false;
    }
    // The home trash records paths whole.
    return MoveInto(trash, path, path, error);
  }
  const std::string top = TopFolder(path, mine.st_dev);
  if (path == top) {
    error = nativePath + " is the top of its file system, which no trash holds";
    return false;
  }
  if (error = OpenTopTrash(top, trash); !error.empty()) return false;
  // A file system's own trash records paths from its top folder.
  return MoveInto(trash, path, path.substr(top == "/" ? 1 : top.size() + 1), error);
}

class DesktopShell : public ShellBackend {
 public:
  bool OpenUrl(const std::string &url) override {
    const QUrl u(Local(url), QUrl::StrictMode);
#ifdef KESTREL_SHELL_DESKTOP_SERVICES
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return QDesktopServices::openUrl(u);
#endif
    // Without a GUI application the desktop's opener is started directly.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {u.toString(QUrl::FullyEncoded)});
  }

  std::int64_t StartDetached(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &workingDir) override {
    QStringList list;
    for (const std::string &a : arguments) list << Local(a);
    qint64 pid = 0;
    if (!QProcess::startDetached(Local(program), list, Local(workingDir), &pid)) return 0;
    return pid;
  }

  // Only ever into a trash that passed its checks: nothing is moved
  // otherwise.
  bool MoveToTrash(const std::string &nativePath) override {
    std::string &error = LastTrashError();
    error.clear();
    return MoveToTrashFolder(nativePath, error);
  }
};

ShellBackend *&Current() {
  static ShellBackend *current = nullptr;
  return current;
}

std::string Native(const std::string &path) { return TryNativePath(path).value_or(std::string()); }

}  // namespace

ShellBackend &TheShell() {
  static DesktopShell desktop;
  ShellBackend *s = Current();
  return s ? *s : desktop;
}

ShellBackend *SetShellBackend(ShellBackend *backend) {
  ShellBackend *previous = Current();
  Current() = backend;
  return previous;
}

bool FakeShell::OpenUrl(const std::string &url) {
  opened.push_back(url);
  return true;
}

std::int64_t FakeShell::StartDetached(const std::string &program, const std::vector<std::string> &arguments,
                                      const std::string &workingDir) {
  const std::int64_t pid = startFails ? 0 : nextPid_++;
  started.push_back({program, arguments, workingDir, pid});
  return pid;
}

bool FakeShell::MoveToTrash(const std::string &nativePath) {
  namespace fs = std::filesystem;
  trashed.push_back(nativePath);
  if (trashFolder.empty()) return true;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(nativePath, ec))) return false;
  fs::create_directories(trashFolder, ec);
  fs::path target = fs::path(trashFolder) / fs::path(nativePath).filename();
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
    target = fs::path(trashFolder) / (fs::path(nativePath).filename().string() + "." + std::to_string(n));
  fs::rename(nativePath, target, ec);
  return !ec;
}

bool OpenWebAddress(const std::string &address) {
  const QUrl url(Local(address), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return false;
  return TheShell().OpenUrl(Bytes(url.toString(QUrl::FullyEncoded)));
}

bool OpenDocument(const std::string &path) {
  const std::string native = Native(path);
  if (native.empty() || !QFileInfo::exists(Local(native))) return false;
  return TheShell().OpenUrl(Bytes(QUrl::fromLocalFile(Local(native)).toString(QUrl::FullyEncoded)));
}

StartResult StartProgram(const std::string &path, const std::vector<std::string> &arguments,
                         const std::string &workingDir, std::int64_t *pid) {
  if (pid) *pid = 0;
  const std::string native = Native(path);
  if (native.empty()) return StartResult::Missing;
  const QFileInfo info(Local(native));
  if (!info.exists()) return StartResult::Missing;
  if (!info.isFile() || !info.isExecutable()) return StartResult::NotExecutable;
  const QFileInfo canonical(info.canonicalFilePath());
  const std::int64_t started = TheShell().StartDetached(
      Bytes(canonical.filePath()), arguments, workingDir.empty() ? Bytes(canonical.absolutePath()) : workingDir);
  if (pid) *pid = started;
  return started ? StartResult::Started : StartResult::Failed;
}

bool MoveToTrash(const std::string &nativePath, std::string *error) {
  LastTrashError().clear();
  if (TheShell().MoveToTrash(nativePath)) return true;
  if (error) *error = LastTrashError().empty() ? "it could not be moved to the trash" : LastTrashError();
  return false;
}

bool EnsureTrash(std::string *error, std::string *folder) {
  OpenTrash trash;
  if (std::string fault = OpenHomeTrash(trash); !fault.empty()) {
    if (error) *error = fault;
    return false;
  }
  if (folder) *folder = trash.folder;
  return true;
}

bool ShowWindowOfClass(const std::string &className) {
  return !className.empty() && TheWindowFinder().WindowExists(className);
}

}  // namespace kestrel
