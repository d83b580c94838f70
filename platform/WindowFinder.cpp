/*
 * Answers the WindowFinder questions against the X server and lets tests swap in a made-up finder.
 * Each X11 lookup opens its own display connection, takes the first top-level window whose
 * WM_CLASS matches, reads its _NET_WM_PID and closes the connection; process checks go to the
 * kernel and /proc. TheWindowFinder returns what SetWindowFinder last installed, or the X11 finder
 * while that is null.
 */
#include "WindowFinder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "CaseFold.h"

namespace kestrel {
namespace {

// Returning 0 drops X errors, such as BadWindow for a window closed after it was listed, which
// Xlib's default handler would answer by ending the program.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// One connection per lookup: the waits poll every 50 ms, and a window
// closing between two calls is reported as gone.
class X11WindowFinder : public WindowFinder {
 public:
  bool WindowExists(const std::string &className) override { return Find(className).has_value(); }

  std::optional<std::int64_t> WindowProcess(const std::string &className) override {
    // Outer nullopt means no window, inner nullopt a window whose owner is unknown; both become
    // nullopt here.
    std::optional<std::optional<std::int64_t>> found = Find(className);
    if (!found) return std::nullopt;
    return *found;
  }

  bool ProcessRunning(std::int64_t pid) override { return ProcessIsRunning(pid); }

 private:
  // nullopt: no window; a window without a known owner gives an empty pid.
  std::optional<std::optional<std::int64_t>> Find(const std::string &className) {
    if (className.empty() || !std::getenv("DISPLAY")) return std::nullopt;
    Display *display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    XErrorHandler previous = XSetErrorHandler(IgnoreXErrors);
    std::optional<std::optional<std::int64_t>> result;
    for (Window w : TopLevelWindows(display)) {
      if (!HasClass(display, w, className)) continue;
      result = Owner(display, w);
      break;
    }
    // Sync while errors are still ignored, so errors from this lookup cannot reach the restored
    // handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return result;
  }

  static std::vector<Window> TopLevelWindows(Display *display) {
    std::vector<Window> windows;
    const Window root = DefaultRootWindow(display);
    // True only looks the atom up and never creates it; None means the server has no such atom.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char *data = nullptr;
      // Asks for up to 65536 entries; format-32 data arrives as an array of C longs, hence the
      // unsigned long reading.
      if (XGetWindowProperty(display, root, clientList, 0, 1L << 16, False, XA_WINDOW, &type, &format, &count,
                             &after, &data) == Success &&
          data) {
        if (type == XA_WINDOW && format == 32) {
          const auto *ids = reinterpret_cast<const unsigned long *>(data);
          windows.assign(ids, ids + count);
        }
        XFree(data);
      }
      if (!windows.empty()) return windows;
    }
    // No window manager: the top-level windows are the root's children.
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &n) && children) {
      windows.assign(children, children + n);
      XFree(children);
    }
    return windows;
  }

  static bool HasClass(Display *display, Window w, const std::string &className) {
    XClassHint hint{nullptr, nullptr};
    // Either part of WM_CLASS, instance or class, may match; a window without the hint never does.
    if (!XGetClassHint(display, w, &hint)) return false;
    const bool match = (hint.res_class && SameTextAscii(hint.res_class, className)) ||
                       (hint.res_name && SameTextAscii(hint.res_name, className));
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
  }

  static std::optional<std::int64_t> Owner(Display *display, Window w) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<std::int64_t> pid;
    if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<const unsigned long *>(data);
      XFree(data);
    }
    return pid;
  }
};

WindowFinder *&Current() {
  static WindowFinder *current = nullptr;
  return current;
}

WindowFinder &X11() {
  static X11WindowFinder finder;
  return finder;
}

}  // namespace

bool ProcessIsRunning(std::int64_t pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks that the process exists; EPERM means it exists but belongs to another
  // user.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; only its parent has not collected it yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter comes two places after the last ')', since the command name may itself
  // contain ')': in "42 (a) b) Z 1" the last ')' is at 8 and 'Z' at 10.
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

WindowFinder &TheWindowFinder() {
  WindowFinder *f = Current();
  return f ? *f : X11();
}

WindowFinder *SetWindowFinder(WindowFinder *finder) {
  WindowFinder *previous = Current();
  Current() = finder;
  return previous;
}

namespace {
// A linear scan, because the map orders keys case-sensitively while the lookup ignores case; the
// first match in key order wins.
const std::int64_t *FakeOwner(const std::map<std::string, std::int64_t> &windows, const std::string &className) {
  for (const auto &[name, pid] : windows)
    if (SameTextAscii(name, className)) return &pid;
  return nullptr;
}
}  // namespace

bool FakeWindowFinder::WindowExists(const std::string &className) {
  // onPoll runs before the check, so a test can remove the window this very call looks for.
  ++polls;
  if (onPoll) onPoll();
  return FakeOwner(windows, className) != nullptr;
}

std::optional<std::int64_t> FakeWindowFinder::WindowProcess(const std::string &className) {
  const std::int64_t *pid = FakeOwner(windows, className);
  if (!pid) return std::nullopt;
  return *pid;
}

bool FakeWindowFinder::ProcessRunning(std::int64_t pid) {
  ++polls;
  if (onPoll) onPoll();
  return running.count(pid) != 0;
}

}  // namespace kestrel
