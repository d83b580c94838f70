/*
 * Paints the player's button faces and small line icons with QPainter. PaintFace draws a rounded
 * gradient face with a gloss and then fits an icon, a label or both, with LabelFont shrinking the
 * font; ButtonFace paints it onto an opaque key-coloured image, GlassButton onto a transparent one
 * in translucent white. DrawIcon scales every icon to the smaller side of its box.
 */
#include "controls/Artwork.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrel::player::art {

namespace {

// Starts at two fifths of the face height, held to 8..17 px, then drops a pixel at a time while
// the label is wider than `room`, stopping at 7 px even if it still overflows; a 24 px face starts
// at 9 px, a 60 px one at 17.
QFont LabelFont(const ButtonStyle &style, QSize size, const QString &label, int room) {
  QFont font(style.font);
  font.setBold(style.bold);
  int px = std::clamp(size.height() * 2 / 5, 8, 17);
  font.setPixelSize(px);
  // Shrink until the label fits the room left for it.
  while (px > 7 && QFontMetrics(font).horizontalAdvance(label) > room) {
    font.setPixelSize(--px);
  }
  return font;
}

void PaintFace(QPainter &p, QSize size, const QString &label, Icon icon, const ButtonStyle &style) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Inset by half a pixel so the 1 px border falls on whole pixels rather than being smeared over
  // two.
  const QRectF outer(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  // The corner radius is capped at the smaller side over 2.5, so a 20 px tall face gets at most 8
  // px.
  const qreal radius = std::min<qreal>(style.radius, std::min(size.width(), size.height()) / 2.5);
  QPainterPath shape;
  shape.addRoundedRect(outer, radius, radius);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0.0, style.top.lighter(112));
  fill.setColorAt(0.48, style.top);
  fill.setColorAt(0.52, style.bottom.lighter(106));
  fill.setColorAt(1.0, style.bottom);
  p.fillPath(shape, fill);
  // A soft gloss over the upper half.
  QPainterPath gloss;
  gloss.addRoundedRect(QRectF(2, 1.5, size.width() - 4.0, size.height() * 0.45), radius * 0.8, radius * 0.8);
  QLinearGradient shine(0, 0, 0, size.height() * 0.5);
  shine.setColorAt(0, QColor(255, 255, 255, 90));
  shine.setColorAt(1, QColor(255, 255, 255, 10));
  p.fillPath(gloss, shine);
  p.setPen(QPen(style.border, 1.0));
  p.drawPath(shape);

  // Padding is a sixth of the height, at least 3 px: a 24 px face gets 4 px and a 16 px high inner
  // box.
  const int pad = std::max(3, size.height() / 6);
  QRectF inner(pad, pad, size.width() - 2.0 * pad, size.height() - 2.0 * pad);
  if (label.isEmpty()) {
    if (icon != Icon::None) {
      qreal side = std::min(inner.width(), inner.height());
      DrawIcon(p, icon, QRectF(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side), style.text);
    }
    return;
  }
  // Icon and label are stacked only on faces at least 44 px tall; shorter ones put them side by
  // side.
  if (icon != Icon::None && size.height() >= 44) {
    // Tall faces stack the icon over a small label.
    QFont font = LabelFont(style, QSize(size.width(), size.height() / 2), label, static_cast<int>(inner.width()));
    QFontMetrics fm(font);
    qreal labelH = fm.height();
    // The icon takes the height left after the label and a 2 px gap, but no more than the inner
    // width.
    qreal side = std::min(inner.width(), inner.height() - labelH - 2);
    DrawIcon(p, icon, QRectF(inner.center().x() - side / 2, inner.top(), side, side), style.text);
    p.setFont(font);
    QRectF textBox(0, inner.bottom() - labelH, size.width(), labelH);
    // A translucent black copy one pixel down and right is drawn first as a shadow under the
    // label.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(textBox.translated(1, 1), Qt::AlignCenter, label);
    p.setPen(style.text);
    p.drawText(textBox, Qt::AlignCenter, label);
    return;
  }
  // Beside the label the icon is a square of the inner height, at most a third of the inner width,
  // and its 6 px gap is also taken from the label's room.
  qreal iconSide = icon == Icon::None ? 0 : std::min(inner.height(), inner.width() / 3);
  int room = static_cast<int>(inner.width() - (iconSide > 0 ? iconSide + 6 : 0));
  QFont font = LabelFont(style, size, label, room);
  QFontMetrics fm(font);
  qreal textW = fm.horizontalAdvance(label);
  qreal total = textW + (iconSide > 0 ? iconSide + 6 : 0);
  // Icon, gap and text are centred as one group: an 80 px inner box holding a 14 px icon and a 40
  // px label (60 in all) starts the group 10 px in.
  qreal x = inner.center().x() - total / 2;
  if (iconSide > 0) {
    DrawIcon(p, icon, QRectF(x, inner.center().y() - iconSide / 2, iconSide, iconSide), style.text);
    x += iconSide + 6;
  }
  p.setFont(font);
  QRectF textBox(x, 0, textW + 2, size.height());
  p.setPen(QColor(0, 0, 0, 110));
  p.drawText(textBox.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, label);
  p.setPen(style.text);
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, label);
}

}  // namespace

QImage ButtonFace(QSize size, const QString &label, Icon icon, const ButtonStyle &style) {
  // Opaque RGB32 filled with the style's key colour, so pixels the rounded shape does not reach
  // keep that colour.
  QImage image(size, QImage::Format_RGB32);
  image.fill(style.key);
  QPainter p(&image);
  PaintFace(p, size, label, icon, style);
  p.end();
  // The corners must stay exactly the key colour for the mask.
  image.setPixelColor(0, size.height() - 1, style.key);
  return image;
}

QPixmap GlassButton(QSize size, const QString &label) {
  // A transparent ARGB image and translucent white colours let the picture behind the button show
  // through the face.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  ButtonStyle style;
  style.top = QColor(255, 255, 255, 70);
  style.bottom = QColor(255, 255, 255, 28);
  style.border = QColor(255, 255, 255, 150);
  style.text = QColor(255, 255, 255);
  QPainter p(&image);
  PaintFace(p, size, label, Icon::None, style);
  p.end();
  return QPixmap::fromImage(image);
}

void DrawIcon(QPainter &p, Icon icon, const QRectF &box, const QColor &color) {
  // Pen, brush and font changes below are undone by the restore at the end, so the caller's
  // painter state is kept.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height());
  const QPointF c = box.center();
  // Strokes are a ninth of the icon size, never thinner than 1.2 px; an 18 px icon gets 2 px
  // lines.
  const qreal w = std::max<qreal>(1.2, s / 9);
  QPen pen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Maps fractions from -1 to 1 of half the size to points around the centre; with a 20 px box at
  // the origin, at(-0.6, 0.55) is (4, 15.5).
  auto at = [&](qreal fx, qreal fy) { return QPointF(c.x() + fx * s / 2, c.y() + fy * s / 2); };
  // Filled shapes close by themselves; open ones are polylines, so icons that must look closed,
  // such as Home and MarkOpen, repeat their first point.
  auto poly = [&](std::initializer_list<QPointF> pts, bool filled) {
    QPolygonF pg(pts);
    if (filled) {
      p.setBrush(color);
      p.drawPolygon(pg);
      p.setBrush(Qt::NoBrush);
    } else {
      p.drawPolyline(pg);
    }
  };
  switch (icon) {
    case Icon::None: break;
    case Icon::Help: {
      QFont f("Liberation Sans");
      f.setBold(true);
      f.setPixelSize(static_cast<int>(s * 0.95));
      p.setFont(f);
      p.drawText(box, Qt::AlignCenter, "?");
      break;
    }
    case Icon::Minimize: p.drawLine(at(-0.6, 0.55), at(0.6, 0.55)); break;
    case Icon::Close:
      p.drawLine(at(-0.55, -0.55), at(0.55, 0.55));
      p.drawLine(at(-0.55, 0.55), at(0.55, -0.55));
      break;
    case Icon::Play: poly({at(-0.45, -0.7), at(0.65, 0), at(-0.45, 0.7)}, true); break;
    case Icon::Pause:
      p.setBrush(color);
      p.drawRect(QRectF(at(-0.55, -0.65), at(-0.15, 0.65)));
      p.drawRect(QRectF(at(0.15, -0.65), at(0.55, 0.65)));
      break;
    case Icon::Stop:
      p.setBrush(color);
      p.drawRect(QRectF(at(-0.55, -0.55), at(0.55, 0.55)));
      break;
    case Icon::Left: poly({at(0.4, -0.7), at(-0.4, 0), at(0.4, 0.7)}, false); break;
    case Icon::Right: poly({at(-0.4, -0.7), at(0.4, 0), at(-0.4, 0.7)}, false); break;
    case Icon::Check: poly({at(-0.7, 0.05), at(-0.2, 0.55), at(0.7, -0.55)}, false); break;
    case Icon::Cross:
      p.drawLine(at(-0.6, -0.6), at(0.6, 0.6));
      p.drawLine(at(-0.6, 0.6), at(0.6, -0.6));
      break;
    case Icon::Directory:
      for (int i = 0; i < 4; ++i) {
        qreal y = -0.6 + i * 0.4;
        p.drawPoint(at(-0.6, y));
        p.drawLine(at(-0.3, y), at(0.7, y));
      }
      break;
    case Icon::Challenge:
      p.drawEllipse(QRectF(at(-0.7, -0.7), at(0.7, 0.7)));
      p.drawEllipse(QRectF(at(-0.35, -0.35), at(0.35, 0.35)));
      p.setBrush(color);
      p.drawEllipse(c, s * 0.06, s * 0.06);
      break;
    case Icon::Test:
      p.drawRect(QRectF(at(-0.55, -0.75), at(0.55, 0.75)));
      poly({at(-0.3, -0.1), at(-0.05, 0.2), at(0.35, -0.35)}, false);
      p.drawLine(at(-0.3, 0.5), at(0.3, 0.5));
      break;
    case Icon::Search:
      p.drawEllipse(QRectF(at(-0.65, -0.65), at(0.25, 0.25)));
      p.drawLine(at(0.15, 0.15), at(0.7, 0.7));
      break;
    case Icon::Interact:
      p.drawRect(QRectF(at(-0.75, -0.55), at(0.75, 0.45)));
      p.drawLine(at(-0.35, 0.7), at(0.35, 0.7));
      poly({at(-0.2, -0.3), at(0.25, -0.05), at(-0.2, 0.2)}, true);
      break;
    case Icon::Steps:
      for (int i = 0; i < 3; ++i) {
        qreal y = -0.55 + i * 0.55;
        // The step numbers use the painter's current font, which is whatever the caller had set.
        p.drawText(QRectF(at(-0.8, y - 0.25), at(-0.3, y + 0.25)), Qt::AlignCenter, QString::number(i + 1));
        p.drawLine(at(-0.15, y), at(0.75, y));
      }
      break;
    case Icon::Hint:
      p.drawEllipse(QRectF(at(-0.45, -0.75), at(0.45, 0.25)));
      p.drawLine(at(-0.2, 0.45), at(0.2, 0.45));
      p.drawLine(at(-0.15, 0.7), at(0.15, 0.7));
      break;
    case Icon::Reference:
      p.drawRect(QRectF(at(-0.7, -0.6), at(0, 0.6)));
      p.drawRect(QRectF(at(0, -0.6), at(0.7, 0.6)));
      break;
    case Icon::Report:
      p.setBrush(color);
      p.drawRect(QRectF(at(-0.6, 0.0), at(-0.3, 0.7)));
      p.drawRect(QRectF(at(-0.15, -0.4), at(0.15, 0.7)));
      p.drawRect(QRectF(at(0.3, -0.7), at(0.6, 0.7)));
      break;
    case Icon::Home: poly({at(-0.7, 0.0), at(0, -0.7), at(0.7, 0.0), at(0.45, 0.0), at(0.45, 0.7), at(-0.45, 0.7), at(-0.45, 0.0), at(-0.7, 0.0)}, false); break;
    case Icon::Exhibit:
      p.drawRect(QRectF(at(-0.75, -0.6), at(0.75, 0.6)));
      poly({at(-0.6, 0.45), at(-0.15, -0.1), at(0.15, 0.2), at(0.35, 0.0), at(0.6, 0.45)}, false);
      break;
    case Icon::Review:
      p.drawEllipse(QRectF(at(-0.75, -0.4), at(0.75, 0.4)));
      p.setBrush(color);
      p.drawEllipse(c, s * 0.15, s * 0.15);
      break;
    case Icon::Print:
      p.drawRect(QRectF(at(-0.75, -0.2), at(0.75, 0.45)));
      p.drawRect(QRectF(at(-0.45, -0.7), at(0.45, -0.2)));
      p.drawRect(QRectF(at(-0.45, 0.2), at(0.45, 0.75)));
      break;
    case Icon::MarkOpen: poly({at(-0.45, -0.75), at(0.45, -0.75), at(0.45, 0.75), at(0, 0.35), at(-0.45, 0.75), at(-0.45, -0.75)}, false); break;
    case Icon::MarkClosed: poly({at(-0.45, -0.75), at(0.45, -0.75), at(0.45, 0.75), at(0, 0.35), at(-0.45, 0.75)}, true); break;
    case Icon::Dot:
      p.setBrush(color);
      p.drawEllipse(c, s * 0.3, s * 0.3);
      break;
  }
  p.restore();
}

}  // namespace kestrel::player::art
