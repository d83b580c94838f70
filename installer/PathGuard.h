// The one check for every path a script makes the installer write or
// delete: deletes, file groups, shared files, INI files and shortcuts.
//
// Refused: an empty path; one from the root of the current drive ("\...")
// or a native one ("/..."); one without a drive (but a bare INI file name,
// which means a file in the Windows folder); a ".." part; a drive the
// prefix does not map; and a path that is, after following links, the
// root, a system folder or a folder inside one (/usr, /etc, ...), the
// prefix, a drive's root, the Windows or system folder themselves, the
// user's home, or an ancestor of the prefix or the home.
#pragma once

#include <string>

namespace kestrel {

enum class PathUse {
  Write,    // a file or folder the run creates or replaces
  Delete,   // a file or folder the run removes
  IniFile,  // an INI file to write; a bare name is allowed
};

struct PathCheck {
  bool allowed = false;
  std::string native;  // the native path when allowed
  std::string reason;  // why not, for the message
};

PathCheck CheckScriptPath(const std::string &path, PathUse use);

// Whether a native path (resolved) is one of the protected folders above;
// `why` gets the reason.
bool IsProtectedFolder(const std::string &native, std::string *why = nullptr);

// The message for a refused entry: "Refused to <what> <path>: <reason>".
std::string RefusalText(const std::string &what, const std::string &path, const std::string &reason);

}  // namespace kestrel
