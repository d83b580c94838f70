// TChallenges: a window of the player, created once at start-up and reached
// through the global reference Challenges.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TChallenges : public QWidget {
  Q_OBJECT
 public:
  explicit TChallenges(QWidget *parent = nullptr);
};

extern TChallenges *Challenges;

}  // namespace kestrel::player
