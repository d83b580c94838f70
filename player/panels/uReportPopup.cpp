/*
 * Shows a small score report over the test screen. It has a GIF background, four white captions,
 * four read-only fields for the remaining, right and wrong counts and the percentage, and a Return
 * to Test button. ShowReport fills the fields and shows the window. Each show first fits the
 * window to the image when one is loaded, then docks it at the bottom right of Form1's
 * TestScrollBox. The button closes it.
 */
#include "panels/uReportPopup.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include "controls/VclControls.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TReportPopup *ReportPopup = nullptr;

namespace {

// adjustSize runs before move so the label takes the size of its text; the transparent background
// lets the GIF show behind the text.
QLabel *WhiteLabel(QWidget *parent, const char *text, int left, int top) {
  auto *l = new QLabel(text, parent);
  QFont f("MS Sans Serif");
  f.setPixelSize(16);
  l->setFont(f);
  l->setStyleSheet("color: white; background: transparent;");
  l->adjustSize();
  l->move(left, top);
  return l;
}

}  // namespace

TReportPopup::TReportPopup(QWidget *parent) : QWidget(parent) {
  setObjectName("ReportPopup");
  setWindowTitle("Report");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(160, 191);

  GIFImage1 = new TGIFImage(this);
  GIFImage1->setObjectName("GIFImage1");
  GIFImage1->AutoSize = true;
  GIFImage1->setGeometry(0, 0, 160, 191);

  WhiteLabel(this, "Remaining", 18, 18)->setObjectName("Label1");
  WhiteLabel(this, "Correct", 42, 48)->setObjectName("Label2");
  WhiteLabel(this, "Incorrect", 31, 79)->setObjectName("Label3");
  WhiteLabel(this, "Percentage", 12, 109)->setObjectName("Label4");

  // Each entry pairs a member pointer with the edit's name and top edge; the loop stores each new
  // edit through that pointer, so all four members are set before ShowReport uses them.
  const struct {
    QLineEdit **edit;
    const char *name;
    int top;
  } edits[] = {{&Remaining, "Remaining", 15}, {&correct, "correct", 47}, {&Incorrect, "Incorrect", 77},
               {&Percentage, "Percentage", 107}};
  for (const auto &e : edits) {
    auto *edit = new QLineEdit(this);
    edit->setObjectName(e.name);
    edit->setReadOnly(true);
    edit->setGeometry(101, e.top, 45, 28);
    *e.edit = edit;
  }

  ReturnToTest = new TSpeedButton(this);
  ReturnToTest->setObjectName("ReturnToTest");
  ReturnToTest->setText("Return to Test");
  ReturnToTest->setGeometry(15, 146, 132, 35);
  connect(ReturnToTest, &QAbstractButton::clicked, this, [this] { ReturntoTestClick(); });
}

// The values are shown exactly as the caller passes them; nothing is computed here.
void TReportPopup::ShowReport(int32_t RemainingCount, int32_t Right, int32_t Wrong, int32_t Percent) {
  Remaining->setText(QString::number(RemainingCount));
  correct->setText(QString::number(Right));
  Incorrect->setText(QString::number(Wrong));
  Percentage->setText(QString::number(Percent));
  show();
}

void TReportPopup::FormShow() {
  // With no image loaded, the window keeps the 160 x 191 set in the constructor.
  if (!GIFImage1->Empty()) {
    GIFImage1->adjustSize();
    resize(GIFImage1->size());
  }
  // Docking comes after resizing because Reposition uses the window's width and height.
  Reposition();
}

void TReportPopup::Reposition() {
  if (!Form1) return;
  const QScrollArea *box = Form1->TestScrollBox;
  // Puts the right edge 2 pixels inside the box's right edge and the bottom edge 378 pixels below
  // the box's top. Example: Form1 at (0, 0), box at (10, 50) and 600 wide, popup 160 x 191: x = 10
  // + 600 - 160 - 2 = 448, y = 50 - 191 + 378 = 237, so the bottom edge is at 428 = 50 + 378.
  move(Form1->x() + box->x() + box->width() - width() - 2, Form1->y() + box->y() - height() + 378);
}

// The constructor sets no delete-on-close, so close() only hides the popup and the next ShowReport
// reuses it.
void TReportPopup::ReturntoTestClick() { close(); }

void TReportPopup::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FormShow();
}

}  // namespace kestrel::player
