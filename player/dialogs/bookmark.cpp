#include "dialogs/bookmark.h"

#include "controls/VclControls.h"

namespace kestrel::player {

TBookmarkTest *BookmarkTest = nullptr;

TBookmarkTest::TBookmarkTest(QWidget *parent) : TPictureDialog("BookmarkTest", 326, 165, parent) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x63, 0x52, 0x63));  // 40063587
  setPalette(pal);
  setAutoFillBackground(true);
  // The glyphs come from the skin ([Bookmark Screen] btnYes and btnNo); the
  // captions show until a skin is loaded.
  btnYes = new TSpeedButton(this);
  btnYes->setObjectName("btnYes");
  btnYes->setGeometry(55, 109, 87, 37);
  btnYes->setText("Yes");
  btnNo = new TSpeedButton(this);
  btnNo->setObjectName("btnNo");
  btnNo->setGeometry(180, 109, 87, 37);
  btnNo->setText("No");
  connect(btnYes, &QAbstractButton::clicked, this, &TBookmarkTest::btnYesClick);
  connect(btnNo, &QAbstractButton::clicked, this, &TBookmarkTest::btnNoClick);
}

void TBookmarkTest::FormShow() {
  // A showing closed without a button (Esc) answers No, not what an earlier
  // showing was told.
  SaveBookmark = 0;
  CentreOnMainWindow();
}

void TBookmarkTest::showEvent(QShowEvent *event) {
  FormShow();
  TPictureDialog::showEvent(event);
}

void TBookmarkTest::btnYesClick() {
  SaveBookmark = 1;
  accept();
}

void TBookmarkTest::btnNoClick() {
  SaveBookmark = 0;
  accept();
}

}  // namespace kestrel::player
