#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <algorithm>

#include "Paths.h"
#include "WindowFinder.h"

namespace kestrel {

namespace {

std::unique_ptr<ShellBackend> &Current() {
  static std::unique_ptr<ShellBackend> backend;
  if (!backend) backend = std::make_unique<DesktopShell>();
  return backend;
}

std::string Native(const std::string &path) { return TryNativePath(path).value_or(std::string()); }

}  // namespace

bool DesktopShell::OpenUrl(const std::string &url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

bool DesktopShell::StartDetached(const std::string &program, const std::vector<std::string> &arguments) {
  QStringList args;
  for (const auto &a : arguments) args << QString::fromStdString(a);
  QFileInfo info(QString::fromStdString(program));
  return QProcess::startDetached(info.absoluteFilePath(), args, info.absolutePath());
}

bool DesktopShell::ShowWindowOfClass(const std::string &className) {
  // Found among the display's top-level windows; the window manager decides
  // whether it comes forward (the player does not reach into other
  // programs' windows).
  return TheWindowFinder().WindowExists(className);
}

bool FakeShell::OpenUrl(const std::string &url) {
  Opened.push_back(url);
  return Result;
}

bool FakeShell::StartDetached(const std::string &program, const std::vector<std::string> &arguments) {
  std::vector<std::string> call{program};
  call.insert(call.end(), arguments.begin(), arguments.end());
  Started.push_back(std::move(call));
  return Result;
}

bool FakeShell::ShowWindowOfClass(const std::string &className) {
  if (std::find(OpenWindowClasses.begin(), OpenWindowClasses.end(), className) == OpenWindowClasses.end())
    return false;
  Shown.push_back(className);
  return true;
}

std::unique_ptr<ShellBackend> SetShellBackend(std::unique_ptr<ShellBackend> backend) {
  std::unique_ptr<ShellBackend> old = std::move(Current());
  Current() = backend ? std::move(backend) : std::make_unique<DesktopShell>();
  return old;
}

bool OpenWebAddress(const std::string &address) {
  QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return false;
  return Current()->OpenUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

bool OpenDocument(const std::string &path) {
  std::string native = Native(path);
  if (native.empty() || !QFileInfo(QString::fromStdString(native)).isFile()) return false;
  return Current()->OpenUrl(QUrl::fromLocalFile(QString::fromStdString(native)).toString(QUrl::FullyEncoded).toStdString());
}

StartResult StartProgram(const std::string &path, const std::vector<std::string> &arguments) {
  std::string native = Native(path);
  if (native.empty()) return StartResult::Missing;
  QFileInfo info(QString::fromStdString(native));
  if (!info.exists()) return StartResult::Missing;
  if (!info.isFile() || !info.isExecutable()) return StartResult::NotExecutable;
  return Current()->StartDetached(info.canonicalFilePath().toStdString(), arguments) ? StartResult::Started
                                                                                      : StartResult::Failed;
}

bool ShowWindowOfClass(const std::string &className) {
  if (className.empty()) return false;
  return Current()->ShowWindowOfClass(className);
}

}  // namespace kestrel
