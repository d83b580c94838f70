// TMessagePopup: a window of the player, created once at start-up and reached
// through the global reference MessagePopup.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TMessagePopup : public QDialog {
  Q_OBJECT
 public:
  explicit TMessagePopup(QWidget *parent = nullptr);
};

extern TMessagePopup *MessagePopup;

}  // namespace kestrel::player
