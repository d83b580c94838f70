#include "Shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>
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
    std::string trash;
    struct stat mine {}, bin {};
    return EnsureTrash(nullptr, &trash) && ::lstat(nativePath.c_str(), &mine) == 0 &&
           ::stat(trash.c_str(), &bin) == 0 && mine.st_dev == bin.st_dev && QFile::moveToTrash(Local(nativePath));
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

bool MoveToTrash(const std::string &nativePath) { return TheShell().MoveToTrash(nativePath); }

bool EnsureTrash(std::string *error, std::string *folder) {
  std::string data;
  if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    data = xdg;
  } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
    data = std::string(home) + "/.local/share";
  } else {
    if (error) *error = "no home folder is set";
    return false;
  }
  // A trash that is a link, or whose folders are, would move what is
  // removed to wherever it leads: it is not used.
  const std::string trash = data + "/Trash";
  for (const std::string &folder : {trash, trash + "/files", trash + "/info"}) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, ec))) {
      if (error) *error = folder + " is a link (to " + std::filesystem::read_symlink(folder, ec).string() +
                          "), so nothing is moved to it";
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
  if (folder) *folder = trash;
  return true;
}

bool ShowWindowOfClass(const std::string &className) {
  return !className.empty() && TheWindowFinder().WindowExists(className);
}

}  // namespace kestrel
