// TExitForm: the exit confirmation; Confirmed tells the caller the answer.
#pragma once

#include "dialogs/PictureDialog.h"

namespace kestrel::player {

class TExitForm : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TExitForm(QWidget *parent = nullptr);
  TSpeedButton *btnYes = nullptr;
  TSpeedButton *btnNo = nullptr;
  bool Confirmed = false;
  void btnYesClick();
  void btnNoClick();

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TExitForm *ExitForm;

}  // namespace kestrel::player
