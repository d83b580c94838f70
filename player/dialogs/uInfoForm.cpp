/*
 * Flashes a feedback picture modally. ShowImage loads the GIF bytes, fixes the window to the
 * picture's size and starts a single-shot 2000 ms timer. It then runs the modal loop. A click and
 * the timer's tick both end in GIFImage1Click, which stops the timer and accepts.
 */
#include "dialogs/uInfoForm.h"

#include <QTimer>

#include "MessageService.h"
#include "controls/VclControls.h"

namespace kestrel::player {

TInfoForm *InfoForm = nullptr;

TInfoForm::TInfoForm(QWidget *parent) : TPictureDialog("InfoForm", 219, 51, parent) {
  setMinimumSize(1, 1);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  GIFImage1->AutoSize = true;
  connect(GIFImage1, &TGIFImage::clicked, this, &TInfoForm::GIFImage1Click);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(2000);
  Timer1->setSingleShot(true);
  FormCreate();
}

void TInfoForm::FormCreate() { setModal(true); }

void TInfoForm::ShowImage(const std::string &Stream) {
  GIFImage1->LoadFromStream(Stream);
  QSize size = GIFImage1->size();
  if (!GIFImage1->Empty()) {
    if (const QPixmap pm = GIFImage1->pixmap(); !pm.isNull()) size = pm.size();
  }
  setFixedSize(size);
  GIFImage1->setGeometry(0, 0, size.width(), size.height());
  // The tick closes only the showing it was started for.
  const unsigned showing = ++showing_;
  // Dropping the earlier lambda keeps exactly one timeout handler connected.
  Timer1->disconnect(this);
  connect(Timer1, &QTimer::timeout, this, [this, showing] {
    if (showing == showing_) GIFImage1Click();
  });
  Timer1->start();
  CentreOnMainWindow();
  ShowModal(*this);
  // Stopped after the modal loop returns, so a click that ended the showing leaves no running
  // timer.
  Timer1->stop();
}

void TInfoForm::GIFImage1Click() {
  Timer1->disconnect(this);
  Timer1->stop();
  // Accepts only while the window is still shown.
  if (isVisible()) accept();
}

}  // namespace kestrel::player
