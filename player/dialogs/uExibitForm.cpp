/*
 * Tool window that shows an exhibit picture at its natural size; clicking the picture closes the
 * window. Each show resizes the window to the picture and centres it on the screen.
 */
#include "dialogs/uExibitForm.h"

#include <QMovie>

#include "controls/VclControls.h"

namespace kestrel::player {

TExibitForm *ExibitForm = nullptr;

TExibitForm::TExibitForm(QWidget *parent) : TPictureDialog("ExibitForm", 688, 453, parent) {
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setWindowTitle("Exhibit - Click on graphic to close window.");
  setMinimumSize(1, 1);
  // The constructor lifts the size limits so that setFixedSize in FormShow can take any picture
  // size.
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  GIFImage1->AutoSize = true;
  GIFImage1->setCursor(Qt::PointingHandCursor);
  connect(GIFImage1, &TGIFImage::clicked, this, &TExibitForm::GIFImage1Click);
}

void TExibitForm::FormShow() {
  // As large as the picture, even past the screen's size.
  GIFImage1->adjustSize();
  QSize size = GIFImage1->size();
  // Precedence: the still pixmap's size first, then the movie's current frame, otherwise the
  // widget size left by adjustSize.
  if (!GIFImage1->pixmap().isNull()) size = GIFImage1->pixmap().size();
  else if (GIFImage1->movie()) size = GIFImage1->movie()->currentImage().size();
  // An invalid or empty size keeps the window's previous size.
  if (size.isValid() && !size.isEmpty()) {
    GIFImage1->setGeometry(0, 0, size.width(), size.height());
    setFixedSize(size);
  }
  CentreOnScreen();
}

void TExibitForm::showEvent(QShowEvent *event) {
  // Resized before the base show handling, so the window opens at the picture's size.
  FormShow();
  TPictureDialog::showEvent(event);
}

}  // namespace kestrel::player
