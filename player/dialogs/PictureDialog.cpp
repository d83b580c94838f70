/*
 * Builds the frameless skin dialogs and places windows. Each dialog is a fixed-size window filled
 * by one picture, with glass-faced buttons added over it. The free functions centre any window on
 * the primary screen's free area or on the main window.
 */
#include "dialogs/PictureDialog.h"

#include <QGuiApplication>
#include <QScreen>

#include "controls/Artwork.h"
#include "controls/VclControls.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TPictureDialog::TPictureDialog(const char *objectName, int clientWidth, int clientHeight, QWidget *parent)
    : QDialog(parent) {
  setObjectName(objectName);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The window cannot be resized, so the skin picture set to the same size always covers it.
  setFixedSize(clientWidth, clientHeight);
  GIFImage1 = new TGIFImage(this);
  GIFImage1->setObjectName("GIFImage1");
  GIFImage1->setGeometry(0, 0, clientWidth, clientHeight);
}

TSpeedButton *TPictureDialog::AddButton(const char *objectName, int left, int top, int width, int height,
                                        const char *label) {
  auto *button = new TSpeedButton(this);
  button->setObjectName(objectName);
  button->setGeometry(left, top, width, height);
  button->setText(label);
  // The glyph is drawn at the button's own size with its label, so it fits the button exactly.
  button->SetGlyph(art::GlassButton(QSize(width, height), label));
  return button;
}

namespace {

void CentreOn(QWidget *window, const QRect &area) {
  // The frame size counts, so a window 200 wide in an area at x 100 that is 1000 wide moves to x
  // 500.
  const QSize own = window->frameGeometry().size();
  window->move(area.x() + (area.width() - own.width()) / 2, area.y() + (area.height() - own.height()) / 2);
}

}  // namespace

void CentreOnScreen(QWidget *window) {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (window && screen) CentreOn(window, screen->availableGeometry());
}

void CentreOnMainWindow(QWidget *window) {
  // With no main window yet, the window falls back to the screen.
  if (!Form1) CentreOnScreen(window);
  else if (window) CentreOn(window, Form1->frameGeometry());
}

}  // namespace kestrel::player
