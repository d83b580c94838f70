// TGlossaryScreen: a window of the player, created once at start-up and reached
// through the global reference GlossaryScreen.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TGlossaryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TGlossaryScreen(QWidget *parent = nullptr);
};

extern TGlossaryScreen *GlossaryScreen;

}  // namespace kestrel::player
