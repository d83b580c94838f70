/*
 * Replaces the first bracketed macro of an install path with its value from DirMacroValues,
 * comparing the whole bracketed text, brackets included, against four names.
 */
#include "DirMacros.h"

#include "CaseFold.h"

namespace kestrel {

std::string ExpandDirMacros(const std::string &path, const DirMacroValues &values) {
  const size_t open = path.find('<');
  if (open == std::string::npos) return path;
  const size_t close = path.find('>');
  const std::string prefix = path.substr(0, open);
  // Without a ">" the rest is the whole path and there is no macro.
  const std::string rest = close == std::string::npos ? path : path.substr(close + 1);
  const std::string macro =
      close != std::string::npos && close > open ? path.substr(open, close - open + 1) : std::string();

  const struct {
    const char *name;
    const std::string &value;
  } macros[] = {
      {"<InstallDir>", values.installDir},
      {"<WindowsDir>", values.windowsDir},
      {"<SystemDir>", values.systemDir},
      {"<CurrentDrive>", values.currentDrive},
  };
  // Example: "<installdir>\bin" has "<" at 0 and ">" at 11, matches "<InstallDir>" without regard
  // to case, and gives installDir followed by "\bin".
  for (const auto &m : macros)
    if (SameTextAscii(macro, m.name)) return prefix + m.value + rest;
  // With no match, the prefix and the macro are dropped.
  return rest;
}

}  // namespace kestrel
