/*
 * Finds or creates the shared prefix folder and keeps its drive table, where each drive letter is
 * a symlink dosdevices/<letter>: to a native folder. g_prefix caches the resolved prefix under
 * g_mutex, and the public functions reach it through PrefixFolder, so the first call reads
 * $KESTREL_PREFIX or the home default and creates the folders and the c: link, while ResetPrefix
 * clears the cache. DriveFolder reads a link back as a normalized native path, and MapDrive and
 * UnmapDrive write or remove one. The disc drive is a drive link plus a one-line record file in
 * the prefix, and a letter counts as the disc only while the record and the link name the same
 * folder.
 */
#include "Prefix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileIo.h"
#include "Paths.h"

namespace kestrel {
namespace {

// Guards g_prefix; only PrefixFolder and ResetPrefix take it, so EnsurePrefix must run with it
// held.
std::mutex g_mutex;
// Ends in "/" once set, and is set only after the folders and the c: link exist, so a setup that
// throws is tried again on the next call.
std::string g_prefix;  // empty until first use

// getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (4096, 8192, ...)
// until the path fits; any other error throws.
std::string CurrentFolder() {
  std::string buf(4096, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) throw PathError(std::string("cannot read the current folder: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  // Cuts the string at the NUL that getcwd wrote.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// An empty HOME counts as unset and falls through to the password database entry.
std::string HomeFolder() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  throw PathError("cannot find the home folder for the prefix (set KESTREL_PREFIX)");
}

// Makes `path` and its missing parents.
void MakeFolders(const std::string &path) {
  // fileio::MakeFolders reports through `failed` and `reason` which folder it stopped at and why,
  // and both go into the message.
  std::string failed, reason;
  if (!fileio::MakeFolders(path, 0777, failed, reason))
    throw PathError("cannot create the folder " + failed + ": " + reason);
}

// `letter | 0x20` lowercases an ASCII letter, so 'D' and 'd' both give "<prefix>dosdevices/d:";
// `prefix` must end in "/", as PrefixFolder's result does.
std::string LinkName(const std::string &prefix, char letter) {
  std::string name = prefix + "dosdevices/";
  name += static_cast<char>(letter | 0x20);
  name += ':';
  return name;
}

// Returns the letter in lower case ('D' gives 'd'); the messages in MapDrive subtract 32 to print
// it in upper case again.
char CheckLetter(char letter) {
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
    throw PathError(std::string("not a drive letter: '") + letter + "'");
  return static_cast<char>(letter | 0x20);
}

// Removes "." and ".." components of an absolute path, as the kernel would
// for a path without links.
std::string Normalize(const std::string &path) {
  // Works only on the text: "/a/./b/../c/" gives "/a/c", and ".." at the top stays at "/". The
  // result has no trailing "/" except for "/" itself.
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      const size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    pos = end + 1;
  }
  return out.empty() ? "/" : out;
}

// Called with g_mutex held. A relative prefix is taken against the current folder, and trailing
// slashes are cut to exactly one: "/srv/k//" gives "/srv/k/".
std::string EnsurePrefix() {
  if (!g_prefix.empty()) return g_prefix;
  std::string prefix;
  if (const char *env = std::getenv("KESTREL_PREFIX"); env && *env)
    prefix = env;
  else
    prefix = DefaultPrefixFolder();
  if (prefix[0] != '/') prefix = CurrentFolder() + "/" + prefix;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += '/';

  MakeFolders(prefix + "dosdevices");
  MakeFolders(prefix + "drive_c/windows/system");
  const std::string c = LinkName(prefix, 'c');
  struct stat st{};
  // lstat leaves any existing c: entry as it is, even a dangling link. EEXIST covers another
  // process making the link between the lstat and the symlink. The relative target "../drive_c" is
  // resolved from dosdevices.
  if (lstat(c.c_str(), &st) != 0 && symlink("../drive_c", c.c_str()) != 0 && errno != EEXIST)
    throw PathError("cannot create the drive link " + c + ": " + std::strerror(errno));
  g_prefix = prefix;
  return g_prefix;
}

}  // namespace

// Every use of the prefix goes through here, so the first caller creates it and later callers wait
// on the lock and get the cached path.
std::string PrefixFolder() {
  std::lock_guard lock(g_mutex);
  return EnsurePrefix();
}

std::string DefaultPrefixFolder() { return HomeFolder() + "/.local/share/kestrel/"; }

void ResetPrefix() {
  std::lock_guard lock(g_mutex);
  g_prefix.clear();
}

std::string WindowsFolder() { return "C:\\windows"; }
std::string SystemFolder() { return "C:\\windows\\system"; }

// DriveFolder gives no trailing "/" except for "/" itself, so one is added in every other case.
std::string NativeDriveC() {
  const std::string c = DriveFolder('C');
  if (c.empty()) throw PathError("drive C: is not mapped in " + PrefixFolder() + "dosdevices");
  return c == "/" ? c : c + "/";
}

std::string NativeWindowsFolder() { return NativeDriveC() + "windows/"; }
std::string NativeSystemFolder() { return NativeDriveC() + "windows/system/"; }

void MapDrive(char letter, const std::string &nativeFolder) {
  letter = CheckLetter(letter);
  if (nativeFolder.empty() || nativeFolder.find('\0') != std::string::npos)
    throw PathError("not a folder for drive " + std::string(1, static_cast<char>(letter - 32)) + ": \"" +
                    nativeFolder + "\"");
  // A relative symlink target would be resolved from dosdevices/, not from the caller's folder, so
  // a relative folder is made absolute first.
  std::string target = nativeFolder[0] == '/' ? nativeFolder : CurrentFolder() + "/" + nativeFolder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const std::string link = LinkName(PrefixFolder(), letter);
  // Made under a temporary name and renamed over the old link, so the drive
  // is never missing for a program that looks at it meanwhile.
  const std::string temp = link + ".new." + std::to_string(getpid());
  // Clears a temporary left by an earlier process with the same pid, because symlink fails on an
  // existing name.
  unlink(temp.c_str());
  // rename replaces the old link in one step.
  if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
    // Kept before unlink, which may change errno.
    const int err = errno;
    unlink(temp.c_str());
    throw PathError("cannot map drive " + std::string(1, static_cast<char>(letter - 32)) + ": to " + target + ": " +
                    std::strerror(err));
  }
}

void UnmapDrive(char letter) {
  letter = CheckLetter(letter);
  const std::string link = LinkName(PrefixFolder(), letter);
  // The result is ignored, so a letter without a link is no error.
  unlink(link.c_str());
}

namespace {

// The prefix's record of the disc drive: its letter and the folder it was
// given, on one line.
std::string DiscRecord() { return PrefixFolder() + "disc-drive"; }

// Reads only the first line, "<letter> <folder>\n": "e /mnt/cd\n" gives 'e' and "/mnt/cd". It
// needs at least three characters and a space second, and it does not check the letter.
bool ReadDiscRecord(char &letter, std::string &folder) {
  FILE *f = std::fopen(DiscRecord().c_str(), "r");
  if (!f) return false;
  char buf[8192];
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  std::fclose(f);
  if (!ok || std::strlen(buf) < 3 || buf[1] != ' ') return false;
  letter = buf[0];
  folder.assign(buf + 2);
  while (!folder.empty() && folder.back() == '\n') folder.pop_back();
  return true;
}

// Resolves links, "." and ".."; when realpath fails, for example on a missing path, the path is
// returned as given.
std::string Real(const std::string &path) {
  char *r = realpath(path.c_str(), nullptr);
  if (!r) return path;
  std::string s = r;
  free(r);
  return s;
}

// "/a" holds "/a" and "/a/b" but not "/ab"; "/" holds every path.
bool HoldsOrIs(const std::string &outer, const std::string &inner) {
  return outer == inner || outer == "/" ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

}  // namespace

void ReleaseOtherDisc(const std::string &nativeFolder) {
  char letter = 0;
  std::string folder;
  if (!ReadDiscRecord(letter, folder)) return;
  // The record holds DriveFolder's own reading (see MapDiscDrive), so plain string equality tells
  // whether the link still points where the record says.
  const std::string mapped = DriveFolder(letter);
  if (!mapped.empty() && mapped != folder) {
    // The letter was mapped elsewhere since: no longer the disc drive.
    unlink(DiscRecord().c_str());
    return;
  }
  // The disc stays when its folder is or holds the requested one, compared after resolving links
  // on both sides.
  if (!mapped.empty() && HoldsOrIs(Real(mapped), Real(nativeFolder))) return;
  // An empty `mapped` means the link is already gone, so only the record is removed.
  if (!mapped.empty()) UnmapDrive(letter);
  unlink(DiscRecord().c_str());
}

char DiscDrive() {
  char letter = 0;
  std::string folder;
  // A letter mapped elsewhere since is no longer the disc.
  if (!ReadDiscRecord(letter, folder) || DriveFolder(letter) != folder || folder.empty()) return 0;
  return static_cast<char>(letter & ~0x20);
}

// Releases the earlier disc first, so its letter may be chosen again, then takes the first
// unmapped letter from D to Y.
char MapDiscDrive(const std::string &nativeFolder) {
  ReleaseOtherDisc(nativeFolder);
  for (char letter = 'D'; letter <= 'Y'; ++letter) {
    if (!DriveFolder(letter).empty()) continue;
    MapDrive(letter, nativeFolder);
    // Without its record the drive would pass for an ordinary one in later
    // runs: a record that cannot be written takes the drive back.
    std::string line = std::string(1, static_cast<char>(letter | 0x20)) + " " + DriveFolder(letter) + "\n", why;
    if (!fileio::ReplaceFile(DiscRecord(), line, 0644, &why)) {
      UnmapDrive(letter);
      throw PathError("the folder " + nativeFolder + " cannot be reached as a disc drive: " + why);
    }
    return static_cast<char>(letter & ~0x20);
  }
  // Reached only when every letter from D to Y is mapped.
  throw PathError("no free drive letter to reach the folder " + nativeFolder);
}

std::vector<std::string> RemoveLeftPrefixTemporaries() {
  std::vector<std::string> stayed = fileio::RemoveLeftTemporaries(DiscRecord());
  for (const std::string &s : fileio::RemoveEntries(PrefixFolder() + "dosdevices", [](const std::string &name) {
         // "<letter>:.new.<pid>", as MapDrive names it.
         if (name.size() < 3 || name[1] != ':') return false;
         const long owner = fileio::TemporaryOwner(name, name.substr(0, 2) + ".new.");
         // "d:.new.4321" has length 11 = 7 + 4 digits: two for "d:" and five for ".new.", then the
         // pid. Any other length, a zero owner or a running owner keeps the entry.
         return owner != 0 && name.size() == 7 + std::to_string(owner).size() && !fileio::ProcessRuns(owner);
       }))
    stayed.push_back(s);
  return stayed;
}

std::string DriveFolder(char letter) {
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return {};
  const std::string prefix = PrefixFolder();
  const std::string link = LinkName(prefix, letter);
  std::string target(4096, '\0');
  // readlink does not add a NUL; `n` is the length of the target.
  const ssize_t n = readlink(link.c_str(), target.data(), target.size());
  if (n < 0) {
    struct stat st{};
    // A real folder in the drive table stands for itself.
    if (errno == EINVAL && stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return link;
    return {};
  }
  target.resize(static_cast<size_t>(n));
  if (target.empty()) return {};
  // A relative target is resolved from dosdevices/: "../drive_c" gives
  // "<prefix>dosdevices/../drive_c", which Normalize turns into "<prefix>drive_c".
  if (target[0] != '/') target = prefix + "dosdevices/" + target;
  return Normalize(target);
}

std::string EnsureRuntimeFolder() {
  if (const char *set = std::getenv("XDG_RUNTIME_DIR"); set && *set) return set;
  std::string base = "/tmp";
  // TMPDIR is used only when it is absolute; otherwise the folder goes under /tmp.
  if (const char *tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') base = tmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = base + "/kestrel-runtime-" + std::to_string(getuid());
  // Ours only when it is a real folder of this user: a link or another
  // user's folder under the shared name could hand our files to them.
  struct stat st {};
  // mode 0700 can only lose bits to the umask, so a folder made here is this user's alone.
  const bool made = mkdir(folder.c_str(), 0700) == 0;
  bool usable = made;
  // An existing name is accepted only when lstat shows a directory owned by this user, not a link;
  // any group or other bits are then removed with chmod.
  if (!made && errno == EEXIST && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
    usable = (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
  if (!usable) {
    std::string unique = base + "/kestrel-runtime-XXXXXX";
    // mkdtemp fills in the XXXXXX and creates the folder with mode 0700; "" tells the caller that
    // no folder could be made.
    if (!mkdtemp(unique.data())) return "";
    folder = unique;
  }
  // Reached only when the variable was unset or empty, so overwriting it changes nothing else that
  // was set.
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return folder;
}

}  // namespace kestrel
