// TMessagePopup: the player's general modal message window. A caller sets
// Label1's caption and shows it modally; btnNo closes it.
#pragma once

#include "dialogs/PictureDialog.h"

class QLabel;

namespace kestrel::player {

class TMessagePopup : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TMessagePopup(QWidget *parent = nullptr);
  QLabel *Label1 = nullptr;
  TSpeedButton *btnNo = nullptr;
  // Sets the caption and shows the window modally.
  void ShowText(const std::string &text);

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TMessagePopup *MessagePopup;

}  // namespace kestrel::player
