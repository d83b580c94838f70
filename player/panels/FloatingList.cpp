/*
 * Builds the floating list windows that sit beside the main window from shared parts: a window
 * filled with the lists' colour, a 41-pixel panel across its top holding a bold title, and a
 * TSpecialListBox filling the rest. Each helper creates its widget with new and a parent, so Qt's
 * parent chain owns it. BuildFloatingList sets up the whole window and hands the parts it made
 * back through its reference-to-pointer arguments. The panels uChallenges and uGlossary build on
 * these parts.
 */
#include "panels/FloatingList.h"

#include <QLabel>

#include "controls/ChapterBarX_TLB.h"
#include "controls/RowListBox.h"

namespace kestrel::player {

namespace {

constexpr TColor kListColour = 44930213;

}  // namespace

// The constant is converted by ColorFromTColor, which is also given the window's palette, so the
// result is tied to that window.
QColor FloatingListColour(const QWidget &window) { return ColorFromTColor(kListColour, window.palette()); }

QFont PanelFont(const char *family, int pixels, bool bold) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// Without autoFillBackground a child widget does not paint its Window colour, so the panel would
// show its parent through it.
QWidget *MakeListPanel(QWidget *parent, const char *name, const QRect &bounds, const QColor &colour) {
  auto *panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setGeometry(bounds);
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, colour);
  panel->setPalette(pal);
  return panel;
}

QLabel *MakeListTitle(QWidget *panel, const QRect &bounds, int pixels) {
  auto *title = new QLabel(panel);
  title->setObjectName("lblTitle");
  title->setGeometry(bounds);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  title->setFont(PanelFont("Times New Roman", pixels, true));
  title->setStyleSheet("color: black;");
  return title;
}

TSpecialListBox *MakeList(QWidget *window, const QRect &bounds, const QColor &colour, const QFont &sectionFont) {
  auto *list = new TSpecialListBox(window);
  list->setObjectName("ListBox1");
  list->setGeometry(bounds);
  list->SetColor(colour);
  list->setFont(PanelFont("Times New Roman", 13));
  list->SetFontColor(Qt::black);
  list->SectionFont = sectionFont;
  return list;
}

void BuildFloatingList(QWidget &window, QWidget *&panel, QLabel *&title, TSpecialListBox *&list,
                       bool SectionBold) {
  // Frameless and stays on top: the list has no title bar and stays above the main window it is
  // docked to.
  window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The size is fixed, and the list's height below is worked out from the same 306.
  window.setFixedSize(167, 306);
  const QColor colour = FloatingListColour(window);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, colour);
  window.setPalette(pal);
  window.setAutoFillBackground(true);

  panel = MakeListPanel(&window, "Panel1", QRect(0, 0, 167, 41), colour);
  // Clicks on the panel are the panel's own, as with the class library's.
  panel->setAttribute(Qt::WA_NoMousePropagation);

  // Built here rather than through MakeListTitle: its text is aligned to the top, and its black
  // comes from the palette instead of a style sheet.
  title = new QLabel(panel);
  title->setObjectName("lblTitle");
  title->setGeometry(0, 8, 167, 33);
  title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title->setWordWrap(true);
  title->setFont(PanelFont("Times New Roman", 15, true));
  QPalette black = title->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  title->setPalette(black);

  // Height 306 - 41 = 265, so the list runs from the panel's bottom edge to the window's bottom
  // edge; SectionBold only changes the headings' font.
  list = MakeList(&window, QRect(0, 41, 167, 306 - 41), colour, PanelFont("Times New Roman", 16, SectionBold));
  list->SectionFontColor = Qt::black;
  // The list points at the image set MarkImages() returns and does not copy it.
  list->ImageList = &MarkImages();
}

}  // namespace kestrel::player
