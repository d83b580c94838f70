// The folder macros of install.ini paths: <InstallDir>, <WindowsDir>,
// <SystemDir> and <CurrentDrive>.
#pragma once

#include <string>

namespace kestrel {

// What the macros stand for in the current run. The Windows and system
// folders carry no trailing "\" (but for a drive root); the drive is one
// letter without a colon.
struct DirMacroValues {
  std::string installDir;
  std::string windowsDir;
  std::string systemDir;
  std::string currentDrive;
};

// Expands the first macro of `path` (names match without regard to case).
// A second macro stays as text; an unknown one is dropped with everything
// before it; a "<" without a ">" leaves the path unchanged; a first ">"
// before the first "<" leaves the text after that ">".
std::string ExpandDirMacros(const std::string &path, const DirMacroValues &values);

}  // namespace kestrel
