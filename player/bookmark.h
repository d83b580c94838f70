// TBookmarkTest: a window of the player, created once at start-up and reached
// through the global reference BookmarkTest.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TBookmarkTest : public QDialog {
  Q_OBJECT
 public:
  explicit TBookmarkTest(QWidget *parent = nullptr);
};

extern TBookmarkTest *BookmarkTest;

}  // namespace kestrel::player
