#include "Paths.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CaseFold.h"
#include "Prefix.h"

namespace kestrel {
namespace {

std::atomic<char> g_currentDrive{'C'};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The path as it can be shown in a message: NUL bytes written as "\0".
std::string Printable(const std::string &path) {
  std::string out;
  for (char c : path) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

[[noreturn]] void Fail(const std::string &path, const std::string &why) {
  throw PathError("invalid path \"" + Printable(path) + "\": " + why);
}

std::vector<std::string> SplitComponents(const std::string &text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

bool Exists(const std::string &path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` that matches `name` without regard to case: the exact
// spelling when it exists, else the first match in name order; empty when
// none matches.
std::string MatchEntry(const std::string &folder, const std::string &name) {
  const std::string probe = folder.empty() ? name : folder + "/" + name;
  if (Exists(probe)) return name;
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (const dirent *entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (SameTextAscii(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  closedir(dir);
  return best;
}

// Joins `base` (a native folder; empty for the current folder) and the
// components, each matched against what exists.
std::string Resolve(std::string base, const std::vector<std::string> &parts, bool trailingSeparator) {
  auto append = [](std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += name;
  };
  // The usual case, a path that exists as spelled: every part matches itself.
  std::string folder = base;
  for (const std::string &part : parts) append(folder, part);
  if (parts.empty() || !Exists(folder)) {
    folder = base;  // what exists so far ("" = current folder)
    bool existing = true;
    for (const std::string &part : parts) {
      std::string name = part;
      if (existing && part != "." && part != "..") {
        const std::string match = MatchEntry(folder, part);
        if (match.empty())
          existing = false;
        else
          name = match;
      }
      append(folder, name);
    }
  }
  if (trailingSeparator && !folder.empty() && folder.back() != '/') folder += '/';
  if (folder.empty()) folder = trailingSeparator ? "./" : ".";
  return folder;
}

std::string Convert(const std::string &path) {
  if (path.empty()) throw PathError("invalid path \"\": the path is empty");
  if (path.find('\0') != std::string::npos) Fail(path, "it contains a NUL character");
  const bool trailing = IsSeparator(path.back());

  if (path[0] == '/') return Resolve("/", SplitComponents(path), trailing);

  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    Fail(path, "network (UNC) paths are not supported");

  char drive = 0;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    if (!IsLetter(path[0])) Fail(path, "\"" + path.substr(0, 2) + "\" is not a drive");
    drive = path[0];
    rest = path.substr(2);
  } else if (IsSeparator(path[0])) {
    drive = CurrentDrive();
  }
  if (rest.find(':') != std::string::npos) Fail(path, "\":\" may only follow a drive letter");

  std::vector<std::string> parts = SplitComponents(rest);
  if (!drive) return Resolve("", parts, trailing);  // relative to the current folder

  const std::string root = DriveFolder(drive);
  if (root.empty()) Fail(path, std::string("drive ") + static_cast<char>(drive & ~0x20) + ": is not mapped");
  // A path on a drive never climbs above the drive's root.
  std::vector<std::string> kept;
  for (std::string &part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  return Resolve(root, kept, trailing || kept.empty());
}

}  // namespace

std::string NativePath(const std::string &path) { return Convert(path); }

std::optional<std::string> TryNativePath(const std::string &path, std::string *error) {
  try {
    return Convert(path);
  } catch (const PathError &e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

char CurrentDrive() { return g_currentDrive.load(); }

void SetCurrentDrive(char letter) {
  if (!IsLetter(letter)) throw PathError(std::string("not a drive letter: '") + letter + "'");
  g_currentDrive.store(static_cast<char>(letter & ~0x20));
}

std::optional<std::string> WindowsPathOf(const std::string &nativePath) {
  std::string driveC = DriveFolder('C');
  if (driveC.empty() || nativePath.empty() || nativePath[0] != '/') return std::nullopt;
  auto below = [](const std::string &path, const std::string &root) -> std::optional<std::string> {
    if (path.compare(0, root.size(), root) != 0) return std::nullopt;
    if (path.size() > root.size() && path[root.size()] != '/' && root != "/") return std::nullopt;
    std::string rest = path.substr(root == "/" ? 0 : root.size());
    std::string out = "C:";
    bool lastSep = false;
    for (char c : rest) {
      if (c == '/') {
        if (!lastSep) out += '\\';
        lastSep = true;
      } else {
        out += c;
        lastSep = false;
      }
    }
    if (out == "C:") out += '\\';
    return out;
  };
  if (auto direct = below(nativePath, driveC)) return direct;
  // The same folders reached through links (a prefix below /tmp, a path
  // from a file dialog that resolved them).
  char *realRoot = realpath(driveC.c_str(), nullptr);
  if (!realRoot) return std::nullopt;
  const std::string root = realRoot;
  free(realRoot);
  std::string path = nativePath;
  std::string tail;
  const bool trailing = path.size() > 1 && path.back() == '/';
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The part of the path that exists is resolved; the rest is kept as written.
  while (true) {
    if (char *real = realpath(path.c_str(), nullptr)) {
      std::string full = real;
      free(real);
      auto result = below(full + tail + (trailing ? "/" : ""), root);
      return result;
    }
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos || cut == 0) return std::nullopt;
    tail = path.substr(cut) + tail;
    path.erase(cut);
  }
}

}  // namespace kestrel
