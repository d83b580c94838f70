// TSelectSkinForm: a window of the player, created once at start-up and reached
// through the global reference SelectSkinForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TSelectSkinForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectSkinForm(QWidget *parent = nullptr);
};

extern TSelectSkinForm *SelectSkinForm;

}  // namespace kestrel::player
