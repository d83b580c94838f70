/*
 * Fills in the shared state's helpers: folder macros expand against this run's four folder fields,
 * and root names map through the shared table; only ScriptRoot turns an unknown name into a
 * ScriptError.
 */
#include "InstallerState.h"

#include "DirMacros.h"
#include "InstallScript.h"
#include "RootKeys.h"

namespace kestrel {

TInstallerState::TInstallerState() = default;
TInstallerState::~TInstallerState() = default;

std::string TInstallerState::ExpandDirMacros(const std::string &path) const {
  return kestrel::ExpandDirMacros(path, DirMacroValues{InstallDir, WindowsDir, SystemDir, CurrentDrive});
}

HKEY TInstallerState::RootKeyFromName(const std::string &name) const { return kestrel::RootKeyFromName(name); }

HKEY TInstallerState::ScriptRoot(const std::string &name) const {
  const HKEY root = RootKeyFromName(name);
  // kUnknownRootKey is what the table gives for a name outside the seven.
  if (root == kUnknownRootKey)
    throw ScriptError("The install script names the registry root \"" + name +
                      "\", which is none of the seven root keys (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, ...).");
  return root;
}

}  // namespace kestrel
