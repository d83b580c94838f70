// Handing work to the desktop, for both programs: web addresses and
// documents opened with the desktop's opener, programs started directly with
// an argument list (never through a command interpreter, so no text is ever
// parsed as a command), files and folders moved to the desktop's trash, and
// top-level windows found by class.
//
// The checked calls at the bottom take paths in the programs' form or native
// ones (Paths.h) and hand the desktop only what passed their checks. Behind
// them sits a swappable backend: the desktop's uses QDesktopServices (or
// xdg-open without a GUI application), QProcess::startDetached and a trash
// code of its own for every trash (MoveToTrash below); tests put a FakeShell
// in its place with ScopedShell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // Opens `url`, a full URL (file:// for documents); false when it could not
  // be handed over.
  virtual bool OpenUrl(const std::string &url) = 0;
  // Starts `program` (a native path) with `arguments` as its argument list,
  // in `workingDir`. Returns the new process's id, or 0 when it did not
  // start. The program runs on by itself: nothing waits for it.
  virtual std::int64_t StartDetached(const std::string &program, const std::vector<std::string> &arguments,
                                     const std::string &workingDir) = 0;
  // Moves a file or a folder (with everything in it) to the desktop's trash;
  // false when it could not be moved. Never deletes instead.
  virtual bool MoveToTrash(const std::string &nativePath) = 0;
};

// The backend in use: the desktop's unless SetShellBackend replaced it.
ShellBackend &TheShell();
// Puts `backend` in place (nullptr restores the desktop's) and returns the
// one it replaces.
ShellBackend *SetShellBackend(ShellBackend *backend);

// A backend for tests: records each call. StartDetached hands out made-up
// process ids from 1000 on (or fails when `startFails`); MoveToTrash moves
// the path into `trashFolder` when one is set (else only records it).
class FakeShell : public ShellBackend {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> args;
    std::string workingDir;
    std::int64_t pid = 0;
  };

  bool OpenUrl(const std::string &url) override;
  std::int64_t StartDetached(const std::string &program, const std::vector<std::string> &arguments,
                             const std::string &workingDir) override;
  bool MoveToTrash(const std::string &nativePath) override;

  std::vector<std::string> opened;  // every URL opened
  std::vector<Started> started;
  std::vector<std::string> trashed;
  std::string trashFolder;
  bool startFails = false;

 private:
  std::int64_t nextPid_ = 1000;
};

// Puts a backend in place for the lifetime of the object.
class ScopedShell {
 public:
  explicit ScopedShell(ShellBackend &backend) : previous_(SetShellBackend(&backend)) {}
  ~ScopedShell() { SetShellBackend(previous_); }
  ScopedShell(const ScopedShell &) = delete;
  ScopedShell &operator=(const ScopedShell &) = delete;

 private:
  ShellBackend *previous_;
};

// Opens `address` with the desktop's URL opener when it is an http or https
// URL with a host; anything else is refused (false, nothing opened).
bool OpenWebAddress(const std::string &address);

// Opens a document or a folder (a path in the programs' form or a native
// one) with the desktop's opener; false when there is none at that path.
bool OpenDocument(const std::string &path);

enum class StartResult { Started, Missing, NotExecutable, Failed };

// Starts `path` (programs' form or native) directly with `arguments` when it
// names an existing regular file this user may execute; what is started is
// the file's canonical path, so the file checked is the file run. It runs in
// `workingDir` (a native folder), or in the folder it lies in when that is
// empty. `pid`, when given, receives the new process's id (0 unless
// Started).
StartResult StartProgram(const std::string &path, const std::vector<std::string> &arguments = {},
                         const std::string &workingDir = std::string(), std::int64_t *pid = nullptr);

// Moves a file or folder (a native path; a link is moved as a link) to a
// trash by the freedesktop trash rules; the caller decides whether it may
// go. What lies on the file system (device) of the user's own trash
// (EnsureTrash, made first when missing) goes there, its info file naming
// the path whole; anything else goes to the trash of its own file system's
// top folder, whose info files name the path from that folder:
// $top/.Trash/$uid when $top/.Trash is a real folder with the sticky bit,
// else $top/.Trash-$uid, made (mode 0700) when missing. A trash is used only
// when it and its files/ and info/ are folders of this user's, no links,
// that this user may write in. The info file is made first, never over
// another, and the entry is then renamed beside it, never over another nor
// to another file system (no copy). Where the trash it belongs in cannot
// take it, nothing is moved: false at once, with the reason in `error` when
// given. Never deletes instead.
bool MoveToTrash(const std::string &nativePath, std::string *error = nullptr);

// Makes the user's trash where the freedesktop trash rules put it,
// $XDG_DATA_HOME/Trash (~/.local/share/Trash) with its files/ and info/
// folders, each missing one, and each missing folder above it, of mode
// 0700. False, with the reason in `error`, when it cannot be made, or when
// it or one of its folders is a link (which could lead anywhere), another
// user's or not writable: nothing may then be moved to it.
// `folder`, when given, is set to the trash folder.
bool EnsureTrash(std::string *error = nullptr, std::string *folder = nullptr);

// Whether a top-level window of `className` exists (WindowFinder.h); the
// window manager decides whether it comes forward.
bool ShowWindowOfClass(const std::string &className);

}  // namespace kestrel
