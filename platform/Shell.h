// The shell as the player uses it: web addresses and documents opened with
// the desktop's opener, programs started directly (never through a command
// interpreter), and top-level windows found by class.
//
// Behind the calls sits a swappable backend: the real one uses
// QDesktopServices, QProcess::startDetached and the X11 window list; the fake
// records every call so tests can check what would have been opened or
// started.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // `url` is a full URL (file:// for documents).
  virtual bool OpenUrl(const std::string &url) = 0;
  virtual bool StartDetached(const std::string &program, const std::vector<std::string> &arguments) = 0;
  // Whether a top-level window of that class (X11 WM_CLASS, either part) is
  // open; the fake records it as shown.
  virtual bool ShowWindowOfClass(const std::string &className) = 0;
};

class DesktopShell : public ShellBackend {
 public:
  bool OpenUrl(const std::string &url) override;
  bool StartDetached(const std::string &program, const std::vector<std::string> &arguments) override;
  bool ShowWindowOfClass(const std::string &className) override;
};

class FakeShell : public ShellBackend {
 public:
  std::vector<std::string> Opened;                 // every URL opened
  std::vector<std::vector<std::string>> Started;   // program then its arguments
  std::vector<std::string> OpenWindowClasses;      // windows that "exist"
  std::vector<std::string> Shown;                  // classes shown
  bool Result = true;

  bool OpenUrl(const std::string &url) override;
  bool StartDetached(const std::string &program, const std::vector<std::string> &arguments) override;
  bool ShowWindowOfClass(const std::string &className) override;
};

// Installs a backend and returns the one it replaces; nullptr restores the
// real one.
std::unique_ptr<ShellBackend> SetShellBackend(std::unique_ptr<ShellBackend> backend);

// Opens `address` with the desktop's URL opener when it is an http or https
// URL with a host; anything else is refused (false, nothing opened).
bool OpenWebAddress(const std::string &address);

// Opens a document (a path in the programs' form or a native one) with the
// desktop's opener; false when the file does not exist.
bool OpenDocument(const std::string &path);

enum class StartResult { Started, Missing, NotExecutable, Failed };

// Starts `path` (programs' form or native) directly with `arguments` when it
// names an existing regular file this user may execute.
StartResult StartProgram(const std::string &path, const std::vector<std::string> &arguments = {});

// Whether a top-level window of `className` exists; it is then shown
// normally and brought forward.
bool ShowWindowOfClass(const std::string &className);

}  // namespace kestrel
