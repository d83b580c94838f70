/*
 * Keeps a floating, always-on-top list of steps whose header and footer buttons both close it. The
 * constructor stacks a header panel (y 0 to 51), the list (51 to 197) and a footer panel (198 to
 * 242). Each show that the program asks for docks the window against the main window and resets
 * Tag. After that, the first button click only flips Tag and the second hides the window.
 */
#include "panels/uSteps.h"

#include <QLabel>
#include <QShowEvent>

#include "controls/VclControls.h"
#include "controls/RowListBox.h"
#include "panels/FloatingList.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TSteps *Steps = nullptr;

TSteps::TSteps(QWidget *parent) : QWidget(parent) {
  setObjectName("Steps");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(171, 242);
  const QColor colour = FloatingListColour(*this);

  Panel1 = MakeListPanel(this, "Panel1", QRect(0, 0, 171, 51), colour);
  btnSteps = new TSpeedButton(Panel1);
  btnSteps->setObjectName("btnSteps");
  btnSteps->setGeometry(1, 1, 51, 51);
  lblTitle = MakeListTitle(Panel1, QRect(54, 2, 109, 47), 13);

  ListBox1 = MakeList(this, QRect(0, 51, 171, 146), colour, PanelFont("Times New Roman", 11, true));
  ListBox1->ImageList = nullptr;

  Panel2 = MakeListPanel(this, "Panel2", QRect(0, 198, 171, 44), colour);
  btnClose = new TSpeedButton(Panel2);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(11, 3, 152, 39);

  // Both buttons share one handler, so header and footer act the same.
  connect(btnSteps, &QAbstractButton::clicked, this, [this] { btnStepsClick(); });
  connect(btnClose, &QAbstractButton::clicked, this, [this] { btnStepsClick(); });
}

void TSteps::Clear() { ListBox1->Clear(); }

void TSteps::AddStep(const std::string &Prefix, const std::string &Text) { ListBox1->AddRow(Text, 0, Prefix, lrTwoPart); }

void TSteps::FormShow() {
  Reposition();
  Tag = 0;
}

void TSteps::Reposition() {
  // Example: Form1 at x 100 and 800 wide gives 100 + 800 - 171 - 15 = 714, so the right edge sits
  // 15 pixels inside the main window's. Nothing moves while Form1 is null.
  if (Form1) move(Form1->x() + Form1->width() - width() - 15, Form1->y() + 127);
}

void TSteps::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous shows, such as the window system restoring the window, neither redock it nor reset
  // Tag.
  if (!event->spontaneous()) FormShow();
}

void TSteps::btnStepsClick() {
  // With Tag at 0 after a show, the first click only sets it to 1. The second click sees 1, resets
  // Tag to 0 and hides.
  const int was = Tag;
  Tag ^= 1;
  if (was == 1) hide();
}

}  // namespace kestrel::player
