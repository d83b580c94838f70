// The user's shell folders, as the current user's registry key
// "\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell folders" names
// them. The programs read them from there; EnsureShellFolders makes the key
// when a prefix lacks it, pointing the Start Menu at the folder of menu
// entries the desktop shows ($XDG_DATA_HOME/applications, by default
// ~/.local/share/applications) and the Desktop at ~/Desktop, both as native
// folders.
#pragma once

#include <string>

namespace kestrel {

inline constexpr const char *kShellFoldersKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell folders";

// The folders the key is made with.
std::string DefaultStartMenuFolder();
std::string DefaultDesktopFolder();

// Makes the key with "Start Menu" and "Desktop" when it is missing; a key
// that exists is left as it is. Throws RegistryError when the registry
// cannot be written.
void EnsureShellFolders();

}  // namespace kestrel
