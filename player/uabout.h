// TAboutForm: a window of the player, created once at start-up and reached
// through the global reference AboutForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget *parent = nullptr);
};

extern TAboutForm *AboutForm;

}  // namespace kestrel::player
