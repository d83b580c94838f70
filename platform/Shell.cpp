#include "Shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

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
  if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/Trash";
  if (const char *home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
  return {};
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

// A folder of a trash must be a folder of this user's, not a link (which
// could lead anywhere) nor another user's (who could read or take what is
// moved there). Empty when it is; else why not.
std::string TrashFolderFault(const std::string &folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return "cannot use " + folder + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    return folder + " is a link (to " + std::filesystem::read_symlink(folder, ec).string() +
           "), so nothing is moved to it";
  }
  if (!S_ISDIR(st.st_mode)) return "cannot use " + folder + ": a file of that name is in the way";
  if (st.st_uid != ::getuid()) return folder + " belongs to another user, so nothing is moved to it";
  return {};
}

// Makes a folder of a trash (mode 0700) when it is missing, then judges it.
std::string MakeTrashFolder(const std::string &folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make " + folder + ": " + std::strerror(errno);
  return TrashFolderFault(folder);
}

// The trash of the file system whose top folder is `top`: the shared
// $top/.Trash/$uid when $top/.Trash is sound (a folder, not a link, with the
// sticky bit, so nobody removes another's folder there), else this user's
// own $top/.Trash-$uid. Both are made when missing; empty with the reason
// in `error` when neither can be used.
std::string TopTrash(const std::string &top, std::string &error) {
  const std::string base = top == "/" ? std::string() : top;
  const std::string uid = std::to_string(::getuid());
  const std::string shared = base + "/.Trash";
  struct stat st {};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + uid;
    if (MakeTrashFolder(mine).empty() && MakeTrashFolder(mine + "/files").empty() &&
        MakeTrashFolder(mine + "/info").empty())
      return mine;
  }
  const std::string own = base + "/.Trash-" + uid;
  for (const std::string &folder : {own, own + "/files", own + "/info"}) {
    if (std::string fault = MakeTrashFolder(folder); !fault.empty()) {
      error = "no trash can be had on the file system at " + top + " (" + fault + ")";
      return {};
    }
  }
  return own;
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

// Moves `path` (resolved) into `trash`: its info file is made first, under a
// name that neither files/ nor info/ holds yet, then the entry is renamed
// into files/. `shown` is the Path the info file records.
bool MoveInto(const std::string &trash, const std::string &path, const std::string &shown, std::string &error) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  // Room for a number and ".trashinfo" within a file name's length.
  if (name.size() > 200) name.resize(200);
  char date[32] = {};
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string text = "[Trash Info]\nPath=" + TrashInfoPath(shown) + "\nDeletionDate=" + date + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info = trash + "/info/" + entry + ".trashinfo";
    const std::string file = trash + "/files/" + entry;
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = "cannot write " + info + ": " + std::strerror(errno);
      return false;
    }
    struct stat st {};
    const bool taken = ::lstat(file.c_str(), &st) == 0;
    bool ok = !taken && fileio::WriteAll(fd, text.data(), text.size());
    if (!taken && !ok) error = "cannot write " + info + ": " + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = "cannot write " + info + ": " + std::strerror(errno);
    }
    if (ok && ::rename(path.c_str(), file.c_str()) != 0) {
      ok = false;
      error = "cannot move it to " + trash + ": " + std::strerror(errno);
    }
    if (ok) return true;
    ::unlink(info.c_str());
    if (!taken) return false;
  }
  error = "the trash " + trash + " holds too many entries of that name";
  return false;
}

// The freedesktop trash rules: what lies on the file system of the home
// trash goes there (through the class library), anything else to the trash
// of its own file system's top folder, judged and written here (a move
// between file systems would be a copy and a delete).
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
  // The home trash's file system: the trash folder, or the nearest folder
  // above it that is there.
  std::string home = HomeTrashFolder();
  struct stat bin {};
  bool sameSystem = false;
  for (std::string at = home; !at.empty(); at = at == "/" ? std::string() : ParentOf(at)) {
    if (::stat(at.c_str(), &bin) == 0) {
      sameSystem = bin.st_dev == mine.st_dev;
      break;
    }
  }
  if (sameSystem || home.empty()) {
    std::string trash;
    if (!EnsureTrash(&error, &trash)) return false;
    if (QFile::moveToTrash(Local(path))) return true;
    error = "cannot move it to " + trash;
    return false;
  }
  const std::string top = TopFolder(path, mine.st_dev);
  if (path == top) {
    error = nativePath + " is the top of its file system, which no trash holds";
    return false;
  }
  const std::string trash = TopTrash(top, error);
  // Paths in a file system's own trash are written from its top folder.
  return !trash.empty() && MoveInto(trash, path, path.substr(top == "/" ? 1 : top.size() + 1), error);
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

  // Without a trash folder to move into, the move would make its folders
  // wherever it stands: nothing is moved then.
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
  const std::string trash = HomeTrashFolder();
  if (trash.empty()) {
    if (error) *error = "no home folder is set";
    return false;
  }
  // A trash that is a link, or whose folders are, would move what is
  // removed to wherever it leads: it is not used.
  for (const std::string &folder : {trash, trash + "/files", trash + "/info"}) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, ec))) {
      if (error) *error = TrashFolderFault(folder);
      return false;
    }
  }
  // Each missing level made as the base directory rules say, 0700.
  for (const std::string &folder : {trash + "/files", trash + "/info"}) {
    if (std::string failed, reason; !fileio::MakeFolders(folder, 0700, failed, reason)) {
      if (error) *error = "cannot make " + failed + ": " + reason;
      return false;
    }
  }
  for (const std::string &folder : {trash, trash + "/files", trash + "/info"}) {
    if (std::string fault = TrashFolderFault(folder); !fault.empty()) {
      if (error) *error = fault;
      return false;
    }
  }
  if (folder) *folder = trash;
  return true;
}

bool ShowWindowOfClass(const std::string &className) {
  return !className.empty() && TheWindowFinder().WindowExists(className);
}

}  // namespace kestrel
