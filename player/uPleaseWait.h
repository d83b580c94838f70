// TPleaseWait: a window of the player, created once at start-up and reached
// through the global reference PleaseWait.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TPleaseWait : public QDialog {
  Q_OBJECT
 public:
  explicit TPleaseWait(QWidget *parent = nullptr);
};

extern TPleaseWait *PleaseWait;

}  // namespace kestrel::player
