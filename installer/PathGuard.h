// The one check for every path a script makes the installer write or
// delete: deletes, file groups, shared files, INI files, shortcuts, the
// course tables and the uninstaller's copies.
//
// Refused: an empty path; one from the root of the current drive ("\...")
// or a native one ("/..."); one without a drive (but a bare INI file name,
// which means a file in the Windows folder); a ".." part; a drive the
// prefix does not map.
//
// A path that passes these is then judged where it leads, every link on
// the way followed: it must lie inside the folder of the drive it names,
// with no link on the way leading out of that folder; that drive must not
// be the disc's, nor the path lie in the folder the run installs from (the
// disc is read-only); it must not be one of the prefix's own files (the
// registry files, the drive table, the disc record); and it must not be,
// resolved, the root, a system folder or a folder inside one (/usr, /etc,
// ...), the prefix, a drive's root, the Windows or system folder
// themselves, the user's home, or an ancestor of the prefix or the home.
#pragma once

#include <optional>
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

// `native` with its links followed as far as it exists, without "." and
// ".." and a trailing "/".
std::string Resolved(const std::string &native);

// Whether `a` is `b` or a folder above it (both resolved).
bool IsSameOrAncestor(const std::string &a, const std::string &b);

// The same check for a native path, judged as the path of the drive whose
// folder holds it (DrivePathOf); refused when no drive's folder does.
PathCheck CheckNativePath(const std::string &native, PathUse use);

// The folder the current run installs from (native): nothing inside it is
// written or deleted. CurrentSourceFolder sets it.
void SetSourceFolder(const std::string &native);

// The Windows form ("C:\Program Files\X") of a native path that lies in a
// drive's folder, as written or once its links are followed; the drive
// with the longest folder wins. nullopt when no drive's folder holds it.
std::optional<std::string> DrivePathOf(const std::string &native);

// Why a shortcut file or folder (native) may not be written or removed
// there, empty when it may: it must lie, every link followed, inside the
// user's folder of menu entries ($XDG_DATA_HOME/applications); with
// `menuItself` that folder itself passes too.
std::string MenuPathFault(const std::string &native, bool menuItself = false);

// Whether a native path (resolved) is one of the protected folders above;
// `why` gets the reason.
bool IsProtectedFolder(const std::string &native, std::string *why = nullptr);

// The message for a refused entry: "Refused to <what> <path>: <reason>".
std::string RefusalText(const std::string &what, const std::string &path, const std::string &reason);

}  // namespace kestrel
