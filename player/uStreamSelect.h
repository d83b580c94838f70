// TStreamSelect: a window of the player, created once at start-up and reached
// through the global reference StreamSelect.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TStreamSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TStreamSelect(QWidget *parent = nullptr);
};

extern TStreamSelect *StreamSelect;

}  // namespace kestrel::player
