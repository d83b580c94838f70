// Paths as the programs write them ("C:\Program Files\Kestrel\", "\setup\a.exe",
// "D:rel") mapped to native paths where a file or folder is touched.
//
// A drive letter maps through the prefix's drive table (dosdevices/x:); "\"
// becomes "/"; each component that exists is matched without regard to case,
// and the components that do not exist yet are kept as written. An absolute
// native path ("/srv/kestrel/data/") is taken as it is, apart from the same
// case-insensitive matching. Where several names match, the one with the
// exact case wins, else the first in name order.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kestrel {

class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The native path for `path`; throws PathError for a malformed path (":\x",
// a UNC name, an unmapped drive), with a message that names the path.
std::string NativePath(const std::string &path);

// The same without an exception: nullopt and, when given, `error` set.
std::optional<std::string> TryNativePath(const std::string &path, std::string *error = nullptr);

// The drive a path starting with a single "\" ("\setup\a.exe") is on; 'C'
// unless set. A relative path without a drive ("setup\a.exe") is relative to
// the process's current folder. SetCurrentDrive throws PathError for a
// letter that is not A-Z.
char CurrentDrive();
void SetCurrentDrive(char letter);

// The Windows form on drive C: of a native path that lies below drive_c
// ("/home/u/.local/share/kestrel/drive_c/Program Files/X/" gives
// "C:\Program Files\X\"); nullopt for a path outside drive C:.
std::optional<std::string> WindowsPathOf(const std::string &nativePath);

}  // namespace kestrel
