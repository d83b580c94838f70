/*
 * Builds the default Start Menu and Desktop folders from the user's home and data folder, and
 * writes them to the shell-folders registry key only when that key is missing.
 */
#include "ShellFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Registry.h"

namespace kestrel {
namespace {

std::string Home() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::string DefaultStartMenuFolder() {
  const char *data = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME counts only when absolute, so HOME=/home/a with it unset gives
  // /home/a/.local/share/applications.
  const std::string base = data && *data == '/' ? std::string(data) : Home() + "/.local/share";
  return base + "/applications";
}

std::string DefaultDesktopFolder() { return Home() + "/Desktop"; }

void EnsureShellFolders() {
  TRegistry reg(HKEY_CURRENT_USER);
  if (reg.KeyExists(kShellFoldersKey)) return;
  reg.OpenKey(kShellFoldersKey, true);
  reg.WriteString("Start Menu", DefaultStartMenuFolder());
  reg.WriteString("Desktop", DefaultDesktopFolder());
  reg.CloseKey();
}

}  // namespace kestrel
