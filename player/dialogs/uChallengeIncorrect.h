// TChallengeIncorrect: the box shown after a wrong attempt at a challenge:
// try again, or watch the coach-me movie. Created once at start-up and
// reached through the global reference ChallengeIncorrect.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TGIFImage;
class TSpeedButton;

class TChallengeIncorrect : public QDialog {
  Q_OBJECT
 public:
  explicit TChallengeIncorrect(QWidget *parent = nullptr);

  // Centres the box on the main window, then sizes it to its picture.
  void FormShow();
  // CoachMe := (Sender is btnCoachMe); closes the box.
  void btnClick(QObject *Sender);

  bool CoachMe = false;
  TGIFImage *Background = nullptr;
  TSpeedButton *btnTryAgain = nullptr;
  TSpeedButton *btnCoachMe = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TChallengeIncorrect *ChallengeIncorrect;

}  // namespace kestrel::player
