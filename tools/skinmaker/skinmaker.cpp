// skinmaker OUTDIR: draws the player's two demo skins, "Harbor" (night blue
// with teal and gold) and "Ember" (charcoal with copper and cream), each in
// OUTDIR/<Name>/: every background, dialog picture, animation and button
// glyph its scheme.ini names, scheme.ini itself, info.txt, and the
// certificate emblem (emblem.gif and emblem.bmp).
//
// Pictures are drawn with QPainter; GIF files are written through giflib
// (GifWriter), glyphs as 24-bit BMP whose bottom-left pixel is the
// transparent key colour the speed buttons cut away.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "GifWriter.h"
#include "controls/Artwork.h"

using kestrel::player::art::ButtonFace;
using kestrel::player::art::ButtonStyle;
using kestrel::player::art::DrawIcon;
using kestrel::player::art::Icon;

namespace {

// Everything that differs between the two skins: colours, fonts, texts and the scheme.ini number
// prefix. WriteSkin and every drawing helper read only from this.
struct Palette {
  QString name, title, description, author, link;
  QColor bgTop, bgBottom, header, accent, accent2, text, dim, panel, panelBorder;
  QColor btnTop, btnBottom, btnBorder, btnText;
  QColor altTop, altBottom;  // secondary buttons
  QColor good, bad;
  QString serif, sans;
  QString listFont;
  const char *numberStyle;  // how scheme.ini writes its colours: "$" or "0x"
};

// The link is written into scheme.ini as the about-skin hot spot's address; the description also
// becomes the first comment line of scheme.ini and is drawn on the about-skin picture.
Palette Harbor() {
  Palette p;
  p.name = "Harbor";
  p.title = "Harbor";
  p.description = "Night blue with teal and gold accents. Calm, high-contrast screens for long sessions.";
  p.author = "Kestrel design team";
  p.link = "https://example.org/kestrel/skins/harbor";
  p.bgTop = QColor(27, 48, 78);
  p.bgBottom = QColor(10, 20, 36);
  p.header = QColor(8, 15, 28);
  p.accent = QColor(43, 179, 168);
  p.accent2 = QColor(224, 176, 74);
  p.text = QColor(242, 246, 250);
  p.dim = QColor(163, 182, 204);
  p.panel = QColor(255, 255, 255, 20);
  p.panelBorder = QColor(43, 179, 168, 110);
  p.btnTop = QColor(46, 160, 152);
  p.btnBottom = QColor(22, 104, 100);
  p.btnBorder = QColor(130, 220, 212);
  p.btnText = QColor(255, 255, 255);
  p.altTop = QColor(66, 86, 118);
  p.altBottom = QColor(36, 52, 78);
  p.good = QColor(70, 190, 110);
  p.bad = QColor(222, 84, 76);
  p.serif = "Liberation Serif";
  p.sans = "Liberation Sans";
  p.listFont = "Times New Roman";
  p.numberStyle = "$";
  return p;
}

// Uses the "0x" prefix where Harbor uses "$", so the two skins exercise both colour spellings in
// scheme.ini.
Palette Ember() {
  Palette p;
  p.name = "Ember";
  p.title = "Ember";
  p.description = "Warm charcoal with copper and cream. A cosy, low-glare look for evening study.";
  p.author = "Kestrel design team";
  p.link = "https://example.org/kestrel/skins/ember";
  p.bgTop = QColor(58, 38, 30);
  p.bgBottom = QColor(20, 13, 10);
  p.header = QColor(14, 9, 7);
  p.accent = QColor(226, 124, 50);
  p.accent2 = QColor(240, 214, 160);
  p.text = QColor(252, 244, 232);
  p.dim = QColor(208, 180, 146);
  p.panel = QColor(255, 236, 210, 18);
  p.panelBorder = QColor(226, 124, 50, 120);
  p.btnTop = QColor(214, 118, 48);
  p.btnBottom = QColor(146, 68, 22);
  p.btnBorder = QColor(246, 182, 128);
  p.btnText = QColor(255, 250, 242);
  p.altTop = QColor(104, 80, 66);
  p.altBottom = QColor(62, 44, 36);
  p.good = QColor(120, 180, 80);
  p.bad = QColor(210, 70, 56);
  p.serif = "Liberation Serif";
  p.sans = "Liberation Sans";
  p.listFont = "Arial";
  p.numberStyle = "0x";
  return p;
}

// ---- drawing helpers ------------------------------------------------------

QFont Font(const QString &family, int px, bool bold = false, bool italic = false) {
  // Sizes are set in pixels, not points, so text fills the fixed pixel boxes the same way whatever
  // DPI the offscreen platform reports.
  QFont f(family);
  f.setPixelSize(px);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// The shadow is a translucent black copy offset by one pixel, drawn before the text so the text
// sits on top. Word wrap is always added, so long strings break inside `box` instead of running
// past it.
void Text(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
          int flags = Qt::AlignCenter, bool shadow = true) {
  p.setFont(font);
  if (shadow) {
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(box.translated(1, 1), flags | Qt::TextWordWrap, text);
  }
  p.setPen(color);
  p.drawText(box, flags | Qt::TextWordWrap, text);
}

// The top of the gradient is 14 alpha steps more opaque than the bottom, capped at 255. For
// example, Harbor's panel alpha of 20 gives 34 at the top.
void Panel(QPainter &p, const Palette &pal, const QRectF &r, qreal radius = 10) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  QColor top = pal.panel;
  top.setAlpha(std::min(255, pal.panel.alpha() + 14));
  g.setColorAt(0, top);
  g.setColorAt(1, pal.panel);
  p.fillPath(path, g);
  p.setPen(QPen(pal.panelBorder, 1));
  p.drawPath(path);
}

// A recessed slot, e.g. behind an edit or a progress bar.
void Inset(QPainter &p, const QRectF &r, qreal radius = 4) {
  // The fill is translucent black with a faint white rim, so the slot darkens whatever backdrop
  // lies under it.
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, QColor(0, 0, 0, 70));
  p.setPen(QPen(QColor(255, 255, 255, 40), 1));
  p.drawPath(path);
}

// The emblem: a faceted diamond in the accent colours.
void Emblem(QPainter &p, const Palette &pal, const QPointF &c, qreal r) {
  // save/restore keep the brush, pen and antialiasing from leaking into the caller's painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF outer({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y()), QPointF(c.x(), c.y() + r), QPointF(c.x() - r, c.y())});
  QLinearGradient g(c.x() - r, c.y() - r, c.x() + r, c.y() + r);
  g.setColorAt(0, pal.accent.lighter(130));
  g.setColorAt(1, pal.accent.darker(140));
  p.setBrush(g);
  // The outline grows with the size but is never thinner than 1: r 4.5 gives 1, and r 34 gives
  // 3.4.
  p.setPen(QPen(pal.accent2, std::max<qreal>(1, r / 10)));
  p.drawPolygon(outer);
  // The inner diamond has half the outer radius and is filled solid in the second accent.
  QPolygonF inner({QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x() + r * 0.5, c.y()), QPointF(c.x(), c.y() + r * 0.5), QPointF(c.x() - r * 0.5, c.y())});
  p.setBrush(pal.accent2);
  p.setPen(Qt::NoPen);
  p.drawPolygon(inner);
  p.restore();
}

// The common backdrop: gradient, soft glows, the header bar with the word
// mark. `headerHeight` 0 leaves the header out; `markLeft` moves the word
// mark right, clear of a control the screen puts at the header's left end.
QImage Backdrop(const Palette &pal, QSize size, int headerHeight, const QString &caption = QString(),
                int markLeft = 0) {
  // The layers are drawn in order: base gradient, two soft glows, texture, then the header.
  // Painting the header last keeps it opaque over the glows and lines.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, pal.bgTop);
  g.setColorAt(1, pal.bgBottom);
  p.fillRect(img.rect(), g);
  // For a 640 x 480 screen, the glow centres at (140.8, 86.4) with a radius of 448.
  QRadialGradient glow(size.width() * 0.22, size.height() * 0.18, size.width() * 0.7);
  QColor a = pal.accent;
  a.setAlpha(46);
  glow.setColorAt(0, a);
  glow.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(img.rect(), glow);
  // The second glow centres on the bottom edge near the right corner, in the weaker second accent
  // (alpha 26).
  QRadialGradient glow2(size.width() * 0.92, size.height() * 1.0, size.width() * 0.55);
  QColor b = pal.accent2;
  b.setAlpha(26);
  glow2.setColorAt(0, b);
  glow2.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(img.rect(), glow2);
  // Fine diagonal lines for texture.
  p.setPen(QPen(QColor(255, 255, 255, 7), 1));
  // Each line runs from (x, height) to (x + height, 0) at 45 degrees. Starting x at minus the
  // height lets the first lines reach the bottom-left corner; the spacing is 14 pixels.
  for (int x = -size.height(); x < size.width(); x += 14) p.drawLine(x, size.height(), x + size.height(), 0);
  if (headerHeight > 0) {
    QLinearGradient h(0, 0, 0, headerHeight);
    h.setColorAt(0, pal.header.lighter(140));
    h.setColorAt(1, pal.header);
    p.fillRect(QRect(0, 0, size.width(), headerHeight), h);
    p.fillRect(QRect(0, headerHeight, size.width(), 1), pal.accent);
    p.fillRect(QRect(0, headerHeight + 1, size.width(), 1), QColor(0, 0, 0, 90));
    // Headers under 18 pixels get only the bar and the accent rule; the movie page draws its own
    // small mark. With 22, the font is 15 px and the emblem radius is about 7.
    if (headerHeight >= 18) {
      Emblem(p, pal, QPointF(markLeft + 14, headerHeight / 2.0), headerHeight * 0.32);
      Text(p, QRectF(markLeft + 26, 0, 200, headerHeight), "Kestrel", Font(pal.serif, headerHeight - 7, true), pal.text,
           Qt::AlignLeft | Qt::AlignVCenter);
      // The caption box spans x 160 to 480, which is centred on a 640-wide screen no matter where
      // the word mark is.
      if (!caption.isEmpty())
        Text(p, QRectF(160, 0, 320, headerHeight), caption, Font(pal.sans, 12), pal.dim, Qt::AlignCenter, false);
    }
  }
  p.end();
  return img;
}

// Layout relative to `box`: a 40-pixel title band, a 2-pixel accent rule at +42, and the subtitle
// from +48 down to the bottom of the box.
void Heading(QPainter &p, const Palette &pal, const QRectF &box, const QString &title, const QString &sub,
             int flags = Qt::AlignHCenter) {
  Text(p, QRectF(box.x(), box.y(), box.width(), 40), title, Font(pal.serif, 30, true), pal.text, flags | Qt::AlignVCenter);
  QRectF line(box.x(), box.y() + 42, box.width(), 1);
  // A centred heading gets a 120-pixel rule centred under it; any other alignment puts the rule at
  // the box's left edge.
  if (flags & Qt::AlignHCenter) line = QRectF(box.center().x() - 60, box.y() + 42, 120, 2);
  else line = QRectF(box.x(), box.y() + 42, 120, 2);
  // The rule is filled in the accent colour.
  p.fillRect(line, pal.accent);
  if (!sub.isEmpty())
    Text(p, QRectF(box.x(), box.y() + 48, box.width(), box.height() - 48), sub, Font(pal.sans, 14), pal.dim,
         flags | Qt::AlignTop, false);
}

// Each label is right-aligned in a 160-pixel box that ends at `right`, so the field slots can
// start a few pixels to its right; each pair gives the row's top.
void FieldLabels(QPainter &p, const Palette &pal, int right, const std::vector<std::pair<int, QString>> &rows,
                 int height) {
  for (const auto &[top, label] : rows)
    Text(p, QRectF(right - 160, top, 160, height), label, Font(pal.sans, 15, true), pal.text,
         Qt::AlignRight | Qt::AlignVCenter);
}

// A dialog picture: bevelled panel with an accent band and a title.
QImage DialogBase(const Palette &pal, QSize size, const QString &title) {
  // Base for every dialog picture: a gradient that starts lighter than the screen backdrops and a
  // glow from the top-left.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, pal.bgTop.lighter(118));
  g.setColorAt(1, pal.bgBottom);
  p.fillRect(img.rect(), g);
  QRadialGradient glow(size.width() * 0.2, 0, size.width() * 0.8);
  QColor a = pal.accent;
  a.setAlpha(60);
  glow.setColorAt(0, a);
  glow.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(img.rect(), glow);
  p.setPen(QPen(pal.accent, 2));
  // A 2-pixel accent frame sits at the very edge; a 1-pixel dark line at 3.5 follows inside it,
  // and the half-pixel offset keeps that line on whole pixels.
  p.drawRect(QRectF(1, 1, size.width() - 2, size.height() - 2));
  p.setPen(QPen(QColor(0, 0, 0, 140), 1));
  p.drawRect(QRectF(3.5, 3.5, size.width() - 7, size.height() - 7));
  // An empty title leaves the whole upper area plain, for dialogs whose labels or controls cover
  // it.
  if (!title.isEmpty()) {
    Text(p, QRectF(16, 10, size.width() - 32, 30), title, Font(pal.serif, 22, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter);
    p.fillRect(QRectF(16, 41, 90, 2), pal.accent2);
  }
  p.end();
  return img;
}

// The gradient's focus sits a third of the radius up and left, for a lit look. The icon fills a
// square 1.1 times the radius, in white.
void Badge(QPainter &p, const Palette &pal, const QPointF &c, qreal r, Icon icon, const QColor &colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(c.x() - r / 3, c.y() - r / 3, r * 1.4);
  g.setColorAt(0, colour.lighter(140));
  g.setColorAt(1, colour.darker(130));
  p.setBrush(g);
  p.setPen(QPen(pal.text, 2));
  p.drawEllipse(c, r, r);
  DrawIcon(p, icon, QRectF(c.x() - r * 0.55, c.y() - r * 0.55, r * 1.1, r * 1.1), Qt::white);
  p.restore();
}

// A spinner animation: `frames` frames of a ring of dots drawn over `back`,
// the part of the dialog picture the spinner covers, so it sits seamlessly
// on the dialog.
std::vector<QImage> Spinner(const Palette &pal, int side, int frames, const QImage &back) {
  // Each frame starts from a fresh copy of `back`, so no dot drawn in one frame carries into the
  // next.
  std::vector<QImage> out;
  for (int f = 0; f < frames; ++f) {
    QImage img = back.copy(0, 0, side, side).convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int dots = 12;
    for (int i = 0; i < dots; ++i) {
      double angle = (i * 2 * M_PI) / dots;
      // The lead dot is f * dots / frames, and age is how many steps dot i trails it. With 12
      // frames at f = 3, dot 3 leads (age 0, drawn in accent2), dot 1 has age 2 and alpha 1 - 2/12
      // ≈ 0.83, and dot 4 has age 11, which the 0.15 floor lifts.
      int age = (f * dots / frames - i + dots) % dots;
      QColor c = pal.accent;
      c.setAlphaF(std::max(0.15, 1.0 - age / double(dots)));
      p.setBrush(age == 0 ? pal.accent2 : c);
      p.setPen(Qt::NoPen);
      // The dots sit on a circle of 0.36 times the side around the centre; each has a radius of
      // 0.075 times the side.
      QPointF at(side / 2.0 + std::cos(angle) * side * 0.36, side / 2.0 + std::sin(angle) * side * 0.36);
      p.drawEllipse(at, side * 0.075, side * 0.075);
    }
    p.end();
    out.push_back(img);
  }
  return out;
}

// Clamping makes a sample beyond the image read its nearest edge pixel. For example, the 10 x 10
// lightPanel sampled at (0, 38) reads (0, 9).
QColor PixelAt(const QImage &img, int x, int y) { return img.pixelColor(std::clamp(x, 0, img.width() - 1), std::clamp(y, 0, img.height() - 1)); }

// ---- the skin ---------------------------------------------------------------

class SkinWriter {
 public:
  // Only a reference to the palette is kept, so the palette must outlive the writer; WriteSkin's
  // argument does.
  SkinWriter(const Palette &pal, const QString &folder) : pal_(pal), folder_(folder) {}

  // Cleared by any Fail; WriteSkin checks it once everything has been written.
  bool ok = true;

  // A single picture becomes a one-frame GIF, for which WriteGif ignores the delay.
  void Gif(const QString &file, const QImage &img) { Gif(file, std::vector<QImage>{img}, 0); }
  void Gif(const QString &file, const std::vector<QImage> &frames, int delayCs) {
    QString error;
    if (!kestrel::skins::WriteGif(folder_ + "/" + file, frames, delayCs, &error)) Fail(file + ": " + error);
  }
  // RGB888 saved as BMP gives 24-bit files with no alpha, as the glyph format needs.
  void Bmp(const QString &file, const QImage &img) {
    if (!img.convertToFormat(QImage::Format_RGB888).save(folder_ + "/" + file, "BMP")) Fail(file);
  }
  // Only records and reports the failure; writing goes on, so one run lists every file that
  // failed.
  void Fail(const QString &what) {
    std::fprintf(stderr, "skinmaker: cannot write %s\n", qPrintable(what));
    ok = false;
  }

  // The key colour differs per glyph, so a style is built for each glyph rather than shared.
  ButtonStyle Primary(const QColor &key) const {
    ButtonStyle s;
    s.top = pal_.btnTop;
    s.bottom = pal_.btnBottom;
    s.border = pal_.btnBorder;
    s.text = pal_.btnText;
    s.key = key;
    s.font = pal_.sans;
    return s;
  }
  // Same text, key and font as the primary style, with the secondary fill and a dimmer border.
  ButtonStyle Secondary(const QColor &key) const {
    ButtonStyle s = Primary(key);
    s.top = pal_.altTop;
    s.bottom = pal_.altBottom;
    s.border = pal_.dim;
    return s;
  }
  // The key colour for a glyph laid on `backdrop` at (x, y): the backdrop's
  // own colour there, nudged so it cannot occur inside the face.
  static QColor KeyOn(const QImage &backdrop, int x, int y) {
    QColor c = PixelAt(backdrop, x, y);
    // Red and blue are forced odd and green even. A backdrop pixel of (10, 20, 36) becomes (11,
    // 20, 37).
    return QColor(c.red() | 1, c.green() & ~1, c.blue() | 1);
  }

  const Palette &pal_;
  QString folder_;
};

// One button picture: file name, pixel size, caption, icon, and whether it takes the secondary
// style.
struct Glyph {
  const char *file;
  int w, h;
  const char *label;
  Icon icon;
  bool secondary;
};

// Draws and writes every file of one skin into `folder`. The screen pictures stay alive as locals
// until the end, because the glyph keys are sampled from them afterwards.
void WriteSkin(const Palette &pal, const QString &folder) {
  QDir().mkpath(folder);
  SkinWriter out(pal, folder);
  // Every screen backdrop is drawn at 640 x 480.
  const QSize screen(640, 480);

  // ---- backgrounds of the screens ----
  // Login (screen 4).
  QImage login = Backdrop(pal, screen, 22, "Sign in");
  {
    // Each screen's painter lives in its own braces, so it has ended before the picture is written
    // or sampled.
    QPainter p(&login);
    p.setRenderHint(QPainter::Antialiasing);
    Heading(p, pal, QRectF(0, 140, 640, 80), "Welcome back", "Sign in with your user name and password");
    Panel(p, pal, QRectF(112, 252, 416, 214));
    // The labels end at x 232, and the slots start at 240.
    FieldLabels(p, pal, 232, {{269, "User name"}, {314, "Password"}}, 30);
    Inset(p, QRectF(240, 267, 250, 34));
    Inset(p, QRectF(240, 312, 250, 34));
    // The hint sits just right of the Add learner button, which runs from x 240 to 392 (152 wide),
    // so the hint starts at 402.
    Text(p, QRectF(402, 417, 118, 39), "New learner? Add yourself here.", Font(pal.sans, 12), pal.dim,
         Qt::AlignLeft | Qt::AlignVCenter, false);
    p.fillRect(QRectF(132, 406, 376, 1), QColor(255, 255, 255, 30));
  }
  out.Gif("login.gif", login);

  // First registration (screen 13, no users yet).
  QImage nousers = Backdrop(pal, screen, 22, "First start");
  {
    QPainter p(&nousers);
    p.setRenderHint(QPainter::Antialiasing);
    Heading(p, pal, QRectF(0, 110, 640, 90), "Welcome to Kestrel", "Create the first learner account to begin.");
    Panel(p, pal, QRectF(130, 212, 380, 242));
    FieldLabels(p, pal, 292, {{227, "First name"}, {258, "Last name"}, {289, "User name"}, {319, "Password"}, {350, "Verify password"}}, 26);
    // Each slot starts 2 pixels above its label row and is 30 tall, against 26 for the label, so
    // the label is centred in it.
    for (int top : {227, 258, 289, 319, 350}) Inset(p, QRectF(298, top - 2, 169, 30));
  }
  out.Gif("nousers.gif", nousers);

  // Adding users (screen 13 with users).
  QImage reg = Backdrop(pal, screen, 22, "Learners");
  {
    QPainter p(&reg);
    p.setRenderHint(QPainter::Antialiasing);
    Heading(p, pal, QRectF(24, 150, 600, 70), "Add a learner", "", Qt::AlignLeft);
    Text(p, QRectF(180, 150, 440, 40), "Fill in the form and press Add. Existing learners are listed on the right.",
         Font(pal.sans, 13), pal.dim, Qt::AlignRight | Qt::AlignVCenter, false);
    Panel(p, pal, QRectF(16, 232, 364, 172));
    FieldLabels(p, pal, 196, {{245, "First name"}, {276, "Last name"}, {307, "User name"}, {338, "Password"}, {369, "Verify password"}}, 26);
    // The same five rows as the first-start screen, moved left and down to leave room for the
    // learner list at the right.
    for (int top : {245, 276, 307, 338, 369}) Inset(p, QRectF(202, top - 2, 169, 30));
    Text(p, QRectF(398, 220, 224, 22), "Learners", Font(pal.sans, 14, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter);
    Inset(p, QRectF(396, 242, 228, 156));
  }
  out.Gif("register.gif", reg);

  // Course selection (screen 5).
  QImage courses = Backdrop(pal, screen, 22, "Courses");
  {
    QPainter p(&courses);
    p.setRenderHint(QPainter::Antialiasing);
    Heading(p, pal, QRectF(0, 96, 640, 90), "Your courses", "Pick a course and press Select, or double-click it.");
    Panel(p, pal, QRectF(128, 188, 431, 200));
    Inset(p, QRectF(139, 198, 409, 180));
  }
  out.Gif("courses.gif", courses);

  // Test type selection (screen 8).
  QImage testtype = Backdrop(pal, screen, 22, "Practice test");
  {
    QPainter p(&testtype);
    p.setRenderHint(QPainter::Antialiasing);
    // The two captions below are placed under the open-book and closed-book buttons (202 wide at x
    // 53), each in a box of the same width.
    Heading(p, pal, QRectF(40, 70, 560, 80), "Practice test", "Choose how you want to take the test.", Qt::AlignLeft);
    Panel(p, pal, QRectF(36, 196, 238, 232));
    Text(p, QRectF(53, 262, 202, 36), "Feedback, hints and references as you go", Font(pal.sans, 12), pal.dim, Qt::AlignCenter, false);
    Text(p, QRectF(53, 349, 202, 36), "Timed, scored like the real exam", Font(pal.sans, 12), pal.dim, Qt::AlignCenter, false);
    Panel(p, pal, QRectF(322, 150, 274, 272));
  }
  out.Gif("testtype.gif", testtype);

  // Resume prompt (screen 11): the question is part of the picture.
  QImage resume = Backdrop(pal, screen, 22, "Practice test");
  {
    QPainter p(&resume);
    p.setRenderHint(QPainter::Antialiasing);
    // The question text is part of the picture, above where the resume buttons are placed.
    Panel(p, pal, QRectF(140, 50, 360, 160));
    Text(p, QRectF(150, 60, 340, 36), "You kept a test for later", Font(pal.serif, 24, true), pal.text, Qt::AlignCenter);
    Text(p, QRectF(156, 98, 328, 44), "Continue where you left off, or start the test anew?", Font(pal.sans, 14), pal.dim,
         Qt::AlignCenter, false);
  }
  out.Gif("resume.gif", resume);

  // A plain backdrop under the default name, for any screen the scheme
  // leaves without a picture of its own.
  out.Gif("Blankbk.gif", Backdrop(pal, screen, 22));

  // Administrator list (screen 15).
  QImage admin = Backdrop(pal, screen, 22, "Administration");
  {
    QPainter p(&admin);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the heading and an empty panel are drawn; everything else on this screen is left to the
    // program.
    Heading(p, pal, QRectF(48, 60, 547, 80), "Learner results", "Every learner's last and best closed-book result per course.", Qt::AlignLeft);
    Panel(p, pal, QRectF(38, 138, 567, 268));
  }
  out.Gif("Adminbk.gif", admin);

  // Course intro movie (screen 12).
  QImage genesis = Backdrop(pal, screen, 22, "Introduction");
  {
    QPainter p(&genesis);
    p.setRenderHint(QPainter::Antialiasing);
    Text(p, QRectF(10, 92, 222, 40), "Course introduction", Font(pal.serif, 22, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter);
    p.fillRect(QRectF(10, 134, 90, 2), pal.accent);
    Text(p, QRectF(10, 142, 222, 60), "Watch the overview, then press Continue to open the first lesson.",
         Font(pal.sans, 13), pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    // The panel starts 10 pixels up and left of the large genesis frame that scheme.ini puts at
    // (242, 160).
    Panel(p, pal, QRectF(232, 150, 356, 282), 12);
  }
  out.Gif("Genbk.gif", genesis);

  // Movie page (screen 2): a thin header, the movie stage and the console.
  QImage page = Backdrop(pal, screen, 14);
  {
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    // A 14-pixel header is under the 18 Backdrop needs for its word mark, so a smaller emblem and
    // title are drawn here without a shadow.
    Emblem(p, pal, QPointF(10, 7), 4.5);
    Text(p, QRectF(20, 0, 120, 14), "Kestrel", Font(pal.serif, 11, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter, false);
    // The large movie frame (336 x 262 at 140, 42 in scheme.ini) spans x 140 to 476 and y 42 to
    // 304; this panel from (130, 32) to (484, 314) leaves a 10-pixel margin on every side.
    Panel(p, pal, QRectF(130, 32, 354, 282), 12);
    Panel(p, pal, QRectF(442, 336, 128, 39), 8);
    Panel(p, pal, QRectF(8, 372, 624, 104), 10);
    // The chapter bar's area (Movie Button Cords 18, 378, 373 x 95) lies 2 pixels inside this slot
    // on every side.
    Inset(p, QRectF(16, 376, 377, 99), 6);
    p.fillRect(QRectF(396, 444, 226, 1), QColor(255, 255, 255, 26));
  }
  out.Gif("pagebk.gif", page);

  // Challenge (screen 3).
  QImage chall = Backdrop(pal, screen, 22, "Challenge");
  {
    QPainter p(&chall);
    p.setRenderHint(QPainter::Antialiasing);
    // An empty slot for the simulation above the button panel.
    Inset(p, QRectF(8, 82, 623, 329), 4);
    Panel(p, pal, QRectF(8, 414, 624, 62), 10);
  }
  out.Gif("Challbk.gif", chall);

  // Test question (screen 7): the mark button sits at (14, 2), 23 x 23, so
  // the word mark starts right of it.
  QImage test = Backdrop(pal, screen, 22, QString(), 34);
  {
    QPainter p(&test);
    p.setRenderHint(QPainter::Antialiasing);
    Inset(p, QRectF(7, 24, 625, 385), 4);
    Panel(p, pal, QRectF(8, 414, 624, 62), 10);
    // The caption is drawn here in a narrower box (160 to 340) because Backdrop was given none, so
    // it stays clear of the offset word mark.
    Text(p, QRectF(160, 0, 180, 22), "Practice test", Font(pal.sans, 12), pal.dim, Qt::AlignCenter, false);
  }
  out.Gif("TestPla.gif", test);

  // Item review (screen 9) and score report (screen 10).
  QImage review = Backdrop(pal, screen, 22, "Item review");
  {
    QPainter p(&review);
    p.setRenderHint(QPainter::Antialiasing);
    // A panel covering most of the screen, behind the answer list.
    Panel(p, pal, QRectF(8, 30, 624, 380), 10);
    // Above the answer list at (62, 134), 518 x 265.
    Heading(p, pal, QRectF(62, 44, 518, 84), "Your answers",
            "Pick a question and press Review item, or Finish to see your score.", Qt::AlignLeft);
    Panel(p, pal, QRectF(40, 418, 514, 55), 10);
  }
  out.Gif("ItemReview.gif", review);
  QImage report = Backdrop(pal, screen, 22, "Score report");
  {
    QPainter p(&report);
    p.setRenderHint(QPainter::Antialiasing);
    // Round the score chart at (40, 150), 543 x 77, and its scores below.
    Panel(p, pal, QRectF(24, 34, 575, 290), 12);
    // The heading's box matches the chart's left edge and width.
    Heading(p, pal, QRectF(40, 48, 543, 90), "Your result",
            "Your score beside the score needed to pass, on a scale from 0 to 1000.", Qt::AlignLeft);
    p.fillRect(QRectF(40, 262, 543, 1), QColor(255, 255, 255, 30));
    Text(p, QRectF(40, 270, 543, 40),
         "The study guide lists every question you missed with its answer and where the course covers it. "
         "A passed closed-book test also earns a certificate.",
         Font(pal.sans, 13), pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    // The panel sits behind the study guide and certificate buttons placed at y 340.
    Panel(p, pal, QRectF(96, 330, 446, 56), 10);
  }
  out.Gif("Reportbkg.gif", report);

  // ---- movie frames ----
  auto frame = [&](QSize size, QRect movie) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, pal.altTop.lighter(120));
    g.setColorAt(1, pal.altBottom.darker(120));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(pal.accent, 2));
    p.drawRect(QRectF(1, 1, size.width() - 2, size.height() - 2));
    p.fillRect(movie.adjusted(-2, -2, 2, 2), QColor(0, 0, 0));
    p.fillRect(movie, QColor(12, 12, 14));
    p.end();
    return img;
  };
  out.Gif("Framelg.gif", frame(QSize(336, 262), QRect(8, 11, 320, 240)));
  out.Gif("Framesm.gif", frame(QSize(176, 140), QRect(8, 10, 160, 120)));

  // ---- dialog pictures ----
  {
    QImage img = DialogBase(pal, QSize(326, 165), "Exit Kestrel?");
    QPainter p(&img);
    // The text box stops at y 98, above where the dialog buttons are placed (y 106 or more).
    Text(p, QRectF(16, 50, 294, 48),
         "Your marks and answers are kept, and a test not kept for later is scored. Quit now?", Font(pal.sans, 14),
         pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    p.end();
    out.Gif("exit.gif", img);
  }
  {
    QImage img = DialogBase(pal, QSize(326, 166), "Login failed");
    QPainter p(&img);
    Text(p, QRectF(16, 50, 294, 48), "The user name or the password is not right. Please try again.", Font(pal.sans, 14), pal.dim,
         Qt::AlignLeft | Qt::AlignTop, false);
    // The badge sits in the lower left, to the side of where the dialog's button goes.
    Badge(p, pal, QPointF(60, 124), 20, Icon::Cross, pal.bad);
    p.end();
    out.Gif("badlogin.gif", img);
  }
  {
    // The message window: its label covers the upper part, so only a frame
    // and a small badge beside the button.
    QImage img = DialogBase(pal, QSize(326, 166), QString());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(16, 100, 294, 1), QColor(255, 255, 255, 40));
    // Drawn 2 pixels lower and smaller than the failed-login badge, under the divider line at y
    // 100.
    Badge(p, pal, QPointF(60, 126), 18, Icon::Help, pal.accent);
    p.end();
    out.Gif("message.gif", img);
  }
  {
    QImage img = DialogBase(pal, QSize(326, 166), QString());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A shadow fading over 140 pixels darkens the left column holding the emblem and name; a thin
    // line at x 142 separates it from the rest.
    QLinearGradient g(0, 0, 140, 0);
    g.setColorAt(0, QColor(0, 0, 0, 60));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(4, 4, 136, 158), g);
    Emblem(p, pal, QPointF(72, 64), 34);
    Text(p, QRectF(10, 104, 124, 30), "Kestrel", Font(pal.serif, 24, true), pal.text, Qt::AlignCenter);
    Text(p, QRectF(10, 132, 124, 20), "video training", Font(pal.sans, 11, false, true), pal.dim, Qt::AlignCenter, false);
    p.fillRect(QRectF(142, 12, 1, 142), QColor(255, 255, 255, 40));
    p.end();
    out.Gif("about.gif", img);
  }
  {
    QImage img = DialogBase(pal, QSize(326, 249), "Training complete");
    QPainter p(&img);
    Text(p, QRectF(16, 46, 294, 24), "You have watched every lesson of this course.", Font(pal.sans, 13), pal.dim,
         Qt::AlignLeft | Qt::AlignVCenter, false);
    // The two choices are stacked with a rule between them at y 149; the text starts at x 100,
    // leaving the left side clear.
    Text(p, QRectF(100, 82, 210, 26), "Try the challenges", Font(pal.sans, 16, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(100, 108, 210, 30), "Practise each task in a live simulation.", Font(pal.sans, 12), pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    Text(p, QRectF(100, 163, 210, 26), "Take the practice test", Font(pal.sans, 16, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(100, 189, 210, 30), "See how ready you are for the exam.", Font(pal.sans, 12), pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    p.fillRect(QRectF(26, 149, 284, 1), QColor(255, 255, 255, 36));
    p.end();
    out.Gif("moviesdone.gif", img);
  }
  {
    QImage img = DialogBase(pal, QSize(326, 165), "Keep this test?");
    QPainter p(&img);
    Text(p, QRectF(16, 50, 294, 52), "Yes keeps your answers so you can continue later; No ends the test now.", Font(pal.sans, 14),
         pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    p.end();
    out.Gif("bookmark.gif", img);
  }
  {
    QImage img = DialogBase(pal, QSize(325, 165), "Not quite");
    QPainter p(&img);
    Text(p, QRectF(16, 50, 294, 50), "That was not the expected step. Try again, or let the coach show you how.", Font(pal.sans, 14),
         pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    p.end();
    out.Gif("challincorrect.gif", img);
  }

  // Buffering and please-wait windows with their spinners.
  // The spinners sit at the windows' Spin places: (182, 8) and (188, 10).
  {
    // The spinner region is copied only after the painter has ended, so it holds the finished
    // dialog. Twelve frames at 8 hundredths each make one turn in about a second.
    QImage img = DialogBase(pal, QSize(320, 260), "Buffering");
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Text(p, QRectF(16, 56, 290, 60), "Preparing the video stream. Playback starts in a moment.", Font(pal.sans, 13), pal.dim,
         Qt::AlignLeft | Qt::AlignTop, false);
    // Two slots, for the progress bar and the status line.
    Inset(p, QRectF(17, 161, 285, 29));
    Inset(p, QRectF(18, 214, 281, 24));
    p.end();
    out.Gif("buffering.gif", img);
    out.Gif("bufferlogo.gif", Spinner(pal, 48, 12, img.copy(182, 8, 48, 48)), 8);
  }
  {
    QImage img = DialogBase(pal, QSize(324, 204), "Please wait");
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The spinner region at (188, 10) lies above this panel.
    Panel(p, pal, QRectF(18, 90, 288, 104), 8);
    p.end();
    out.Gif("pleasewait.gif", img);
    out.Gif("waitlogo.gif", Spinner(pal, 48, 12, img.copy(188, 10, 48, 48)), 8);
  }

  // About this skin, with the link's hot spot drawn where scheme.ini puts it.
  {
    // The underlined line is drawn at (16, 156), 24 high, the same place and height scheme.ini
    // gives the link's hot spot.
    QImage img = DialogBase(pal, QSize(320, 200), "Skin: " + pal.title);
    QPainter p(&img);
    Text(p, QRectF(16, 52, 288, 64), pal.description, Font(pal.sans, 13), pal.dim, Qt::AlignLeft | Qt::AlignTop, false);
    Text(p, QRectF(16, 118, 288, 20), "Made by " + pal.author, Font(pal.sans, 12, false, true), pal.text, Qt::AlignLeft | Qt::AlignVCenter, false);
    QFont f = Font(pal.sans, 13, true);
    f.setUnderline(true);
    Text(p, QRectF(16, 156, 288, 24), "Visit the skin's home page", f, pal.accent2, Qt::AlignLeft | Qt::AlignVCenter, false);
    p.end();
    out.Gif("aboutskin.gif", img);
  }

  // Start-up picture.
  {
    // A header height of 0 leaves the header and word mark out, so the start-up picture draws its
    // own centred emblem and name.
    QImage img = Backdrop(pal, QSize(300, 200), 0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.accent, 2));
    p.drawRect(QRectF(1, 1, 298, 198));
    Emblem(p, pal, QPointF(150, 62), 30);
    Text(p, QRectF(0, 98, 300, 44), "Kestrel", Font(pal.serif, 38, true), pal.text, Qt::AlignCenter);
    Text(p, QRectF(0, 142, 300, 20), "Video training and practice tests", Font(pal.sans, 13), pal.dim, Qt::AlignCenter, false);
    Text(p, QRectF(0, 172, 300, 18), "Starting\u2026", Font(pal.sans, 11, false, true), pal.accent2, Qt::AlignCenter, false);
    p.end();
    out.Gif("init.gif", img);
  }

  // Stream chooser.
  QImage stream = DialogBase(pal, QSize(200, 200), QString());
  {
    QPainter p(&stream);
    // Each rule sits 34 pixels below a choice's top, under the choice glyphs placed from (64, 58).
    for (int top : {54, 89, 123, 158}) p.fillRect(QRectF(56, top + 34, 130, 1), QColor(255, 255, 255, 30));
    p.end();
  }
  out.Gif("StreamBkg.gif", stream);

  // Test report popup.
  {
    QImage img = DialogBase(pal, QSize(160, 191), QString());
    QPainter p(&img);
    for (int top : {44, 74, 104, 136}) p.fillRect(QRectF(10, top, 140, 1), QColor(255, 255, 255, 30));
    p.end();
    out.Gif("RptPopBkg.gif", img);
  }

  // Right and wrong feedback.
  auto feedback = [&](const QString &caption, Icon icon, const QColor &colour) {
    // Both banners are 219 x 51 and differ only in caption, icon and colour.
    QImage img(219, 51, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 51);
    g.setColorAt(0, colour.lighter(125));
    g.setColorAt(1, colour.darker(150));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 170), 2));
    p.drawRect(QRectF(1, 1, 217, 49));
    Badge(p, pal, QPointF(27, 25.5), 17, icon, colour.darker(130));
    // White text with a shadow, legible on either the good or the bad colour.
    Text(p, QRectF(52, 0, 160, 51), caption, Font(pal.serif, 26, true), Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    p.end();
    return img;
  };
  out.Gif("correct.gif", feedback("Correct!", Icon::Check, pal.good));
  out.Gif("incorrect.gif", feedback("Incorrect", Icon::Cross, pal.bad));

  // Chapter bar: background, one button, the pointer arrow (bitmap and GIF).
  {
    // 373 x 95 is the chapter bar size given by Movie Button Cords.
    QImage bar(373, 95, QImage::Format_RGB32);
    QPainter p(&bar);
    QLinearGradient g(0, 0, 0, 95);
    g.setColorAt(0, pal.bgBottom.lighter(150));
    g.setColorAt(1, pal.bgBottom);
    p.fillRect(bar.rect(), g);
    p.end();
    out.Bmp("pgbtback.bmp", bar);
    // The bar writes its captions in black (white on the active button's
    // dark overlay), so the button face is a light one.
    QImage button(340, 19, QImage::Format_RGB32);
    QPainter b(&button);
    QLinearGradient bg(0, 0, 0, 19);
    bg.setColorAt(0, pal.text.darker(104));
    bg.setColorAt(1, pal.dim.lighter(112));
    b.fillRect(button.rect(), bg);
    b.fillRect(QRect(0, 18, 340, 1), QColor(0, 0, 0, 120));
    // A 3-pixel accent strip on the left edge and a dark bottom line separate stacked buttons.
    b.fillRect(QRect(0, 0, 3, 19), pal.accent);
    b.end();
    out.Bmp("pgbutton.bmp", button);
    // The arrow is painted over a solid `back`. The BMP gets a lighter bgBottom, and the GIF gets
    // the movie page's colour at (20, 420), inside the console slot, so it sits on that backdrop.
    auto arrow = [&](const QColor &back) {
      QImage a(12, 19, QImage::Format_RGB32);
      a.fill(back);
      QPainter ap(&a);
      ap.setRenderHint(QPainter::Antialiasing);
      ap.setBrush(pal.accent2);
      ap.setPen(Qt::NoPen);
      ap.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(11, 9.5), QPointF(1, 16)}));
      ap.end();
      return a;
    };
    out.Bmp("arrow.bmp", arrow(pal.bgBottom.lighter(125)));
    out.Gif("arrow.gif", arrow(PixelAt(page, 20, 420)));
  }

  // The certificate emblem: a rosette in the skin's colours, drawn at the
  // size the certificate prints it (136 x 143), so it is never rescaled.
  {
    // Drawn on a white ground at the printed size of 136 x 143.
    auto emblem = [&]() {
      QImage img(136, 143, QImage::Format_RGB32);
      img.fill(Qt::white);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      // Laid out on a 160-unit square around the centre, scaled to the width.
      p.translate(img.width() / 2.0, img.height() / 2.0);
      // The scale is width / 160, or 0.85, so the ±80-unit layout spans the full 136-pixel width;
      // vertically it spans 136 of the 143 pixels, leaving 3.5 above and below.
      p.scale(img.width() / 160.0, img.width() / 160.0);
      const QPointF c(0, 0);
      QPolygonF star;
      for (int i = 0; i < 48; ++i) {
        double a = i * M_PI / 24;
        // 48 points spaced 7.5 degrees apart, alternating radius 76 and 66, give a 24-point
        // serrated rosette.
        double r = (i % 2) ? 66 : 76;
        star << QPointF(c.x() + std::cos(a) * r, c.y() + std::sin(a) * r);
      }
      p.setBrush(pal.accent2);
      p.setPen(QPen(pal.accent2.darker(140), 1.5));
      p.drawPolygon(star);
      QRadialGradient g(c.x() - 18, c.y() - 18, 80);
      g.setColorAt(0, pal.accent.lighter(130));
      g.setColorAt(1, pal.accent.darker(150));
      p.setBrush(g);
      p.setPen(QPen(Qt::white, 3));
      p.drawEllipse(c, 56, 56);
      p.setPen(QPen(QColor(255, 255, 255, 160), 1));
      p.drawEllipse(c, 48, 48);
      // In the scaled space, the diamond sits above the centre, with the two text lines below it.
      Emblem(p, pal, QPointF(0, -14), 17);
      Text(p, QRectF(-56, 8, 112, 22), "CERTIFIED", Font(pal.serif, 16, true), Qt::white, Qt::AlignCenter, false);
      Text(p, QRectF(-56, 28, 112, 16), "Kestrel", Font(pal.sans, 11, false, true), Qt::white, Qt::AlignCenter, false);
      p.end();
      return img;
    };
    QImage e = emblem();
    // The same picture is saved in both formats.
    out.Gif("emblem.gif", e);
    out.Bmp("emblem.bmp", e);
  }

  // ---- button glyphs ----
  struct Placed {
    // Pairs a glyph with the backdrop it is laid on and its top-left position there, from which
    // its key colour is taken.
    Glyph g;
    // These point at pictures declared above in this function, which outlive the loop that reads
    // them.
    const QImage *backdrop;
    int x, y;
  };
  // The dialog pictures' glyphs take their key from an untitled dialog base, since their buttons
  // lie below the title area.
  const QImage plainDialog = DialogBase(pal, QSize(326, 166), QString());
  QImage lightPanel(10, 10, QImage::Format_RGB32);
  lightPanel.fill(QColor(0xA5, 0x94, 0xAD));  // the steps and glossary windows' colour
  // Both mark buttons share the same place, as do both close buttons on lightPanel, so each pair
  // gets the same key colour.
  const std::vector<Placed> glyphs = {
      {{"help.bmp", 17, 15, "", Icon::Help, true}, &login, 580, 2},
      {{"minimize.bmp", 17, 15, "", Icon::Minimize, true}, &login, 600, 2},
      {{"close.bmp", 17, 15, "", Icon::Close, true}, &login, 619, 2},
      {{"help2.bmp", 12, 11, "", Icon::Help, true}, &page, 600, 0},
      {{"minimize2.bmp", 12, 11, "", Icon::Minimize, true}, &page, 613, 0},
      {{"close2.bmp", 12, 11, "", Icon::Close, true}, &page, 626, 0},
      {{"login.bmp", 152, 39, "Log in", Icon::Right, false}, &login, 240, 357},
      {{"adduser.bmp", 152, 39, "Add learner", Icon::None, true}, &login, 240, 417},
      {{"register.bmp", 128, 38, "Register", Icon::Check, false}, &nousers, 316, 403},
      {{"add.bmp", 152, 39, "Add", Icon::Check, false}, &reg, 206, 412},
      {{"cancel.bmp", 152, 39, "Back", Icon::Left, true}, &reg, 24, 412},
      {{"admin.bmp", 152, 39, "Results", Icon::Report, true}, &reg, 378, 407},
      {{"select.bmp", 152, 39, "Select", Icon::Right, false}, &courses, 282, 417},
      {{"continue.bmp", 202, 39, "Continue", Icon::Right, false}, &genesis, 10, 209},
      {{"play.bmp", 32, 27, "", Icon::Play, false}, &page, 450, 342},
      {{"pause.bmp", 32, 27, "", Icon::Pause, false}, &page, 490, 342},
      {{"stop.bmp", 32, 27, "", Icon::Stop, false}, &page, 529, 342},
      {{"directory.bmp", 60, 60, "Lessons", Icon::Directory, false}, &page, 397, 380},
      {{"challenge.bmp", 60, 60, "Tasks", Icon::Challenge, false}, &page, 477, 381},
      {{"test.bmp", 60, 60, "Test", Icon::Test, false}, &page, 555, 380},
      {{"glossary.bmp", 103, 25, "Glossary", Icon::Search, true}, &page, 401, 447},
      {{"interact.bmp", 103, 25, "Practice", Icon::Interact, true}, &page, 515, 447},
      {{"openbook.bmp", 202, 39, "Open book", Icon::Reference, false}, &testtype, 53, 218},
      {{"closedbook.bmp", 202, 39, "Closed book", Icon::Test, false}, &testtype, 53, 305},
      {{"prev.bmp", 55, 34, "", Icon::Left, true}, &test, 16, 438},
      {{"next.bmp", 55, 34, "", Icon::Right, true}, &test, 87, 438},
      {{"itemreview.bmp", 51, 51, "Review", Icon::Review, false}, &test, 181, 423},
      {{"exhibit.bmp", 51, 51, "Exhibit", Icon::Exhibit, false}, &test, 256, 423},
      {{"hint.bmp", 51, 51, "Hint", Icon::Hint, false}, &test, 330, 423},
      {{"reference.bmp", 51, 51, "Refs", Icon::Reference, false}, &test, 406, 423},
      {{"report.bmp", 51, 51, "Score", Icon::Report, false}, &test, 480, 423},
      {{"main.bmp", 51, 51, "Lessons", Icon::Home, true}, &test, 557, 423},
      {{"markclosed.bmp", 23, 23, "", Icon::MarkClosed, false}, &test, 14, 2},
      {{"markopen.bmp", 23, 23, "", Icon::MarkOpen, true}, &test, 14, 2},
      {{"incomplete.bmp", 162, 35, "Incomplete items", Icon::None, true}, &review, 55, 428},
      {{"finish.bmp", 132, 35, "Finish", Icon::Check, false}, &review, 244, 428},
      {{"review.bmp", 132, 35, "Review item", Icon::Review, false}, &review, 407, 428},
      {{"studyguide.bmp", 162, 35, "Study guide", Icon::Print, false}, &report, 112, 340},
      {{"certificate.bmp", 162, 35, "Certificate", Icon::Print, false}, &report, 364, 340},
      {{"yes.bmp", 87, 37, "Yes", Icon::None, false}, &plainDialog, 55, 109},
      {{"newtest.bmp", 202, 39, "Start a new test", Icon::None, true}, &resume, 276, 150},
      {{"no.bmp", 87, 37, "No", Icon::None, true}, &plainDialog, 180, 109},
      {{"done.bmp", 152, 39, "Done", Icon::Check, false}, &admin, 110, 415},
      {{"print.bmp", 152, 39, "Print log", Icon::Print, true}, &admin, 348, 415},
      {{"stepsclose.bmp", 152, 39, "Close", Icon::Close, true}, &lightPanel, 0, 0},
      {{"steps.bmp", 51, 51, "Steps", Icon::Steps, false}, &chall, 256, 423},
      {{"tryagain.bmp", 132, 35, "Try again", Icon::None, false}, &plainDialog, 18, 106},
      {{"coachme.bmp", 132, 35, "Coach me", Icon::Play, true}, &plainDialog, 171, 106},
      {{"return.bmp", 132, 35, "Return to test", Icon::Left, false}, &plainDialog, 15, 146},
      {{"glossaryclose.bmp", 152, 39, "Close", Icon::Close, true}, &lightPanel, 0, 0},
      {{"choice.bmp", 25, 25, "", Icon::Dot, false}, &stream, 64, 58},
  };
  for (const Placed &pl : glyphs) {
    // The sample is taken at the glyph's bottom-left pixel on its backdrop. For login.bmp at (240,
    // 357), 39 high, that is login at (240, 395).
    QColor key = SkinWriter::KeyOn(*pl.backdrop, pl.x, pl.y + pl.g.h - 1);
    ButtonStyle style = pl.g.secondary ? out.Secondary(key) : out.Primary(key);
    // The label is converted from UTF-8, and an empty label leaves the face with only its icon.
    out.Bmp(pl.g.file, ButtonFace(QSize(pl.g.w, pl.g.h), QString::fromUtf8(pl.g.label), pl.g.icon, style));
  }

  // ---- scheme.ini and info.txt ----
  auto colour = [&](const QColor &c) {
    // Packs blue, green and red into the low three bytes under a fixed 02 high byte. Harbor's
    // bgBottom of (10, 20, 36) gives 0224140A.
    uint32_t v = 0x02000000u | (uint32_t(c.blue()) << 16) | (uint32_t(c.green()) << 8) | uint32_t(c.red());
    // The hex is padded to 8 digits, and toUpper also turns the "0x" prefix into "0X", so the
    // replace restores it. Harbor writes "$0224140A", and Ember's bgBottom of (20, 13, 10) gives
    // "0x020A0D14".
    return QString("%1%2").arg(pal.numberStyle).arg(v, 8, 16, QChar('0')).toUpper().replace("0X", "0x");
  };
  QFile scheme(folder + "/scheme.ini");
  // Truncate replaces a scheme.ini left by an earlier run. On failure the function returns here,
  // before info.txt and the final check.
  if (!scheme.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    out.Fail("scheme.ini");
    return;
  }
  QTextStream s(&scheme);
  // Lines end in CRLF. The positions and sizes written here are the ones the pictures above are
  // laid out for, such as the movie frames, the chapter bar and the link hot spot.
  s << "; " << pal.title << " skin for Kestrel: " << pal.description << "\r\n"
    << "[Misc]\r\n"
    << "btnHelp=help.bmp\r\nbtnMinimize=minimize.bmp\r\nbtnClose=close.bmp\r\n"
    << "btnHelp2=help2.bmp\r\nbtnMinimize2=minimize2.bmp\r\nbtnClose2=close2.bmp\r\n"
    << "BadLogin=badlogin.gif\r\nAbout=about.gif\r\nExit=exit.gif\r\nMessagePopup=message.gif\r\n"
    << "MoviesDone=moviesdone.gif\r\nBookmarkTest=bookmark.gif\r\n"
    << "Main Form Color=" << colour(pal.bgBottom) << "\r\n"
    << "Large Genesis Frame Left=242\r\nLarge Genesis Frame Top=160\r\n"
    << "Large Genesis Movie Left=250\r\nLarge Genesis Movie Top=171\r\n"
    << "Large Movie Frame Left=140\r\nLarge Movie Frame Top=42\r\n"
    << "Large Movie Left=148\r\nLarge Movie Top=53\r\n"
    << "Small Genesis Frame Left=333\r\nSmall Genesis Frame Top=196\r\n"
    << "Small Genesis Movie Left=341\r\nSmall Genesis Movie Top=206\r\n"
    << "Small Movie Frame Left=220\r\nSmall Movie Frame Top=130\r\n"
    << "Small Movie Left=228\r\nSmall Movie Top=140\r\n"
    << "Motion Movie Left=11\r\nMotion Movie Top=12\r\n"
    << "[User Registration Screen]\r\nbackground=login.gif\r\nbtnLogin=login.bmp\r\nbtnAddUser=adduser.bmp\r\n"
    << "[NoUsers Screen]\r\nbackground=nousers.gif\r\n"
    << "[Registration Screen]\r\nbackground=register.gif\r\nbtnEnter=register.bmp\r\nbtnAdd=add.bmp\r\n"
    << "btnCancel=cancel.bmp\r\nbtnAdmin=admin.bmp\r\n"
    << "[Course Selection Screen]\r\nbackground=courses.gif\r\nbtnSelectCourse=select.bmp\r\n"
    << "ListBox Color=" << colour(pal.bgBottom.lighter(130)) << "\r\n"
    << "ListBox Font Color=16777215\r\nListBox Font Size=12\r\nListBox Font=" << pal.listFont << "\r\n"
    << "[Genesis Screen]\r\nbackground=Genbk.gif\r\nbtnContinue=continue.bmp\r\nFramelg=Framelg.gif\r\nFramesm=Framesm.gif\r\n"
    << "[Movie Page Screen]\r\nbackground=pagebk.gif\r\nArrow=arrow.gif\r\npgbtback=pgbtback.bmp\r\npgButton=pgbutton.bmp\r\n"
    << "Arrowbmp=arrow.bmp\r\nbtnPlay=play.bmp\r\nbtnPause=pause.bmp\r\nbtnStop=stop.bmp\r\n"
    << "btnDirectory=directory.bmp\r\nbtnTest=test.bmp\r\nbtnChallenge=challenge.bmp\r\nbtnGlossary=glossary.bmp\r\n"
    << "btnInteract=interact.bmp\r\nMovie Button Cords=18,378,373,95\r\n"
    << "[Challenge Page Screen]\r\nbackground=Challbk.gif\r\nbtnClose=stepsclose.bmp\r\nbtnSteps=steps.bmp\r\n"
    << "btnTry=tryagain.bmp\r\nbtnCoach=coachme.bmp\r\nChallIncorrect=challincorrect.gif\r\n"
    << "[Glossary Screen]\r\nbtnClose=glossaryclose.bmp\r\n"
    << "[Test Type Selection Screen]\r\nbackground=testtype.gif\r\nbtnPre=openbook.bmp\r\nbtnPost=closedbook.bmp\r\n"
    << "[Test Screen]\r\nbackground=TestPla.gif\r\nCorrect=correct.gif\r\nIncorrect=incorrect.gif\r\n"
    << "RptPopBackground=RptPopBkg.gif\r\nbtnLeft=prev.bmp\r\nbtnRight=next.bmp\r\nbtnItem=itemreview.bmp\r\n"
    << "btnExhibit=exhibit.bmp\r\nbtnHint=hint.bmp\r\nbtnRef=reference.bmp\r\nbtnReport=report.bmp\r\nbtnMain=main.bmp\r\n"
    << "btnMClosed=markclosed.bmp\r\nbtnMOpen=markopen.bmp\r\nbtnReturn=return.bmp\r\n"
    << "[Bookmark Screen]\r\nbackground=resume.gif\r\nbtnYes=yes.bmp\r\nbtnNew=newtest.bmp\r\nbtnNo=no.bmp\r\n"
    << "[Item Review Screen]\r\nbackground=ItemReview.gif\r\nbtnIncomplete=incomplete.bmp\r\nbtnFinish=finish.bmp\r\nbtnReview=review.bmp\r\n"
    << "[Exam Analysis Screen]\r\nbackground=Reportbkg.gif\r\nbtnPSG=studyguide.bmp\r\nbtnCert=certificate.bmp\r\n"
    << "[Admin Screen]\r\nBackground=Adminbk.gif\r\nbtnDone=done.bmp\r\nbtnPrint=print.bmp\r\n"
    << "[Buffering Screen]\r\nbackground=buffering.gif\r\nlogo=bufferlogo.gif\r\n"
    << "[Please Wait Screen]\r\nbackground=pleasewait.gif\r\nlogo=waitlogo.gif\r\nLogo Speed=1\r\n"
    << "[About Skin Screen]\r\nbackground=aboutskin.gif\r\nLink Visible=1\r\nLink Address=" << pal.link << "\r\n"
    << "Link X=16\r\nLink Y=156\r\nLink Width=200\r\nLink Height=24\r\n"
    << "[Init Screen]\r\nbackground=init.gif\r\n"
    << "[Stream Selection Screen]\r\nbackground=StreamBkg.gif\r\nchoice1=choice.bmp\r\nchoice2=choice.bmp\r\n"
    << "choice3=choice.bmp\r\nchoice4=choice.bmp\r\n"
    << "[Stream Select Screen]\r\nFont=Times New Roman\r\nFont Size=20\r\nFont Bold=1\r\n3D=1\r\n"
    << "Font Highlight Color=16777215\r\nFont Shadow Color=0\r\nFont Color=" << colour(pal.accent2) << "\r\n";
  // Closing flushes the stream and file before info.txt is opened.
  scheme.close();

  QFile info(folder + "/info.txt");
  if (!info.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    out.Fail("info.txt");
    return;
  }
  QTextStream i(&info);
  // Four tip lines, also with CRLF endings.
  i << "Tip: press Lessons to jump to any chapter of the course.\r\n"
    << "Tip: a tick in the lesson list marks what you have already watched.\r\n"
    << "Tip: the practice test remembers a test you keep for later.\r\n"
    << "Tip: Glossary explains every term used in the course.\r\n";
  info.close();
  // Any failed file ends the whole run with status 1, so a failure in Harbor stops Ember from
  // being drawn.
  if (!out.ok) std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  // A wrong argument count exits with 2, apart from the 1 used for write failures.
  if (argc != 2) {
    std::fprintf(stderr, "usage: skinmaker OUTDIR\n");
    return 2;
  }
  // Drawing needs fonts but no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  // Harbor is written first, then Ember, each into OUTDIR/<name>.
  for (const Palette &pal : {Harbor(), Ember()}) WriteSkin(pal, root + "/" + pal.name);
  return 0;
}
