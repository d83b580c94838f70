// Handing work to the desktop, as the installer does it: open a document or URL with
// the desktop's opener, start a program with an argument list (never
// through a command interpreter, so no text is ever parsed as a command),
// and move a file or folder to the desktop's trash.
//
// Paths here are native paths. The programs reach it through
// TheLauncher(); tests put a FakeLauncher in its place with SetLauncher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens a document (a native path) or a URL with the desktop's opener;
  // false when it could not be handed over.
  virtual bool OpenDocument(const std::string &pathOrUrl) = 0;
  // Starts `program` with `args` as its argument list, in `workingDir` when
  // not empty. Returns the new process's id, or 0 when it did not start.
  // The program runs on by itself: nothing waits for it.
  virtual std::int64_t StartProgram(const std::string &program, const std::vector<std::string> &args,
                                    const std::string &workingDir = std::string()) = 0;
  // Moves a file or a folder (with everything in it) to the desktop's
  // trash; false when it could not be moved. Never deletes instead.
  virtual bool MoveToTrash(const std::string &path) = 0;
};

// The launcher in use: the desktop's unless SetLauncher replaced it.
Launcher &TheLauncher();
// Puts `shell` in place (nullptr restores the desktop's) and returns the
// one it replaces.
Launcher *SetLauncher(Launcher *shell);

// A launcher for tests: records each call; StartProgram hands out made-up
// process ids from 1000 on (or 0 when `startFails`), MoveToTrash moves the
// path into `trashFolder` when one is set (else only records it).
class FakeLauncher : public Launcher {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> args;
    std::string workingDir;
    std::int64_t pid = 0;
  };

  bool OpenDocument(const std::string &pathOrUrl) override;
  std::int64_t StartProgram(const std::string &program, const std::vector<std::string> &args,
                            const std::string &workingDir) override;
  bool MoveToTrash(const std::string &path) override;

  std::vector<std::string> opened;
  std::vector<Started> started;
  std::vector<std::string> trashed;
  std::string trashFolder;
  bool startFails = false;

 private:
  std::int64_t nextPid_ = 1000;
};

// Puts a launcher in place for the lifetime of the object.
class ScopedLauncher {
 public:
  explicit ScopedLauncher(Launcher &shell) : previous_(SetLauncher(&shell)) {}
  ~ScopedLauncher() { SetLauncher(previous_); }
  ScopedLauncher(const ScopedLauncher &) = delete;
  ScopedLauncher &operator=(const ScopedLauncher &) = delete;

 private:
  Launcher *previous_;
};

}  // namespace kestrel
