// The player of a benchmark: a scratch prefix whose settings name an empty
// data folder and the demo skin Harbor built beside the programs, and the
// program's windows created over it.
#pragma once

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <string>

#include "DynLib.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "Registry.h"
#include "screens/uLantern.h"

namespace kestrel::player {

// Points the player's settings into `scratch`; gives the data folder.
inline std::string PrepareBenchSettings(const QTemporaryDir &scratch) {
  qputenv("KESTREL_PREFIX", (scratch.path() + "/prefix").toLocal8Bit());
  ResetPrefix();
  const std::string data = scratch.path().toStdString() + "/data";
  std::filesystem::create_directories(data);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(kProgramKey, true);
  reg.WriteString("DatabaseDir", data);
  reg.WriteString("GraphicDir", ProgramFolder() + "../skins");
  reg.WriteString("SkinDir", "Harbor\\");
  reg.WriteString("HelpDir", scratch.path().toStdString());
  return data;
}

// Creates the program's windows; on failure prints what stopped the start.
inline bool StartBenchPlayer(const char *tool, const ScriptedMessages &messages) {
  if (CreateProgramWindows()) return true;
  std::fprintf(stderr, "%s: the player did not start (are the demo skins built?)\n", tool);
  for (const std::string &text : messages.Texts()) std::fprintf(stderr, "  %s\n", text.c_str());
  return false;
}

}  // namespace kestrel::player
