// The prefix: the one folder both programs share for the registry files, the
// drive table and drive C:.
//
//   $KESTREL_PREFIX (default ~/.local/share/kestrel)/
//     HKEY_LOCAL_MACHINE.reg, HKEY_CURRENT_USER.reg, ...   registry files
//     dosdevices/c: -> ../drive_c                          drive table
//     drive_c/windows/system/                              Windows folders
//
// The prefix is created on first use. Its location is read from the
// environment once; ResetPrefix makes the next use read it again, so a test
// can give each case a prefix of its own.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

// The native prefix folder, ending in "/". Throws PathError when it cannot
// be created.
std::string PrefixFolder();

// The prefix used when $KESTREL_PREFIX is not set (~/.local/share/kestrel/).
std::string DefaultPrefixFolder();

// Forgets the prefix in use; the next call reads $KESTREL_PREFIX again.
void ResetPrefix();

// The Windows folder and the system folder in Windows form, without a
// trailing "\": "C:\windows" and "C:\windows\system".
std::string WindowsFolder();
std::string SystemFolder();

// The same folders as native paths, ending in "/".
std::string NativeWindowsFolder();
std::string NativeSystemFolder();

// The native folder drive C: stands for (<prefix>/drive_c/).
std::string NativeDriveC();

// Maps a drive letter ('D' or 'd') to a native folder, replacing any mapping
// it had (a link dosdevices/d: -> folder). Throws PathError for a letter
// that is not A-Z or when the link cannot be made.
void MapDrive(char letter, const std::string &nativeFolder);

// Removes a drive letter's mapping; nothing happens when it has none.
void UnmapDrive(char letter);

// The drive of a folder used as a course disc: the first free letter from
// D: is mapped to it and remembered in the prefix as the disc drive. Only
// one folder is a disc at a time, as in a drive's tray: the drive given to
// another folder before is taken back first (unless it has been mapped
// elsewhere since), so a run never reaches an earlier disc's folder.
// Returns the letter; throws PathError when no letter is free.
char MapDiscDrive(const std::string &nativeFolder);

// The letter of the disc drive as the prefix records it (upper case), or 0
// when no folder is the disc.
char DiscDrive();

// Takes back the disc drive when it is not `nativeFolder`'s (resolved) or a
// folder holding it; a run started from any other folder calls it first.
void ReleaseOtherDisc(const std::string &nativeFolder);

// Removes what a program ended while changing the drive table left in the
// prefix: a drive link's temporary (dosdevices/d:.new.<pid>) and the disc
// record's (disc-drive.tmp.<pid>.<n>), each only when its process is gone.
// Returns each one that stayed, with why.
std::vector<std::string> RemoveLeftPrefixTemporaries();

// The native folder a drive letter maps to (without a trailing "/"), or an
// empty string when the letter is not mapped.
std::string DriveFolder(char letter);

// Gives the program a runtime folder of its own when XDG_RUNTIME_DIR is not
// set (a session without a login manager: su, a bare X server, a script):
// <temporary folder>/kestrel-runtime-<uid>, this user's only (mode 0700),
// named in XDG_RUNTIME_DIR for the rest of the run, so the class library
// finds one and says nothing. A name there that is not such a folder (a
// link, another user's) is left alone and a fresh folder made instead. Call
// before the application object is made. Returns the folder ("" when it
// could not be made).
std::string EnsureRuntimeFolder();

}  // namespace kestrel
