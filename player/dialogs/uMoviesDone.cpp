/*
 * Training-complete box with two icon buttons. Each button closes the box and then hands control
 * to the main window. The first button opens challenge 0 and the second opens the test field.
 * Every show centres the box on the screen.
 */
#include "dialogs/uMoviesDone.h"

#include <QPainter>

#include "controls/Artwork.h"
#include "controls/VclControls.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TMoviesDone *MoviesDone = nullptr;

namespace {

// Draws a caption-less glass face and puts the icon in white in its middle 60%. For 60 by 62 that
// is the rectangle at (12, 12.4), sized 36 by 37.2.
QPixmap IconButton(QSize size, art::Icon icon) {
  QPixmap face = art::GlassButton(size, QString());
  QPainter p(&face);
  art::DrawIcon(p, icon, QRectF(size.width() * 0.2, size.height() * 0.2, size.width() * 0.6, size.height() * 0.6),
                Qt::white);
  return face;
}

}  // namespace

TMoviesDone::TMoviesDone(QWidget *parent) : TPictureDialog("MoviesDone", 326, 249, parent) {
  setWindowTitle("Training Complete");
  button1 = AddButton("button1", 26, 78, 60, 62, "");
  button1->SetGlyph(IconButton(QSize(60, 62), art::Icon::Challenge));
  button1->setToolTip("Try the challenges");
  Button2 = AddButton("Button2", 26, 159, 60, 62, "");
  Button2->SetGlyph(IconButton(QSize(60, 62), art::Icon::Test));
  Button2->setToolTip("Take the practice test");
  connect(button1, &QAbstractButton::clicked, this, &TMoviesDone::Button1Click);
  connect(Button2, &QAbstractButton::clicked, this, &TMoviesDone::Button2Click);
}

void TMoviesDone::showEvent(QShowEvent *event) {
  CentreOnScreen();
  TPictureDialog::showEvent(event);
}

void TMoviesDone::Button1Click() {
  // The box closes first, and the main-window call is skipped while Form1 is null.
  close();
  if (Form1) Form1->ShowChallenge(0);
}

void TMoviesDone::Button2Click() {
  close();
  if (Form1) Form1->FieldClick(Form1->TestField);
}

}  // namespace kestrel::player
