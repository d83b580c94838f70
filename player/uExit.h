// TExitForm: a window of the player, created once at start-up and reached
// through the global reference ExitForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TExitForm : public QDialog {
  Q_OBJECT
 public:
  explicit TExitForm(QWidget *parent = nullptr);
};

extern TExitForm *ExitForm;

}  // namespace kestrel::player
