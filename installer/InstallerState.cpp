#include "InstallerState.h"

#include "DirMacros.h"
#include "RootKeys.h"

namespace kestrel {

TInstallerState::TInstallerState() = default;
TInstallerState::~TInstallerState() = default;

std::string TInstallerState::ExpandDirMacros(const std::string &path) const {
  return kestrel::ExpandDirMacros(path, DirMacroValues{InstallDir, WindowsDir, SystemDir, CurrentDrive});
}

HKEY TInstallerState::RootKeyFromName(const std::string &name) const { return kestrel::RootKeyFromName(name); }

}  // namespace kestrel
