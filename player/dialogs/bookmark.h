// TBookmarkTest: asks whether an unfinished test is kept for later;
// SaveBookmark holds the answer (1 keep, 0 not).
#pragma once

#include <cstdint>

#include "dialogs/PictureDialog.h"

namespace kestrel::player {

class TBookmarkTest : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TBookmarkTest(QWidget *parent = nullptr);
  TSpeedButton *btnYes = nullptr;
  TSpeedButton *btnNo = nullptr;
  uint8_t SaveBookmark = 0;
  void FormShow();
  void btnYesClick();
  void btnNoClick();

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TBookmarkTest *BookmarkTest;

}  // namespace kestrel::player
