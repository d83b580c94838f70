// Controls the main window's test and result screens are built of.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

#include "controls/VclControls.h"

namespace kestrel::player {

// A font of the family the window was drawn with, or the nearest one here.
inline QFont PixelFont(const char *family, int pixels) {
  QFont f;
  f.setFamilies({family, "Liberation Sans", "Arial"});
  f.setPixelSize(pixels);
  return f;
}

// A flat button, hidden until its screen shows; its caption shows in white
// until the skin gives the button its glyph.
inline TSpeedButton *MakeButton(QWidget *parent, const char *name, const char *caption, int left, int top,
                                int width, int height, const char *hint = nullptr) {
  auto *b = new TSpeedButton(parent);
  b->setObjectName(name);
  b->setText(caption);
  b->setGeometry(left, top, width, height);
  QPalette palette = b->palette();
  palette.setColor(QPalette::ButtonText, Qt::white);
  b->setPalette(palette);
  if (hint) b->setToolTip(hint);
  b->hide();
  return b;
}

}  // namespace kestrel::player
