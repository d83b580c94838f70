// TSteps: a window of the player, created once at start-up and reached
// through the global reference Steps.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TSteps : public QWidget {
  Q_OBJECT
 public:
  explicit TSteps(QWidget *parent = nullptr);
};

extern TSteps *Steps;

}  // namespace kestrel::player
