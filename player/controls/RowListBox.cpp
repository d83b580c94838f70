/*
 * Implements a QListWidget whose rows are measured and drawn by the box itself: the delegate
 * forwards sizeHint to MeasureItem and paint to DrawItem. Each item keeps its text, plus its
 * prefix, kind and object in user roles. MeasureItem and DrawItem follow the same branches on the
 * kind (heading font, indent, prefix width, picture width and gaps), so a change to one must be
 * made to the other. Anything that alters heights, such as a new kind, a resize or new fonts,
 * schedules a fresh item layout. MarkImages builds the two mark pictures once, on first use.
 */
#include "controls/RowListBox.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Codec.h"

namespace kestrel::player {

namespace {

// Word-wrapped text with tabs expanded; "&" is drawn as it stands.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;
// The height bound is large enough that boundingRect wraps the text only by width and never cuts
// it off by height.
constexpr int kTallest = 1 << 24;

// The custom item-data roles sit at and above Qt::UserRole so that they stay clear of Qt's own
// roles.
constexpr int kPrefixRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kObjectRole = Qt::UserRole + 2;

bool IsHeading(int32_t kind) { return kind == lrHeading || kind == lrHeading2; }
// Any kind that is not two-part, a heading or indented is a picture row, and its kind is the
// picture number passed to Draw; for example, lrViewed draws picture 1.
bool IsPictureRow(int32_t kind) { return kind != lrTwoPart && !IsHeading(kind) && kind != lrIndented; }

// The height of Text word-wrapped into Width pixels (at least one line).
int WrappedHeight(const QFontMetrics &fm, int width, const QString &text) {
  // A width of at least 1 lets a zero or negative space still be measured.
  QRect bounds = fm.boundingRect(QRect(0, 0, std::max(width, 1), kTallest), kTextFlags, text);
  return std::max(bounds.height(), fm.height());
}

// The gaps that centre a picture row's picture and its first text line
// against each other: Above lowers the text, Below lowers the picture.
void PictureGaps(const TImageList &images, int textHeight, int &above, int &below) {
  above = 0;
  below = 0;
  // For example, with a 17-pixel picture and a 13-pixel line, above is 2 and below is 0; with a
  // 21-pixel line, above is 0 and below is 2.
  if (images.Height > textHeight) above = (images.Height - textHeight) / 2;
  else below = (textHeight - images.Height) / 2;
}

class SpecialDelegate : public QAbstractItemDelegate {
 public:
  explicit SpecialDelegate(TSpecialListBox *box) : QAbstractItemDelegate(box), box_(box) {}

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    painter->save();
    // The clip keeps anything drawn beyond the measured row out of the neighbouring rows.
    painter->setClipRect(option.rect);
    box_->DrawItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
    // Rows are as wide as the viewport, so the text wraps to the same width that MeasureItem used.
    return QSize(box_->viewport()->width(), box_->MeasureItem(index.row()));
  }

 private:
  TSpecialListBox *box_;
};

// Draws a 25 × 17 image on a transparent ground with a shaded ball at its left. When checked, it
// adds a tick stroked twice: first a wide dark pen, then a narrower bright pen over it, which
// leaves a dark outline around the tick.
QImage DrawMark(bool checked) {
  QImage image(25, 17, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient ball(QPointF(7.0, 6.0), 8.0, QPointF(6.0, 5.0));
  ball.setColorAt(0.0, QColor(190, 215, 255));
  ball.setColorAt(0.5, QColor(40, 90, 210));
  ball.setColorAt(1.0, QColor(10, 30, 110));
  p.setPen(QPen(QColor(10, 25, 90), 1.0));
  p.setBrush(ball);
  p.drawEllipse(QRectF(2.5, 1.5, 14.0, 14.0));
  if (checked) {
    QPainterPath tick;
    tick.moveTo(6.0, 8.5);
    tick.lineTo(11.0, 14.0);
    tick.lineTo(23.0, 1.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 40, 0), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    p.setPen(QPen(QColor(255, 215, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
  }
  return image;
}

}  // namespace

void TImageList::Draw(QPainter &painter, int X, int Y, int Index) const {
  // An out-of-range number draws nothing, so a picture-row kind with no picture leaves its space
  // blank.
  if (Index < 0 || Index >= Count()) return;
  painter.drawImage(X, Y, Images[static_cast<size_t>(Index)]);
}

const TImageList &MarkImages() {
  // The function-local static is built on the first call only, and C++ makes that initialisation
  // thread-safe.
  static const TImageList marks = [] {
    TImageList list(25, 17);
    list.Images.push_back(DrawMark(false));
    list.Images.push_back(DrawMark(true));
    return list;
  }();
  return marks;
}

TSpecialListBox::TSpecialListBox(QWidget *parent) : QListWidget(parent) {
  setItemDelegate(new SpecialDelegate(this));
  // Non-uniform sizes make the view ask the delegate's sizeHint for each row.
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  // Setting both Base and Window makes the area below the last row match the rows' own fill.
  SetColor(Qt::white);
  SectionFont = font();
}

TSpecialListBox::~TSpecialListBox() = default;

void TSpecialListBox::SetColor(const QColor &color) {
  color_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, color);
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
  viewport()->update();
}

void TSpecialListBox::SetFontColor(const QColor &color) {
  fontColor_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::Text, color);
  setPalette(pal);
  viewport()->update();
}

// doItemsLayout asks every row's size hint again at once, rather than later.
void TSpecialListBox::Remeasure() { doItemsLayout(); }

void TSpecialListBox::AddRow(const std::string &Text, int32_t Object, const std::string &Prefix, int32_t Kind) {
  auto *item = new QListWidgetItem(FromAnsi(Text));
  item->setData(kPrefixRole, FromAnsi(Prefix));
  item->setData(kKindRole, Kind);
  item->setData(kObjectRole, Object);
  addItem(item);
}

void TSpecialListBox::Clear() { clear(); }

std::string TSpecialListBox::ItemText(int Index) const {
  const QListWidgetItem *it = item(Index);
  // The readers return an empty string or 0 for an index with no item.
  return it ? ToAnsi(it->text()) : std::string();
}

int32_t TSpecialListBox::ItemObject(int Index) const {
  const QListWidgetItem *it = item(Index);
  return it ? it->data(kObjectRole).toInt() : 0;
}

std::string TSpecialListBox::Prefix(int Index) const {
  const QListWidgetItem *it = item(Index);
  return it ? ToAnsi(it->data(kPrefixRole).toString()) : std::string();
}

int32_t TSpecialListBox::Kind(int Index) const {
  const QListWidgetItem *it = item(Index);
  return it ? it->data(kKindRole).toInt() : 0;
}

void TSpecialListBox::SetKind(int Index, int32_t Kind) {
  QListWidgetItem *it = item(Index);
  if (!it) return;
  it->setData(kKindRole, Kind);
  // The kind decides the row's height too.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

int TSpecialListBox::ItemIndex() const {
  QListWidgetItem *it = currentItem();
  // A current item that is not selected, for example after clearSelection, counts as no selection.
  return it && it->isSelected() ? row(it) : -1;
}

void TSpecialListBox::SetItemIndex(int Index) {
  if (Index < 0 || Index >= count()) {
    // Any out-of-range index, not just -1, clears both the current row and the selection.
    setCurrentRow(-1);
    clearSelection();
    return;
  }
  setCurrentRow(Index);
  scrollToItem(item(Index));
}

int TSpecialListBox::RowAt(const QPoint &point) const {
  QListWidgetItem *it = itemAt(point);
  return it ? row(it) : -1;
}

int TSpecialListBox::MeasureItem(int Index) const { return MeasureItem(Index, viewport()->width()); }

int TSpecialListBox::MeasureItem(int Index, int Width) const {
  const int32_t kind = Kind(Index);
  const QString text = FromAnsi(ItemText(Index));
  int left = 0;
  int above = 0;
  int below = 0;
  QFont rowFont = font();
  if (kind == lrTwoPart) {
    const QString prefix = FromAnsi(Prefix(Index));
    if (!prefix.isEmpty()) {
      // A row with a prefix keeps one line of the text font below its text.
      above = QFontMetrics(font()).height();
      // The text starts after the prefix, measured in the section font that DrawItem draws it in.
      left += QFontMetrics(SectionFont).horizontalAdvance(prefix);
    }
  } else if (IsHeading(kind)) {
    rowFont = SectionFont;
  } else if (kind == lrIndented) {
    // For example, with Spacing 4, an indented row's text starts 12 + 4 = 16 pixels in.
    left += 3 * Spacing;
  } else if (ImageList) {
    // The gaps centre the picture against one line of the row font.
    PictureGaps(*ImageList, QFontMetrics(rowFont).height(), above, below);
    left += ImageList->Width;
  }
  // Every kind gets one Spacing before its text, matching the step in DrawItem.
  left += Spacing;
  // For example, a 300-pixel row with a 25-pixel picture and Spacing 4 wraps its text into 271
  // pixels.
  int height = WrappedHeight(QFontMetrics(rowFont), Width - left, text) + above + below;
  // With an image list set, any row is at least as tall as a picture plus the gaps.
  if (ImageList && ImageList->Height > height) height = ImageList->Height + above + below;
  return height;
}

void TSpecialListBox::DrawItem(QPainter &painter, int Index, const QRect &Rect, bool Selected) const {
  const int32_t kind = Kind(Index);
  const QString text = FromAnsi(ItemText(Index));
  // Two-part rows never show the selection colours.
  const bool showSelection = Selected && kind != lrTwoPart;
  // The whole row rectangle is filled, because the delegate clears nothing behind it.
  painter.fillRect(Rect, showSelection ? palette().color(QPalette::Highlight) : color_);

  QRect r = Rect;
  QFont rowFont = font();
  QColor rowColor = fontColor_;
  if (IsHeading(kind)) {
    rowFont = SectionFont;
    rowColor = SectionFontColor;
  } else if (kind == lrIndented) {
    r.setLeft(r.left() + 3 * Spacing);
  } else if (kind == lrTwoPart) {
    const QString prefix = FromAnsi(Prefix(Index));
    painter.setFont(SectionFont);
    painter.setPen(SectionFontColor);
    // The prefix is drawn from the row's left edge, and the text then starts past its advance
    // width.
    painter.drawText(r, kTextFlags, prefix);
    r.setLeft(r.left() + QFontMetrics(SectionFont).horizontalAdvance(prefix));
  } else if (ImageList && IsPictureRow(kind)) {
    int above = 0;
    int below = 0;
    PictureGaps(*ImageList, QFontMetrics(rowFont).height(), above, below);
    // The picture is lowered by below and the text by above, so the two are centred on each other.
    ImageList->Draw(painter, r.left(), r.top() + below, kind);
    r.setLeft(r.left() + ImageList->Width);
    r.setTop(r.top() + above);
  }
  r.setLeft(r.left() + Spacing);
  painter.setFont(rowFont);
  // Selected rows use the palette's highlighted text colour instead of the heading or font colour.
  painter.setPen(showSelection ? palette().color(QPalette::HighlightedText) : rowColor);
  painter.drawText(r, kTextFlags, text);
}

void TSpecialListBox::mousePressEvent(QMouseEvent *event) {
  // Only the left button chooses a row; a right press leaves the selection.
  if (event->button() != Qt::LeftButton) {
    // Accepting the press keeps it from reaching the base class and the parent, so the selection
    // stays as it is.
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

void TSpecialListBox::mouseReleaseEvent(QMouseEvent *event) {
  const bool left = event->button() == Qt::LeftButton;
  // Whether the release lies over a row is checked before the base class handles the release.
  const bool onRow = RowAt(event->position().toPoint()) >= 0;
  if (left) QListWidget::mouseReleaseEvent(event);
  else event->accept();
  // Click fires only for a left release over a row, while MouseUp fires for every button.
  if (left && onRow) emit Click();
  emit MouseUp(event->button(), event->position().toPoint());
}

void TSpecialListBox::resizeEvent(QResizeEvent *event) {
  // The base handler runs first so the viewport has its new width before the layout is scheduled.
  QListWidget::resizeEvent(event);
  // Rows wrap to the new width.
  scheduleDelayedItemsLayout();
}

}  // namespace kestrel::player
