// TChallengeIncorrect: a window of the player, created once at start-up and reached
// through the global reference ChallengeIncorrect.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TChallengeIncorrect : public QDialog {
  Q_OBJECT
 public:
  explicit TChallengeIncorrect(QWidget *parent = nullptr);
};

extern TChallengeIncorrect *ChallengeIncorrect;

}  // namespace kestrel::player
