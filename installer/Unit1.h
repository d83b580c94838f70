// TForm1, the installer's main window: the state every run of the installer
// shares (the open script, the macro folders, the product's names), its
// controls, the folder picker and the version reader.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

#include "IniFile.h"
#include "Registry.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrel {

class TBrowseFolder;
class TVersionInfoResource;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // A script path with its first folder macro (<InstallDir>, <WindowsDir>,
  // <SystemDir>, <CurrentDrive>) replaced by the field of this run.
  std::string ExpandDirMacros(const std::string &path) const;
  // The registry root a script names; a name that is none of the seven
  // predefined roots gives a root under which every key operation fails.
  HKEY RootKeyFromName(const std::string &name) const;

  // "Change Directory": a confirmed folder replaces the install folder's
  // text; a cancelled picker leaves it alone.
  void Button2Click();

  // State of the runs.
  bool Agreed = true;     // the agreement was accepted, or none was asked
  bool Finished = false;  // the job was done inside the start-up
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

  // Controls.
  QLabel *Label1 = nullptr;        // the welcome line's shadow
  QLabel *Label2 = nullptr;        // the welcome line
  QLabel *VersionLabel = nullptr;  // hidden: file versions read by VerInfo
  QLabel *Panel1 = nullptr;        // install panel; its caption is the progress line
  QLabel *Label3 = nullptr;
  QLineEdit *Edit1 = nullptr;      // the install folder
  QPushButton *Button2 = nullptr;  // "Change Directory"
  QPushButton *Button1 = nullptr;  // "Install"
  TBrowseFolder *BrowseFolder1 = nullptr;
  TVersionInfoResource *VerInfo = nullptr;
};

}  // namespace kestrel
