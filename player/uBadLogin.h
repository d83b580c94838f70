// TBadLogin: a window of the player, created once at start-up and reached
// through the global reference BadLogin.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TBadLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TBadLogin(QWidget *parent = nullptr);
};

extern TBadLogin *BadLogin;

}  // namespace kestrel::player
