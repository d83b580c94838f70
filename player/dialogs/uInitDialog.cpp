/*
 * Start-up splash window. FormCreate reads GraphicDir and SkinDir from the program's registry key,
 * then takes the background name from the skin's scheme.ini, with init.gif as the default. It
 * loads that picture and resizes the window to it. The constructor centres the window on the
 * screen afterwards.
 */
#include "dialogs/uInitDialog.h"

#include "IniFile.h"
#include "Messages.h"
#include "Registry.h"
#include "controls/VclControls.h"
#include "dialogs/PictureDialog.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TInitDialog::TInitDialog(QWidget *parent) : QDialog(parent) {
  setObjectName("InitDialog");
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(306, 209);
  Background = new TGIFImage(this);
  Background->setObjectName("Background");
  Background->setGeometry(0, 0, 300, 200);
  Background->AutoSize = true;
  FormCreate();
  // Centred after FormCreate, so the centring uses the picture's size.
  CentreOnScreen(this);
}

void TInitDialog::FormCreate() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!OpenProgramKey(reg)) {
    ShowMessage("Registry entry not found for the home directory");
    return;
  }
  // A backslash is added only after GraphicDir; SkinDir is appended as read.
  std::string graphicDir = reg.ReadString("GraphicDir") + "\\";
  std::string skinDir = reg.ReadString("SkinDir");
  reg.CloseKey();
  std::string folder = graphicDir + skinDir;
  std::string name;
  try {
    name = TIniFile(folder + "scheme.ini").ReadString("Init Screen", "background", "init.gif");
  } catch (const std::exception &) {
    name = "init.gif";
  }
  Background->SetFileName(folder + name);
  // An empty picture keeps the 306 by 209 design size.
  if (!Background->Empty()) resize(Background->size());
}

}  // namespace kestrel::player
