// TExibitForm: a question's exhibit picture; a click on it closes the window.
#pragma once

#include "dialogs/PictureDialog.h"

namespace kestrel::player {

class TExibitForm : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TExibitForm(QWidget *parent = nullptr);
  void FormShow();
  void GIFImage1Click() { close(); }

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TExibitForm *ExibitForm;

}  // namespace kestrel::player
