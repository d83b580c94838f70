// The state every run of the installer shares, kept by its main window
// (TForm1 derives from it): the open script, the product's names, the
// values of the folder macros, the user's shell folders, the player's data
// folder and the table objects of the course pre-install.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IniFile.h"
#include "Registry.h"
#include "uTCourses.h"
#include "uTTesting.h"

namespace kestrel {

struct TInstallerState {
  TInstallerState();
  virtual ~TInstallerState();

  // A script path with its first folder macro (<InstallDir>, <WindowsDir>,
  // <SystemDir>, <CurrentDrive>) replaced by the field of this run.
  std::string ExpandDirMacros(const std::string &path) const;
  // The registry root a script names; a name that is none of the seven
  // predefined roots gives a root under which every key operation fails.
  HKEY RootKeyFromName(const std::string &name) const;
  // The same for a root the runs open a key under: a name that is none of
  // the seven ends the run with a ScriptError naming it.
  HKEY ScriptRoot(const std::string &name) const;

  bool Agreed = true;     // the agreement was accepted, or none was asked
  bool Finished = false;  // the job was done inside the start-up
  // Why the job ended before it was done (the message shown), empty while
  // it goes on or when it was done.
  std::string Stopped;
  std::unique_ptr<TIniFile> Script;  // the open install.ini
  std::string SourceDir;             // the start folder, without a trailing "\"
  std::string Version;
  std::string ProgramName;
  std::string SetupName;
  std::string UninstallIniName;
  // The values of the four folder macros; each run sets them.
  std::string InstallDir;
  std::string WindowsDir;
  std::string SystemDir;
  std::string CurrentDrive;  // one letter, no colon
  std::string StartMenuDir;
  std::string DesktopDir;
  std::string DbDir;  // the player's data folder, ending in "\"
  // The folders (DbDir + the course's folder) of the courses the last
  // pre-install added.
  std::vector<std::string> AddedCourseFolders;

  // The course pre-install's table objects, alive only while it runs.
  std::unique_ptr<db::TCourses> DiscCourses;
  std::unique_ptr<db::TCourses> InstalledCourses;
  std::unique_ptr<db::TTesting> DiscTesting;
  std::unique_ptr<db::TTesting> InstalledTesting;
};

}  // namespace kestrel
