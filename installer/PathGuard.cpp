#include "PathGuard.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "IniFile.h"
#include "Paths.h"
#include "Prefix.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path with links followed as far as it exists, without "." and "..".
std::string Resolved(const std::string &native) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(native), ec);
  if (ec) p = fs::path(native).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Home() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// `a` is `b` or a folder above it.
bool IsSameOrAncestor(const std::string &a, const std::string &b) {
  if (a == b) return true;
  if (a == "/") return true;
  return b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/';
}

bool HasDotDot(const std::string &path) {
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (part == "..") return true;
      part.clear();
    } else {
      part += path[i];
    }
  }
  return false;
}

}  // namespace

bool IsProtectedFolder(const std::string &native, std::string *why) {
  const std::string p = Resolved(native);
  auto say = [why](const std::string &text) {
    if (why) *why = text;
    return true;
  };
  // System trees: nothing inside them is the installer's to change.
  static const char *const kSystemTrees[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                             "/proc", "/run", "/sbin", "/sys", "/usr", "/var"};
  for (const char *tree : kSystemTrees)
    if (IsSameOrAncestor(Resolved(tree), p) || IsSameOrAncestor(tree, p)) return say("it is a system folder");
  // Shared folders that hold everyone's files: refused themselves.
  static const char *const kShared[] = {"/", "/home", "/tmp", "/opt", "/srv", "/mnt", "/media"};
  for (const char *shared : kShared)
    if (p == Resolved(shared) || p == shared) return say("it is a system folder");

  const std::string prefix = Resolved(PrefixFolder());
  const std::string home = Resolved(Home());
  if (IsSameOrAncestor(p, prefix)) return say(p == prefix ? "it is the prefix folder" : "it holds the prefix folder");
  if (IsSameOrAncestor(p, home)) return say(p == home ? "it is the home folder" : "it holds the home folder");
  if (p == Resolved(NativeWindowsFolder())) return say("it is the Windows folder");
  if (p == Resolved(NativeSystemFolder())) return say("it is the system folder");
  if (p == Resolved(prefix + "/dosdevices")) return say("it is the drive table");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = DriveFolder(letter);
    if (root.empty()) continue;
    const std::string r = Resolved(root);
    if (IsSameOrAncestor(p, r)) return say(std::string("it is the root of drive ") + letter + ":");
  }
  return false;
}

PathCheck CheckScriptPath(const std::string &path, PathUse use) {
  PathCheck check;
  auto refuse = [&check](const std::string &why) {
    check.reason = why;
    return check;
  };
  if (path.empty()) return refuse("the path is empty");
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20) return refuse("the path holds a control character");
  if (IsSeparator(path[0])) return refuse("the path has no drive (it starts at a root)");
  if (HasDotDot(path)) return refuse("the path holds a \"..\" part");

  const bool hasDrive = path.size() >= 2 && path[1] == ':';
  if (!hasDrive) {
    const bool bare = path.find_first_of("\\/:") == std::string::npos;
    if (!(use == PathUse::IniFile && bare)) return refuse("the path has no drive");
  } else {
    const char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
      return refuse("the path has no drive");
    if (path.size() == 2 || !IsSeparator(path[2])) return refuse("the path is relative to a drive's current folder");
    if (path.find(':', 2) != std::string::npos) return refuse("the path holds a \":\" after its drive");
    if (DriveFolder(letter).empty()) return refuse(std::string("drive ") + static_cast<char>(letter & ~0x20) +
                                                   ": is not mapped");
  }

  std::string error;
  std::optional<std::string> native;
  if (use == PathUse::IniFile) {
    try {
      native = TIniFile(path).NativeFileName();
    } catch (const std::exception &e) {
      error = e.what();
    }
  } else {
    native = TryNativePath(path, &error);
  }
  if (!native) return refuse(error.empty() ? "the path cannot be mapped" : error);
  std::string why;
  if (IsProtectedFolder(*native, &why)) return refuse(why);
  check.allowed = true;
  check.native = *native;
  return check;
}

std::string RefusalText(const std::string &what, const std::string &path, const std::string &reason) {
  return "Refused to " + what + " \"" + path + "\": " + reason + ".";
}

}  // namespace kestrel
