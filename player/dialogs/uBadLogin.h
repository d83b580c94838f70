// TBadLogin: the failed-login box.
#pragma once

#include "dialogs/PictureDialog.h"

namespace kestrel::player {

// The failed-login box is a picture dialog with a single button, btnNo, that dismisses it.
class TBadLogin : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TBadLogin(QWidget *parent = nullptr);
  TSpeedButton *btnNo = nullptr;
  // It calls accept(), so a modal caller gets QDialog::Accepted even though the button is No.
  void btnNoClick() { accept(); }

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TBadLogin *BadLogin;

}  // namespace kestrel::player
