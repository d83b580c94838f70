/*
 * Carries out the Launcher calls through Qt for the desktop, and records them in FakeLauncher for
 * tests. TheLauncher hands out whatever SetLauncher last put in place, or else one DesktopLauncher
 * made on first use. DesktopLauncher treats a text as a URL only when it starts with a scheme and
 * "://", and as a local file otherwise.
 */
#include "Launcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <system_error>

#ifdef KESTREL_LAUNCHER_DESKTOP_SERVICES
#include <QDesktopServices>
#endif

namespace kestrel {
namespace {

// Native paths and URLs are bytes of the file system; Qt takes them as its
// local 8-bit encoding.
QString Local(const std::string &text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

bool LooksLikeUrl(const std::string &text) {
  const size_t colon = text.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.'))
      return false;
  }
  return true;
}

class DesktopLauncher : public Launcher {
 public:
  bool OpenDocument(const std::string &pathOrUrl) override {
    if (pathOrUrl.empty()) return false;
    // A path goes through fromLocalFile, so blanks and other characters in it are escaped in the
    // file URL handed to the opener.
    const QUrl url = LooksLikeUrl(pathOrUrl) ? QUrl(Local(pathOrUrl)) : QUrl::fromLocalFile(Local(pathOrUrl));
#ifdef KESTREL_LAUNCHER_DESKTOP_SERVICES
    // QDesktopServices is used only when an application object exists.
    if (QCoreApplication::instance()) return QDesktopServices::openUrl(url);
#endif
    // Without a GUI application the desktop's opener is started directly.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
  }

  std::int64_t StartProgram(const std::string &program, const std::vector<std::string> &args,
                            const std::string &workingDir) override {
    QStringList list;
    for (const std::string &a : args) list << Local(a);
    qint64 pid = 0;
    // The process id is written into pid only on success; a failed start gives 0.
    if (!QProcess::startDetached(Local(program), list, Local(workingDir), &pid)) return 0;
    return pid;
  }

  bool MoveToTrash(const std::string &path) override { return QFile::moveToTrash(Local(path)); }
};

// Returns the slot itself so SetLauncher can write it; nullptr in it means the desktop launcher.
Launcher *&Current() {
  static Launcher *current = nullptr;
  return current;
}

Launcher &Desktop() {
  static DesktopLauncher desktop;
  return desktop;
}

}  // namespace

Launcher &TheLauncher() {
  Launcher *s = Current();
  return s ? *s : Desktop();
}

Launcher *SetLauncher(Launcher *shell) {
  Launcher *previous = Current();
  Current() = shell;
  return previous;
}

bool FakeLauncher::OpenDocument(const std::string &pathOrUrl) {
  opened.push_back(pathOrUrl);
  return true;
}

std::int64_t FakeLauncher::StartProgram(const std::string &program, const std::vector<std::string> &args,
                                     const std::string &workingDir) {
  // A failing start takes no id, so successful starts are numbered 1000, 1001, … without gaps.
  const std::int64_t pid = startFails ? 0 : nextPid_++;
  started.push_back({program, args, workingDir, pid});
  return pid;
}

bool FakeLauncher::MoveToTrash(const std::string &path) {
  namespace fs = std::filesystem;
  trashed.push_back(path);
  if (trashFolder.empty()) return true;
  std::error_code ec;
  // symlink_status makes a dangling link count as present, and the link itself, not its target, is
  // moved.
  if (!fs::exists(fs::symlink_status(path, ec))) return false;
  fs::create_directories(trashFolder, ec);
  fs::path target = fs::path(trashFolder) / fs::path(path).filename();
  // A clash with an earlier entry gives "a.txt", then "a.txt.2", "a.txt.3" and so on.
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
    target = fs::path(trashFolder) / (fs::path(path).filename().string() + "." + std::to_string(n));
  fs::rename(path, target, ec);
  return !ec;
}

}  // namespace kestrel
