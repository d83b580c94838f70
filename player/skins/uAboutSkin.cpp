/*
 * A frameless, always-on-top 320 by 200 box showing the skin's picture. A click on the picture
 * closes it. The hidden Link label is watched through the event filter: a mouse release on it
 * opens LinkAddress. Each show centres the box on the main window first.
 */
#include "skins/uAboutSkin.h"

#include <QEvent>
#include <QLabel>

#include "Shell.h"
#include "controls/VclControls.h"
#include "dialogs/PictureDialog.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TAboutSkin *AboutSkin = nullptr;

TAboutSkin::TAboutSkin(QWidget *parent) : QDialog(parent) {
  setObjectName("AboutSkin");
  setWindowTitle("About Skin");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(320, 200);
  Background = new TGIFImage(this);
  Background->setObjectName("Background");
  Background->setGeometry(0, 0, 320, 200);
  connect(Background, &TGIFImage::clicked, this, &TAboutSkin::BackgroundClick);
  Link = new QLabel(this);
  Link->setObjectName("Link");
  Link->setGeometry(2, 2, 49, 31);
  Link->setAttribute(Qt::WA_TranslucentBackground);
  Link->setCursor(Qt::PointingHandCursor);
  Link->installEventFilter(this);
  Link->hide();
}

void TAboutSkin::FormShow() {
  CentreOnMainWindow(this);
}

void TAboutSkin::showEvent(QShowEvent *event) {
  // Centring happens before the base handler so the box appears in its final place.
  FormShow();
  QDialog::showEvent(event);
}

bool TAboutSkin::eventFilter(QObject *watched, QEvent *event) {
  // A release, not a press, opens the link. Returning true keeps the label from handling the
  // event.
  if (watched == Link && event->type() == QEvent::MouseButtonRelease) {
    LinkClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutSkin::LinkClick() { OpenWebAddress(LinkAddress); }

}  // namespace kestrel::player
