/*
 * Builds the window that shows one glossary term's definition. It is a fixed 619 x 325 frameless
 * tool window that stays on top, filled with a colour taken from a constant. It holds a centred
 * term label, a left-aligned definition label below it and a Close button. Each show docks it at
 * Form1's position plus (10, 11). Both click handlers only hide it, so the same window is reused
 * for the next term that GlossaryForm puts into it.
 */
#include "panels/uGlossaryScreen.h"

#include <QLabel>

#include "controls/ChapterBarX_TLB.h"
#include "controls/VclControls.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TGlossaryScreen *GlossaryScreen = nullptr;

namespace {

constexpr TColor kScreenColor = 44930213;
constexpr int kDockLeft = 10;
constexpr int kDockTop = 11;

// Plain text, so a brace or tag in the glossary is shown as written and not read as rich text. The
// translucent background lets the window's fill show through the label.
QLabel *MakeLabel(QWidget *parent, const char *name, QRect bounds, Qt::Alignment alignment) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(bounds);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TranslucentBackground);
  QFont font("Times New Roman");
  font.setPixelSize(27);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(pal);
  return label;
}

}  // namespace

TGlossaryScreen::TGlossaryScreen(QWidget *parent) : QWidget(parent) {
  setObjectName("GlossaryScreen");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(619, 325);
  QPalette pal = palette();
  // The colour goes through ColorFromTColor with the window's own palette, and autoFillBackground
  // below makes the window paint it.
  pal.setColor(QPalette::Window, ColorFromTColor(kScreenColor, pal));
  setPalette(pal);
  setAutoFillBackground(true);

  Term = MakeLabel(this, "Term", QRect(2, 4, 613, 73), Qt::AlignHCenter);
  Definition = MakeLabel(this, "Definition", QRect(6, 46, 611, 229), Qt::AlignLeft);

  btnClose = new TSpeedButton(this);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(243, 284, 152, 39);
  btnClose->setText("Close");
  // A click goes to btnCloseClick, which only hides the window.
  connect(btnClose, &QAbstractButton::clicked, this, [this] { btnCloseClick(); });
}

void TGlossaryScreen::Reposition() {
  if (!Form1) return;
  move(Form1->x() + kDockLeft, Form1->y() + kDockTop);
}

void TGlossaryScreen::FormShow() { Reposition(); }

void TGlossaryScreen::btnCloseClick() { hide(); }

void TGlossaryScreen::Button1Click() { hide(); }

// The window docks again on every show, so it follows the main window if that has moved since the
// last show.
void TGlossaryScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FormShow();
}

}  // namespace kestrel::player
