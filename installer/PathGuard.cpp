/*
 * Decides whether a path a run is about to change lies where the run may change it.
 * CheckScriptPath first tests the path as the script writes it (a drive letter with a separator
 * after it, no "..", no control characters) and maps it to a native path. ConfinementFault then
 * follows its links and keeps the target inside its drive's folder, off the disc and off the
 * prefix's own files, and IsProtectedFolder refuses system, shared, home and prefix folders.
 * CheckNativePath turns a native path back into a drive path through DrivePathOf and runs the same
 * checks. The source folder is process-wide state, set by SetSourceFolder and read under a mutex
 * on each check.
 */
#include "PathGuard.h"

#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "IniFile.h"
#include "Paths.h"
#include "Prefix.h"
#include "ShellFolders.h"

namespace kestrel {

namespace fs = std::filesystem;

// Links in the existing part of the path are resolved; when that fails, the path is only
// normalised as written. Trailing slashes go, except for a bare "/", so "/a/b/" gives "/a/b" and
// results compare as plain strings.
std::string Resolved(const std::string &native) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(native), ec);
  if (ec) p = fs::path(native).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A string test on whole components, so both sides must be in the same resolved form: "/a" holds
// "/a/b" but not "/ab", and "/" holds everything.
bool IsSameOrAncestor(const std::string &a, const std::string &b) {
  if (a == b) return true;
  if (a == "/") return true;
  return b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/';
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// HOME when it is set and non-empty, then the user's password entry, and "/" as the last resort.
std::string Home() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Splits on both separators; the loop runs one past the end to close the last part, so "a\.." is
// caught while "a..b" is not.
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

// Clearing bit 0x20 upper-cases an ASCII lower-case letter and leaves an upper-case one as it is;
// meant for drive letters.
char Upper(char letter) { return static_cast<char>(letter & ~0x20); }

std::mutex g_sourceMutex;
std::string g_source;  // native, as given

std::string SourceFolder() {
  std::lock_guard lock(g_sourceMutex);
  return g_source;
}

// `native` followed as the kernel follows it when a file is made there:
// every link on the way, a dangling one to where it points, "." and ".."
// taken after the links before them. Components that do not exist are
// kept as written. The first link on the way whose target lies outside
// `root` (given resolved) is named in `exit`; a chain of links too long to
// follow gives an empty result.
struct Exit {
  std::string link, to;
};
// The depth bound stops link cycles: past 40 nested links the result is empty. Example: root
// "/p/drive_c" and path "/p/drive_c/x/y", with x linking to "/tmp/z", give "/tmp/z/y" and set exit
// to {"/p/drive_c/x", "/tmp/z"}.
std::string Followed(const std::string &native, const std::string &root, Exit *exit, int depth = 0) {
  if (depth > 40) return {};
  std::string cur = "/";
  bool exists = true;
  size_t pos = 0;
  const std::string path = native.empty() || native[0] != '/' ? "/" + native : native;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `cur` holds no links, so its parent is the one the kernel takes;
      // back at what exists, the links after it are followed again.
      const size_t cut = cur.find_last_of('/');
      // A cut at 0 means the parent is the root itself.
      cur = cut == 0 || cut == std::string::npos ? "/" : cur.substr(0, cut);
      struct stat st{};
      exists = lstat(cur.c_str(), &st) == 0;
      continue;
    }
    const std::string next = cur == "/" ? "/" + part : cur + "/" + part;
    struct stat st{};
    // Once a component is missing, nothing below it can exist, so later parts are appended without
    // lstat.
    if (!exists || lstat(next.c_str(), &st) != 0) {
      exists = false;
      cur = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      cur = next;
      continue;
    }
    std::error_code ec;
    const std::string target = fs::read_symlink(next, ec).string();
    if (ec || target.empty()) return {};
    // A relative target is read from the link's own folder; the recursion shares exit, so a link
    // met inside another link's target can be the one recorded.
    const std::string resolved = Followed(target[0] == '/' ? target : cur + "/" + target, root, exit, depth + 1);
    if (resolved.empty()) return {};
    // Only the first link found leaving root is recorded; later ones leave exit as it is.
    if (exit && exit->link.empty() && !IsSameOrAncestor(root, resolved)) *exit = {next, resolved};
    cur = resolved;
  }
  return cur;
}

// Why `native`, a path on drive `letter`, lies beyond what a run may
// change; empty when it does not.
std::string ConfinementFault(const std::string &native, char letter) {
  const char drive = Upper(letter);
  const std::string folder = DriveFolder(drive);
  if (folder.empty()) return std::string("drive ") + drive + ": is not mapped";
  const std::string root = Resolved(folder);
  // With no source folder set, only the disc's drive letter marks the disc.
  const std::string source = SourceFolder().empty() ? std::string() : Resolved(SourceFolder());
  if (drive == DiscDrive() || (!source.empty() && IsSameOrAncestor(source, root)))
    return std::string("drive ") + drive + ": is the disc, which is read-only";
  // The drive's own folder is reached through links of the prefix (the
  // drive table's among them); every link after it is one on the way.
  const bool below = native.size() >= folder.size() && native.compare(0, folder.size(), folder) == 0 &&
                     (native.size() == folder.size() || native[folder.size()] == '/' || folder == "/");
  Exit exit;
  // The rebuilt path starts at the resolved root, so Followed meets only the links after the
  // drive's folder; the empty component from the joined "/" is skipped there.
  const std::string target = Followed(below ? root + "/" + native.substr(folder.size()) : native, root, &exit);
  if (target.empty()) return "its links cannot be followed";
  if (below && !exit.link.empty()) {
    // The link as the script would name it, on its drive.
    std::string link = exit.link;
    // Example: root "/p/drive_c" and link "/p/drive_c/x" give rest "/x", written "C:\x"; a link
    // outside root keeps its native form.
    if (IsSameOrAncestor(root, link)) {
      std::string rest = root == "/" ? link : link.substr(root.size());
      std::replace(rest.begin(), rest.end(), '/', '\\');
      link = std::string(1, drive) + ":" + rest;
    }
    return "the link " + link + " on its way leads outside drive " + drive + ": (to " + exit.to + ")";
  }
  if (!IsSameOrAncestor(root, target))
    return "it leads outside drive " + std::string(1, drive) + ": (to " + target + ")";
  if (!source.empty() && IsSameOrAncestor(source, target)) return "it lies on the disc, which is read-only";
  const std::string prefix = Resolved(PrefixFolder());
  // prefix != "/" keeps a prefix that resolves to the root from covering every path.
  if (IsSameOrAncestor(prefix, target) && prefix != "/") {
    // Inside the prefix only a drive's folder is the run's to change.
    bool onDrive = false;
    // A drive counts only when its resolved folder lies strictly inside the prefix and outside the
    // prefix's dosdevices table; a target inside such a folder is allowed.
    for (char l = 'A'; l <= 'Z' && !onDrive; ++l) {
      const std::string f = DriveFolder(l);
      if (f.empty()) continue;
      const std::string d = Resolved(f);
      onDrive = d != prefix && IsSameOrAncestor(prefix, d) && !IsSameOrAncestor(prefix + "/dosdevices", d) &&
                IsSameOrAncestor(d, target);
    }
    if (!onDrive) return "it is one of the prefix's own files (" + target + ")";
  }
  return {};
}

}  // namespace

// Stored as given; each check resolves it again, so links changed later are seen.
void SetSourceFolder(const std::string &native) {
  std::lock_guard lock(g_sourceMutex);
  g_source = native;
}

std::optional<std::string> DrivePathOf(const std::string &native) {
  // Both the written path and the path with its links followed are matched against each drive
  // folder, as listed and as resolved. The longest matching root wins, and on equal length the
  // earlier letter stays. Example: with C at "/p/drive_c" and Z at "/", "/p/drive_c/a/" gives
  // "C:\a".
  const std::string written = fs::path(native).lexically_normal().string();
  const std::string followed = Followed(native, "/", nullptr);
  size_t best = 0;
  std::optional<std::string> found;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string folder = DriveFolder(letter);
    if (folder.empty()) continue;
    for (const std::string &root : {folder, Resolved(folder)}) {
      for (const std::string &path : {written, followed}) {
        if (path.empty() || !IsSameOrAncestor(root, path) || (found && root.size() <= best)) continue;
        std::string rest = root == "/" ? path : path.substr(root.size());
        std::replace(rest.begin(), rest.end(), '/', '\\');
        while (rest.size() > 1 && rest.back() == '\\') rest.pop_back();
        found = std::string(1, letter) + ":" + (rest.empty() ? "\\" : rest);
        best = root.size();
      }
    }
  }
  return found;
}

// Every link is followed with the menu folder as root; the result must lie inside the menu folder,
// and may be that folder itself only when menuItself is set.
std::string MenuPathFault(const std::string &native, bool menuItself) {
  const std::string menu = Resolved(DefaultStartMenuFolder());
  const std::string target = Followed(native, menu, nullptr);
  if (target.empty()) return "its links cannot be followed";
  if ((target == menu && !menuItself) || !IsSameOrAncestor(menu, target))
    return "it does not lie inside the folder of menu entries " + menu + " (it leads to " + target + ")";
  return {};
}

bool IsProtectedFolder(const std::string &native, std::string *why) {
  const std::string p = Resolved(native);
  auto say = [why](const std::string &text) {
    if (why) *why = text;
    return true;
  };
  // System trees: nothing inside them is the installer's to change.
  static const char *const kSystemTrees[] = {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                             "/proc", "/run", "/sbin", "/sys", "/usr", "/var"};
  // Each tree is compared both resolved and as written, since p is resolved and a tree may itself
  // be a link.
  for (const char *tree : kSystemTrees)
    if (IsSameOrAncestor(Resolved(tree), p) || IsSameOrAncestor(tree, p)) return say("it is a system folder");
  // Shared folders that hold everyone's files: refused themselves.
  static const char *const kShared[] = {"/", "/home", "/tmp", "/opt", "/srv", "/mnt", "/media"};
  for (const char *shared : kShared)
    if (p == Resolved(shared) || p == shared) return say("it is a system folder");

  const std::string prefix = Resolved(PrefixFolder());
  const std::string home = Resolved(Home());
  // Ancestors are refused along with the folder itself, here and for each drive root below.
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

// The checks run from cheapest to costliest: written form, then mapping, then link following and
// folder lists. The first failure sets the reason and returns.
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
    // Only an INI file may be a bare name, with no separator or colon; it is then checked on drive
    // C:.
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
      // TIniFile does its own mapping; whatever it throws becomes the refusal reason.
      native = TIniFile(path).NativeFileName();
    } catch (const std::exception &e) {
      error = e.what();
    }
  } else {
    native = TryNativePath(path, &error);
  }
  if (!native) return refuse(error.empty() ? "the path cannot be mapped" : error);
  // A bare INI file name is a file of the Windows folder, on drive C:.
  const std::string fault = ConfinementFault(*native, hasDrive ? path[0] : 'C');
  if (!fault.empty()) return refuse(fault);
  std::string why;
  if (IsProtectedFolder(*native, &why)) return refuse(why);
  check.allowed = true;
  check.native = *native;
  return check;
}

// The native path goes back through its drive form, so native and script paths pass the same
// checks; a path under no mapped drive is refused at once.
PathCheck CheckNativePath(const std::string &native, PathUse use) {
  const std::optional<std::string> onDrive = DrivePathOf(native);
  if (!onDrive) {
    PathCheck check;
    check.reason = "it lies on no drive of the prefix";
    return check;
  }
  return CheckScriptPath(*onDrive, use);
}

// Example: "delete", "C:\x" and "it is a system folder" give Refused to delete "C:\x": it is a
// system folder.
std::string RefusalText(const std::string &what, const std::string &path, const std::string &reason) {
  return "Refused to " + what + " \"" + path + "\": " + reason + ".";
}

}  // namespace kestrel
