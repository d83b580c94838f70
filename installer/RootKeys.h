// Registry root keys named in install.ini.
#pragma once

#include <string>

#include "Registry.h"

namespace kestrel {

// The root for a name that is none of the seven predefined ones. It names no
// registry file, so opening, creating or deleting a key under it fails with a
// RegistryError instead of touching a real root.
inline constexpr HKEY kUnknownRootKey = 0;

// The predefined root whose name ("HKEY_LOCAL_MACHINE", ...) matches `name`
// without regard to case; kUnknownRootKey for any other name.
HKEY RootKeyFromName(const std::string &name);

}  // namespace kestrel
