// TExibitForm: a window of the player, created once at start-up and reached
// through the global reference ExibitForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TExibitForm : public QDialog {
  Q_OBJECT
 public:
  explicit TExibitForm(QWidget *parent = nullptr);
};

extern TExibitForm *ExibitForm;

}  // namespace kestrel::player
