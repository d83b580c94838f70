// TMoviesDone: a window of the player, created once at start-up and reached
// through the global reference MoviesDone.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TMoviesDone : public QDialog {
  Q_OBJECT
 public:
  explicit TMoviesDone(QWidget *parent = nullptr);
};

extern TMoviesDone *MoviesDone;

}  // namespace kestrel::player
