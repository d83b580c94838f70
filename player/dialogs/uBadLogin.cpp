/*
 * Shows a fixed-size skin dialog with a single OK button, centred on the screen rather than the
 * main window each time it is shown.
 */
#include "dialogs/uBadLogin.h"

#include "controls/VclControls.h"

namespace kestrel::player {

TBadLogin *BadLogin = nullptr;

TBadLogin::TBadLogin(QWidget *parent) : TPictureDialog("BadLogin", 326, 166, parent) {
  GIFImage1->AutoSize = true;
  btnNo = AddButton("btnNo", 151, 104, 154, 40, "OK");
  connect(btnNo, &QAbstractButton::clicked, this, &TBadLogin::btnNoClick);
}

void TBadLogin::showEvent(QShowEvent *event) {
  CentreOnScreen();
  TPictureDialog::showEvent(event);
}

}  // namespace kestrel::player
