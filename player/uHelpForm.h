// TRefForm: a window of the player, created once at start-up and reached
// through the global reference RefForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TRefForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRefForm(QWidget *parent = nullptr);
};

extern TRefForm *RefForm;

}  // namespace kestrel::player
