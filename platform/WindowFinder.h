// Finding the top-level window of a window class and following the process
// that owns it, as the installer waits for running programs.
//
// The X11 backend looks through the display's top-level windows (the window
// manager's client list, or the root window's children where no window
// manager runs) and compares the class given with both parts of each
// window's WM_CLASS, without regard to case; the owner comes from
// _NET_WM_PID. Without a display nothing is found. Tests put a
// FakeWindowFinder in place with SetWindowFinder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace kestrel {

class WindowFinder {
 public:
  virtual ~WindowFinder() = default;
  // Whether a top-level window of that class is open.
  virtual bool WindowExists(const std::string &className) = 0;
  // The process id owning a top-level window of that class; nullopt when
  // there is no such window or its owner is not known.
  virtual std::optional<std::int64_t> WindowProcess(const std::string &className) = 0;
  // Whether the process is still running.
  virtual bool ProcessRunning(std::int64_t pid) = 0;
};

// The finder in use: the X11 one unless SetWindowFinder replaced it.
WindowFinder &TheWindowFinder();
WindowFinder *SetWindowFinder(WindowFinder *finder);

// Whether a process of this machine is still running (not ended, not a
// zombie). Used by the X11 finder.
bool ProcessIsRunning(std::int64_t pid);

// Windows and processes that a test makes up: `windows` maps a class name
// (compared without regard to case) to its owner's pid, `running` holds the
// pids still running. `onPoll`, when set, is called by each ProcessRunning
// and WindowExists, so a test can end a program after some polls.
class FakeWindowFinder : public WindowFinder {
 public:
  bool WindowExists(const std::string &className) override;
  std::optional<std::int64_t> WindowProcess(const std::string &className) override;
  bool ProcessRunning(std::int64_t pid) override;

  std::map<std::string, std::int64_t> windows;
  std::set<std::int64_t> running;
  std::function<void()> onPoll;
  int polls = 0;
};

class ScopedWindowFinder {
 public:
  explicit ScopedWindowFinder(WindowFinder &finder) : previous_(SetWindowFinder(&finder)) {}
  ~ScopedWindowFinder() { SetWindowFinder(previous_); }
  ScopedWindowFinder(const ScopedWindowFinder &) = delete;
  ScopedWindowFinder &operator=(const ScopedWindowFinder &) = delete;

 private:
  WindowFinder *previous_;
};

}  // namespace kestrel
