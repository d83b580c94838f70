// TDirectory: a window of the player, created once at start-up and reached
// through the global reference Directory.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TDirectory : public QWidget {
  Q_OBJECT
 public:
  explicit TDirectory(QWidget *parent = nullptr);
};

extern TDirectory *Directory;

}  // namespace kestrel::player
