// The common pattern of the player's small dialogs: a borderless window that
// stays on top, covered by a skin picture (GIFImage1), with flat buttons laid
// over it; and the two ways the player's windows are placed.
#pragma once

#include <QDialog>

#include <string>

namespace kestrel::player {

class TGIFImage;
class TSpeedButton;

// Centred on the screen (its area less the desktop's panels).
void CentreOnScreen(QWidget *window);
// Centred on the main window: Left := main window's Left + (its Width - own
// Width) div 2, Top likewise; on the screen while there is no main window.
void CentreOnMainWindow(QWidget *window);

class TPictureDialog : public QDialog {
  Q_OBJECT
 public:
  // `clientWidth` x `clientHeight` is the window's design size.
  TPictureDialog(const char *objectName, int clientWidth, int clientHeight, QWidget *parent = nullptr);

  TGIFImage *GIFImage1 = nullptr;

  // A flat speed button at its design bounds with a glyph kept with the
  // window (a glass face with `label`).
  TSpeedButton *AddButton(const char *objectName, int left, int top, int width, int height, const char *label);

  void CentreOnMainWindow() { player::CentreOnMainWindow(this); }
  void CentreOnScreen() { player::CentreOnScreen(this); }
};

}  // namespace kestrel::player
