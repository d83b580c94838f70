// The common pattern of the player's small dialogs: a borderless window that
// stays on top, covered by a skin picture (GIFImage1), with flat buttons laid
// over it, and the two ways of placing it.
#pragma once

#include <QDialog>

#include <string>

namespace kestrel::player {

class TGIFImage;
class TSpeedButton;

class TPictureDialog : public QDialog {
  Q_OBJECT
 public:
  // `clientWidth` x `clientHeight` is the window's design size.
  TPictureDialog(const char *objectName, int clientWidth, int clientHeight, QWidget *parent = nullptr);

  TGIFImage *GIFImage1 = nullptr;

  // A flat speed button at its design bounds with a glyph kept with the
  // window (a glass face with `label`).
  TSpeedButton *AddButton(const char *objectName, int left, int top, int width, int height, const char *label);

  // Left := main window's Left + (its Width - own Width) div 2, Top likewise.
  void CentreOnMainWindow();
  void CentreOnScreen();
};

}  // namespace kestrel::player
