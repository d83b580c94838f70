// TInfoForm: a window of the player, created once at start-up and reached
// through the global reference InfoForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInfoForm(QWidget *parent = nullptr);
};

extern TInfoForm *InfoForm;

}  // namespace kestrel::player
