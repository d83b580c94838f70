// TInfoForm: flashes a feedback picture for 2000 ms or until it is clicked.
#pragma once

#include <string>

#include "dialogs/PictureDialog.h"

class QTimer;

namespace kestrel::player {

class TInfoForm : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TInfoForm(QWidget *parent = nullptr);
  QTimer *Timer1 = nullptr;
  // Shows the picture held in `Stream` (a whole GIF file) modally; returns
  // when the picture goes away.
  void ShowImage(const std::string &Stream);
  void GIFImage1Click();
  void FormCreate();

 private:
  unsigned showing_ = 0;  // which showing the running timer belongs to
};
extern TInfoForm *InfoForm;

}  // namespace kestrel::player
