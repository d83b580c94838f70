// TBufferingForm: a window of the player, created once at start-up and reached
// through the global reference BufferingForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TBufferingForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBufferingForm(QWidget *parent = nullptr);
};

extern TBufferingForm *BufferingForm;

}  // namespace kestrel::player
