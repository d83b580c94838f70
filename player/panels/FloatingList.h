// The parts the floating windows beside the main window are built of: a
// coloured panel, a title over it and the list below it, in the lists'
// colour.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

class QLabel;
class QWidget;

namespace kestrel::player {

class TSpecialListBox;

// The lists' colour, as the windows' colour property holds it.
QColor FloatingListColour(const QWidget &window);

// A panel `name` at `bounds` filled with `colour`.
QWidget *MakeListPanel(QWidget *parent, const char *name, const QRect &bounds, const QColor &colour);

// The title lblTitle at `bounds`: black bold Times New Roman of `pixels`,
// centred and word-wrapped.
QLabel *MakeListTitle(QWidget *panel, const QRect &bounds, int pixels);

// The list ListBox1 at `bounds` on `colour`: rows in black 13-pixel Times
// New Roman, headings in `sectionFont`.
TSpecialListBox *MakeList(QWidget *window, const QRect &bounds, const QColor &colour, const QFont &sectionFont);

// A font of `family`, `pixels` high.
QFont PanelFont(const char *family, int pixels, bool bold = false);

// The floating list windows' shared look: a 167 x 306 window with its title
// panel and list. SectionBold: the directory draws headings bold, the
// glossary list regular.
void BuildFloatingList(QWidget &window, QWidget *&panel, QLabel *&title, TSpecialListBox *&list, bool SectionBold);

}  // namespace kestrel::player
