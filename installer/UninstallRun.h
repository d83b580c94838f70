// The uninstall run, started as the uninstaller with "-u" and the name of
// the script's copy in the Windows folder.
#pragma once

#include <string>

#include "InstallerState.h"
#include "RunHost.h"

namespace kestrel {

void RunUninstall(TInstallerState &state, RunHost &host, const std::string &scriptName);

}  // namespace kestrel
