// TMoviesDone: the training-complete box, shown without a modal loop at the
// end of the course's last clip.
#pragma once

#include "dialogs/PictureDialog.h"

namespace kestrel::player {

class TMoviesDone : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TMoviesDone(QWidget *parent = nullptr);
  TSpeedButton *button1 = nullptr;
  TSpeedButton *Button2 = nullptr;
  // The first challenge (TForm1::ShowChallenge(0)).
  void Button1Click();
  // The practice test, as the Test field opens it.
  void Button2Click();

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TMoviesDone *MoviesDone;

}  // namespace kestrel::player
