/*
 * Yes/No exit confirmation. Each show clears Confirmed and centres the window. Only Yes sets
 * Confirmed to true, and Yes accepts the dialog while No rejects it.
 */
#include "dialogs/uExit.h"

#include "controls/VclControls.h"

namespace kestrel::player {

TExitForm *ExitForm = nullptr;

TExitForm::TExitForm(QWidget *parent) : TPictureDialog("ExitForm", 326, 165, parent) {
  setWindowTitle("Exit?");
  btnYes = AddButton("btnYes", 53, 107, 87, 37, "Yes");
  btnNo = AddButton("btnNo", 177, 107, 87, 37, "No");
  connect(btnYes, &QAbstractButton::clicked, this, &TExitForm::btnYesClick);
  connect(btnNo, &QAbstractButton::clicked, this, &TExitForm::btnNoClick);
}

void TExitForm::showEvent(QShowEvent *event) {
  // Closed any other way (Esc) it means No, whatever an earlier showing said.
  Confirmed = false;
  CentreOnScreen();
  TPictureDialog::showEvent(event);
}

void TExitForm::btnYesClick() {
  Confirmed = true;
  // Confirmed is set before accept(), so a modal caller sees it as soon as exec returns.
  accept();
}

void TExitForm::btnNoClick() {
  Confirmed = false;
  reject();
}

}  // namespace kestrel::player
