// Paths as the programs write them ("C:\Program Files\Kestrel\", "\setup\a.exe",
// "D:rel") mapped to native paths where a file or folder is touched.
//
// A drive letter maps through the prefix's drive table (dosdevices/x:); "\"
// becomes "/"; each component that exists is matched without regard to case,
// and the components that do not exist yet are kept as written. An absolute
// native path ("/srv/kestrel/data/") is taken as it is, apart from the same
// case-insensitive matching.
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

}  // namespace kestrel
