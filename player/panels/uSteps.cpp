#include "panels/uSteps.h"

#include <QLabel>
#include <QShowEvent>

#include "controls/ChapterBarX_TLB.h"
#include "controls/VclControls.h"
#include "controls/uSpecialListBox.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TSteps *Steps = nullptr;

namespace {

constexpr TColor kListColour = 44930213;

QFont PixelFont(const char *family, int pixels, bool bold = false) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QWidget *Panel(QWidget *parent, const char *name, const QRect &bounds, const QColor &colour) {
  auto *panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setGeometry(bounds);
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, colour);
  panel->setPalette(pal);
  return panel;
}

}  // namespace

TSteps::TSteps(QWidget *parent) : QWidget(parent) {
  setObjectName("Steps");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(171, 242);
  const QColor colour = ColorFromTColor(kListColour, palette());

  Panel1 = Panel(this, "Panel1", QRect(0, 0, 171, 51), colour);
  btnSteps = new TSpeedButton(Panel1);
  btnSteps->setObjectName("btnSteps");
  btnSteps->setGeometry(1, 1, 51, 51);
  lblTitle = new QLabel(Panel1);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setGeometry(54, 2, 109, 47);
  lblTitle->setAlignment(Qt::AlignCenter);
  lblTitle->setWordWrap(true);
  lblTitle->setFont(PixelFont("Times New Roman", 13, true));
  lblTitle->setStyleSheet("color: black;");

  ListBox1 = new TSpecialListBox(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(0, 51, 171, 146);
  ListBox1->SetColor(colour);
  ListBox1->setFont(PixelFont("Times New Roman", 13));
  ListBox1->SetFontColor(Qt::black);
  ListBox1->SectionFont = PixelFont("Times New Roman", 11, true);
  ListBox1->ImageList = nullptr;

  Panel2 = Panel(this, "Panel2", QRect(0, 198, 171, 44), colour);
  btnClose = new TSpeedButton(Panel2);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(11, 3, 152, 39);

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
  if (Form1) move(Form1->x() + Form1->width() - width() - 15, Form1->y() + 127);
}

void TSteps::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TSteps::btnStepsClick() {
  const int was = Tag;
  Tag ^= 1;
  if (was == 1) hide();
}

}  // namespace kestrel::player
