/*
 * Defines the global BookmarkTest, null until a window is created and assigned.
 */
#include "bookmark.h"

namespace kestrel::player {

TBookmarkTest *BookmarkTest = nullptr;

TBookmarkTest::TBookmarkTest(QWidget *parent) : QDialog(parent) { setObjectName("BookmarkTest"); }

}  // namespace kestrel::player
