/*
 * Frameless, always-on-top box with a background picture and two buttons. Both buttons go through
 * btnClick, which records in CoachMe whether the coach-me button was pressed and then accepts. A
 * caller reads CoachMe after the box closes. Each non-spontaneous show centres the box and fits it
 * to its picture.
 */
#include "dialogs/uChallengeIncorrect.h"

#include <QShowEvent>

#include "controls/VclControls.h"
#include "dialogs/PictureDialog.h"
#include "dialogs/uPleaseWait.h"

namespace kestrel::player {

TChallengeIncorrect *ChallengeIncorrect = nullptr;

TChallengeIncorrect::TChallengeIncorrect(QWidget *parent) : QDialog(parent) {
  setObjectName("ChallengeIncorrect");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(325, 165);
  Background = new TGIFImage(this);
  Background->setObjectName("Background");
  Background->AutoSize = true;
  Background->move(0, 0);
  btnTryAgain = new TSpeedButton(this);
  btnTryAgain->setObjectName("btnTryAgain");
  btnTryAgain->setGeometry(18, 106, 132, 35);
  btnTryAgain->setText("Try again");
  btnCoachMe = new TSpeedButton(this);
  btnCoachMe->setObjectName("btnCoachMe");
  btnCoachMe->setGeometry(171, 106, 132, 35);
  btnCoachMe->setText("Coach me");
  // Each lambda passes its own button as Sender, because btnClick tells the buttons apart by
  // pointer.
  connect(btnTryAgain, &QAbstractButton::clicked, this, [this] { btnClick(btnTryAgain); });
  connect(btnCoachMe, &QAbstractButton::clicked, this, [this] { btnClick(btnCoachMe); });
}

void TChallengeIncorrect::FormShow() {
  CentreOnMainWindow(this);
  // With an empty picture the box keeps its 325 by 165 design size. The box is centred before this
  // resize, so the centring uses the old size.
  if (!Background->Empty()) resize(Background->size());
}

void TChallengeIncorrect::btnClick(QObject *Sender) {
  // Any Sender other than btnCoachMe, including null, leaves CoachMe false.
  CoachMe = Sender == btnCoachMe;
  accept();
}

void TChallengeIncorrect::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

}  // namespace kestrel::player
