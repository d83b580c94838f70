/*
 * Makes the challenge screen's controls: the testing control, parked at a one-pixel rectangle,
 * whose correct and incorrect callbacks answer a simulation question on the test screen, and a
 * hidden Steps button. Most challenge handlers here are empty; entering only records the screen
 * number.
 */
#include "uLantern.h"

#include "VclControls.h"
#include "bmtest_TLB.h"

namespace kestrel::player {

void TForm1::CreateChallengeControls() {
  BmTesting1 = new TBmTesting(this);
  BmTesting1->setObjectName("BmTesting1");
  BmTesting1->setGeometry(1, 1, 1, 1);
  BmTesting1->OnCorrect = [this](QObject *sender) { BmTesting1Correct(sender); };
  BmTesting1->OnIncorrect = [this](QObject *sender, int32_t frame) { BmTesting1Incorrect(sender, frame); };
  btnSteps = new TSpeedButton(this);
  btnSteps->setObjectName("btnSteps");
  btnSteps->setGeometry(256, 423, 51, 51);
  btnSteps->setVisible(false);
  connect(btnSteps, &QAbstractButton::clicked, this, [this] { btnStepsClick(btnSteps); });
}

void TForm1::EnterChallenge() { Screen = scChallenge; }
void TForm1::LeaveChallenge() {}

void TForm1::BuildChallengeList() {}
void TForm1::ShowChallenge(int32_t) {}
void TForm1::BmTesting1Correct(QObject *) {
  if (Screen == scTestQuestion) TestSimulationAnswered(true);
}
// The frame number is dropped; outside the test-question screen neither callback does anything.
void TForm1::BmTesting1Incorrect(QObject *, int32_t) {
  if (Screen == scTestQuestion) TestSimulationAnswered(false);
}
void TForm1::CoachMovieEnded() {}
void TForm1::btnStepsClick(QObject *) {}
void TForm1::ChallengeArrow(int32_t) {}

}  // namespace kestrel::player
