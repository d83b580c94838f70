// TDebugWindow: a window of the player, created once at start-up and reached
// through the global reference DebugWindow.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TDebugWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TDebugWindow(QWidget *parent = nullptr);
};

extern TDebugWindow *DebugWindow;

}  // namespace kestrel::player
