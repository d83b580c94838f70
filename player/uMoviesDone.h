// TMoviesDone: the training-complete box, shown without a modal loop at the
// end of the course's last clip.
#pragma once

#include <cstdint>
#include <functional>

#include "PictureDialog.h"

namespace kestrel::player {

class TMoviesDone : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TMoviesDone(QWidget *parent = nullptr);
  TSpeedButton *button1 = nullptr;
  TSpeedButton *Button2 = nullptr;
  void Button1Click();
  void Button2Click();

  // Shows challenge `Index` of the movie page (TForm1::ShowChallenge); the
  // challenge screen sets it up when it makes its controls.
  std::function<void(int32_t Index)> ShowChallenge;

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TMoviesDone *MoviesDone;

}  // namespace kestrel::player
