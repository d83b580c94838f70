/*
 * Frameless, always-on-top please-wait window: a background picture, a spinner animation at (188,
 * 10) and a word-wrapped grey loading message. Each non-spontaneous show sizes the window to the
 * picture and then centres it on the main window.
 */
#include "dialogs/uPleaseWait.h"

#include <QShowEvent>

#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "dialogs/PictureDialog.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TPleaseWait *PleaseWait = nullptr;

TPleaseWait::TPleaseWait(QWidget *parent) : QDialog(parent) {
  setObjectName("PleaseWait");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(324, 204);

  Background = new TGIFImage(this);
  Background->setObjectName("Background");
  Background->AutoSize = true;
  Background->move(0, 0);
  Spin = new TGIFImage(this);
  Spin->setObjectName("Spin");
  Spin->AutoSize = true;
  Spin->move(188, 10);
  lblMessage = new TLabelEffect(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setGeometry(26, 97, 267, 92);
  lblMessage->Alignment = Qt::AlignHCenter | Qt::AlignTop;
  lblMessage->WordWrap = true;
  QFont f("Times New Roman");
  f.setPixelSize(27);
  lblMessage->setFont(f);
  lblMessage->SetFontColor(QColor(128, 128, 128));
  lblMessage->SetCaption("Loading Training Information Please Wait..");
}

void TPleaseWait::FormShow() {
  // Resized before centring, so the centring uses the final size. An empty picture keeps the 324
  // by 204 design size.
  if (!Background->Empty()) resize(Background->size());
  CentreOnMainWindow(this);
}

void TPleaseWait::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous shows from the window system, such as a restore, do not resize or move the window.
  if (!event->spontaneous()) FormShow();
}

}  // namespace kestrel::player
