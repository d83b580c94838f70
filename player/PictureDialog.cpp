/*
 * Builds the frameless, always-on-top picture dialogs: the picture fills the fixed client area,
 * buttons are added over it, and the window is centred on the main window or the screen.
 */
#include "PictureDialog.h"

#include <QGuiApplication>
#include <QScreen>

#include "Artwork.h"
#include "VclControls.h"
#include "uLantern.h"

namespace kestrel::player {

TPictureDialog::TPictureDialog(const char *objectName, int clientWidth, int clientHeight, QWidget *parent)
    : QDialog(parent) {
  setObjectName(objectName);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(clientWidth, clientHeight);
  // Created before any AddButton call, so buttons, as later siblings, are stacked above the
  // picture.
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
  button->SetGlyph(art::GlassButton(QSize(width, height), label));
  return button;
}

void TPictureDialog::CentreOnMainWindow() {
  if (!Form1) {
    CentreOnScreen();
    return;
  }
  // Integer halves: a 300 px dialog over an 800 px main window at x 100 lands at x 350.
  move(Form1->x() + (Form1->width() - width()) / 2, Form1->y() + (Form1->height() - height()) / 2);
}

void TPictureDialog::CentreOnScreen() {
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
}

}  // namespace kestrel::player
