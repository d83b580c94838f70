// TAboutSkin: a window of the player, created once at start-up and reached
// through the global reference AboutSkin.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TAboutSkin : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutSkin(QWidget *parent = nullptr);
};

extern TAboutSkin *AboutSkin;

}  // namespace kestrel::player
