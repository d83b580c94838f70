/*
 * Builds the about box on a picture dialog: a purple background, a close button that accepts the
 * dialog, a wrapped notice label, an underlined address label that opens kProductAddress, and a
 * right-aligned version label. The constructor ends by calling FormCreate, which sets and places
 * the version text. Each show recentres the box on the main window (FormShow) before the base
 * class handles the event. Clicks on the address label reach Label2Click through the form's own
 * event filter.
 */
#include "dialogs/uabout.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "Shell.h"
#include "controls/VclControls.h"

namespace kestrel::player {

TAboutForm *AboutForm = nullptr;

namespace {

// Returns a label in a sans-serif face at the given pixel size, with white text on a transparent
// background so the form's colour shows through.
QLabel *WhiteLabel(QWidget *parent, const char *name, int px) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(px);
  label->setFont(font);
  label->setStyleSheet("color: white; background: transparent;");
  return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget *parent) : TPictureDialog("AboutForm", 326, 166, parent) {
  setWindowTitle("About Lantern");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x63, 0x52, 0x63));  // 40063587
  setPalette(pal);
  // Without this the palette's Window colour is not painted behind the children.
  setAutoFillBackground(true);
  btnClose = AddButton("btnClose", 156, 105, 152, 39, "Close");
  connect(btnClose, &QAbstractButton::clicked, this, &TAboutForm::btnCloseClick);
  Label1 = WhiteLabel(this, "Label1", 13);
  Label1->setGeometry(148, 14, 165, 85);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setText("Video courses and practice tests.");
  Label2 = WhiteLabel(this, "Label2", 11);
  // The underline is added to Label2's own font, keeping the face and size that WhiteLabel gave
  // it.
  QFont underlined = Label2->font();
  underlined.setUnderline(true);
  Label2->setFont(underlined);
  Label2->setText(kProductAddress);
  Label2->adjustSize();
  Label2->move(150, 50);
  Label2->setCursor(Qt::PointingHandCursor);
  // The filter is needed because a plain label has no clicked signal.
  Label2->installEventFilter(this);
  lblVersion = WhiteLabel(this, "lblVersion", 11);
  lblVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
  FormCreate();
}

void TAboutForm::FormCreate() {
  lblVersion->setText("Version 1.0");
  lblVersion->adjustSize();
  // The right edge stays at x 303: a label 50 pixels wide lands at x 253, so longer text grows to
  // the left.
  lblVersion->move(303 - lblVersion->width(), 86);
}

void TAboutForm::showEvent(QShowEvent *event) {
  FormShow();
  TPictureDialog::showEvent(event);
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event) {
  // Only a release over Label2 counts as a click; returning true keeps the event from the label,
  // and every other event goes to the base filter.
  if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
    Label2Click();
    return true;
  }
  return TPictureDialog::eventFilter(watched, event);
}

void TAboutForm::Label2Click() { OpenWebAddress(kProductAddress); }

}  // namespace kestrel::player
