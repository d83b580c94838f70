// Drawing helpers shared by the windows' own button glyphs and the demo skin
// tool: a glossy rounded button face with its label, and small icons.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kestrel::player::art {

// Colours of one button face.
struct ButtonStyle {
  QColor top;          // gradient at the top edge
  QColor bottom;       // gradient at the bottom edge
  QColor border;       // outline
  QColor text;         // label colour
  QColor key;          // the colour around the rounded corners (transparent key)
  QString font = "Liberation Sans";
  bool bold = true;
  int radius = 7;
};

// Icons a button may carry beside or instead of its label.
enum class Icon {
  None, Help, Minimize, Close, Play, Pause, Stop, Left, Right, Check, Cross,
  Directory, Challenge, Test, Search, Interact, Steps, Hint, Reference,
  Report, Home, Exhibit, Review, Print, MarkOpen, MarkClosed, Dot
};

// A button face of `size` on the key colour; `label` is drawn centred (after
// the icon when both are given). The bottom-left pixel is the key colour, so
// the speed button's transparency rule cuts the corners away.
QImage ButtonFace(QSize size, const QString &label, Icon icon, const ButtonStyle &style);

// The same face with real transparency around the corners (for glyphs kept
// with a window rather than read from a skin).
QPixmap GlassButton(QSize size, const QString &label);

// Draws `icon` inside `box` with `color` on the painter.
void DrawIcon(class QPainter &p, Icon icon, const class QRectF &box, const QColor &color);

}  // namespace kestrel::player::art
