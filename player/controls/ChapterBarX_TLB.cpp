/*
 * Implements the chapter-bar widget, along with helpers that turn Windows cursor numbers and
 * colour values into Qt ones and load pictures from disk. Each setter stores its value (and
 * reloads a picture where one is named). It then calls update() when only the drawing changes, or
 * LayoutChanged() when button places change, which also re-reports where the pointer goes.
 * ButtonRect is the one layout calculation: painting, hit testing, MarkRect and PointerPos all
 * derive from it. Host events go through Post, so handlers run from the event loop after the bar's
 * own code returns. The activeChanges_ counter lets an outdated active-button event drop itself.
 */
#include "controls/ChapterBarX_TLB.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "Codec.h"
#include "Paths.h"

namespace kestrel::player {

namespace {

// Over a button picture this fill gets alpha 170, so the picture shows through the highlight.
const QColor kActiveFill(0, 0, 128);
const QColor kMarkFill(0, 128, 0);
const QColor kFaceFill(224, 224, 224);
// The mark is an 11-pixel square inset 3 pixels; captions begin after 2*3+11 = 17 pixels, whether
// or not the button is marked, so they line up.
constexpr int kMarkSize = 11;
constexpr int kMarkInset = 3;

}  // namespace

// Any number not listed, including 0 and every positive value, gives the arrow; several pairs
// share one shape.
Qt::CursorShape CursorShapeFor(int16_t cursor) {
  switch (cursor) {
    case -1: return Qt::BlankCursor;
    case -3: return Qt::CrossCursor;
    case -4: return Qt::IBeamCursor;
    case -6: return Qt::SizeBDiagCursor;
    case -7: return Qt::SizeVerCursor;
    case -8: return Qt::SizeFDiagCursor;
    case -9: return Qt::SizeHorCursor;
    case -10: return Qt::UpArrowCursor;
    case -11: return Qt::WaitCursor;
    case -12: case -16: return Qt::DragMoveCursor;
    case -13: case -18: return Qt::ForbiddenCursor;
    case -14: return Qt::SplitHCursor;
    case -15: return Qt::SplitVCursor;
    case -17: case -19: return Qt::BusyCursor;
    case -20: return Qt::WhatsThisCursor;
    case -21: return Qt::PointingHandCursor;
    case -22: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

// With the top bit set, the low byte picks a palette role; otherwise bits 24 to 30 are ignored and
// the three low bytes are red, green and blue.
QColor ColorFromTColor(TColor color, const QPalette &palette) {
  const uint32_t v = static_cast<uint32_t>(color);
  if (v & 0x80000000u) {
    // The system colours the controls are likely to meet; the rest fall
    // back to the window colour.
    switch (v & 0xFF) {
      case 5: return palette.color(QPalette::Base);          // window
      case 8: return palette.color(QPalette::WindowText);    // window text
      case 13: return palette.color(QPalette::Highlight);    // highlight
      case 14: return palette.color(QPalette::HighlightedText);
      case 15: return palette.color(QPalette::Button);       // button face
      case 18: return palette.color(QPalette::ButtonText);
      default: return palette.color(QPalette::Window);
    }
  }
  // For example the default 0x00C0C0C0 gives (192, 192, 192), and 0x000000FF gives pure red.
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

QImage LoadControlPicture(const std::string &fileName) {
  // 64 << 20 is 67,108,864 bytes; larger files are refused before the buffer is allocated.
  constexpr std::streamoff kMaxPictureBytes = 64 << 20;
  if (fileName.empty()) return QImage();
  std::optional<std::string> native = TryNativePath(fileName);
  if (!native) return QImage();
  // Opening at the end (ios::ate) makes tellg return the file size.
  std::ifstream in(*native, std::ios::binary | std::ios::ate);
  if (!in) return QImage();
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxPictureBytes) return QImage();
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return QImage();
  // fromData detects the format from the bytes and gives a null image when they are no picture it
  // knows.
  return QImage::fromData(bytes);
}

TChapterBarX::TChapterBarX(QWidget *parent) : QWidget(parent) {
  setMouseTracking(false);
  // paintEvent fills the whole rect before anything else, which this attribute relies on.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TChapterBarX::~TChapterBarX() = default;

void TChapterBarX::Post(std::function<void()> call) {
  // The context object drops the call when the bar is destroyed first.
  QTimer::singleShot(0, this, std::move(call));
}

// ---------------------------------------------------------------- properties

void TChapterBarX::SetBackground(const std::string &fileName) {
  background_ = fileName;
  backgroundImage_ = LoadControlPicture(fileName);
  update();
}

void TChapterBarX::SetStretchBackground(bool value) {
  stretchBackground_ = value;
  update();
}

// The picture's height is the button height, so a new picture moves every button.
void TChapterBarX::SetButtonFilename(const std::string &fileName) {
  buttonFilename_ = fileName;
  buttonImage_ = LoadControlPicture(fileName);
  LayoutChanged();
}

void TChapterBarX::SetLinesVisible(int32_t value) {
  // Example: -5 becomes 0 (no buttons) and 5000 becomes 4096.
  linesVisible_ = std::clamp(value, 0, kMaxButtons);
  LayoutChanged();
}

void TChapterBarX::SetTopMargin(int32_t value) {
  topMargin_ = value;
  LayoutChanged();
}

void TChapterBarX::SetArrowFilename(const std::string &fileName) {
  arrowFilename_ = fileName;
  arrowImage_ = LoadControlPicture(fileName);
  // A bitmap without transparency of its own is drawn the way such pointer
  // bitmaps are made: its bottom-left pixel's colour is the see-through one.
  if (!arrowImage_.isNull() && !arrowImage_.hasAlphaChannel()) {
    // The key is taken from x 0, y height-1.
    const QRgb key = arrowImage_.pixel(0, arrowImage_.height() - 1);
    // ARGB32 gives 32-bit QRgb scan lines with an alpha byte, so a pixel can become fully
    // transparent.
    QImage masked = arrowImage_.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
      QRgb *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
      for (int x = 0; x < masked.width(); ++x) {
        // Only the RGB bits are compared; a matching pixel becomes 0, transparent black.
        if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
      }
    }
    arrowImage_ = masked;
  }
  update();
}

// The value is not range-checked; an index with no shown button makes ButtonRect empty, so nothing
// is highlighted and no arrow or pointer report appears.
void TChapterBarX::SetActiveButton(int32_t value) {
  if (value == activeButton_) return;
  activeButton_ = value;
  // Example: assigning 2 then 5 before the loop runs posts calls tagged 1 and 2; the first sees
  // the counter at 2 and drops, and only 5 is reported.
  const uint64_t change = ++activeChanges_;
  update();
  // MovePointer posts before the change event below, so the host learns the pointer place first.
  MovePointer();
  if (OnActiveButtonChanged) {
    auto handler = OnActiveButtonChanged;
    Post([this, handler, value, change] {
      if (change == activeChanges_) handler(this, value);
    });
  }
}

void TChapterBarX::SetArrowLeftMargin(int32_t value) {
  arrowLeftMargin_ = value;
  LayoutChanged();
}

void TChapterBarX::SetAlignment(TAlignment value) {
  alignment_ = value;
  update();
}

void TChapterBarX::SetBevelInner(TBevelCut value) {
  bevelInner_ = value;
  update();
}

void TChapterBarX::SetBevelOuter(TBevelCut value) {
  bevelOuter_ = value;
  update();
}

void TChapterBarX::SetBevelWidth(int32_t value) {
  bevelWidth_ = std::max(0, value);
  update();
}

void TChapterBarX::SetBorderWidth(int32_t value) {
  borderWidth_ = std::max(0, value);
  update();
}

void TChapterBarX::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  update();
}

void TChapterBarX::SetCaption(const std::string &value) {
  caption_ = value;
  update();
}

void TChapterBarX::SetColor(TColor value) {
  color_ = value;
  update();
}

void TChapterBarX::SetFont(const QFont &value) {
  setFont(value);
  update();
}

void TChapterBarX::SetCursor(int16_t value) {
  cursor_ = value;
  setCursor(QCursor(CursorShapeFor(value)));
}

void TChapterBarX::SetMaxNumInColumn(int32_t value) {
  // 0 (and any negative value, clamped to 0) means as many per column as fit the height.
  maxNumInColumn_ = std::max(0, value);
  LayoutChanged();
}

void TChapterBarX::SetLeftMargin(int32_t value) {
  leftMargin_ = value;
  LayoutChanged();
}

void TChapterBarX::SetArrowTopMargin(int32_t value) {
  arrowTopMargin_ = value;
  LayoutChanged();
}

// ------------------------------------------------------------------ methods

TChapterBarX::Button &TChapterBarX::ButtonAt(int32_t Index, const char *method) {
  // The range is kMaxButtons, not LinesVisible, so captions and marks can be set for buttons not
  // yet shown.
  if (Index < 0 || Index >= kMaxButtons) {
    throw EControlError(std::string(method) + ": button index " + std::to_string(Index) +
                        " is outside 0 to " + std::to_string(kMaxButtons - 1));
  }
  // Entries grow on demand with an empty caption and mark 0; setting index 10 on an empty bar
  // makes 11 entries.
  if (static_cast<size_t>(Index) >= buttons_.size()) buttons_.resize(static_cast<size_t>(Index) + 1);
  return buttons_[static_cast<size_t>(Index)];
}

void TChapterBarX::SetButtonCaption(int32_t Index, const QString &Caption) {
  ButtonAt(Index, "SetButtonCaption").Caption = Caption;
  update();
}

void TChapterBarX::SetButtonMark(int32_t Index, int32_t Mark) {
  ButtonAt(Index, "SetButtonMark").Mark = Mark;
  update();
}

QString TChapterBarX::ButtonCaption(int32_t Index) const {
  // Readers never grow the vector: an unset button reads as an empty caption and mark 0.
  if (Index < 0 || static_cast<size_t>(Index) >= buttons_.size()) return QString();
  return buttons_[static_cast<size_t>(Index)].Caption;
}

int32_t TChapterBarX::ButtonMark(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= buttons_.size()) return 0;
  return buttons_[static_cast<size_t>(Index)].Mark;
}

// ------------------------------------------------------------------- layout

int32_t TChapterBarX::ButtonHeight() const {
  // At least 1, because ButtonRect divides the free height by it.
  return buttonImage_.isNull() ? kDefaultButtonHeight : std::max(1, buttonImage_.height());
}

// Example: 200x100 bar, margins 0 top and 16 left, no picture (h 19), automatic column length, 7
// lines: perColumn 100/19 = 5, columns 2, columnWidth (200-16)/2 = 92, so button 6 is at (108,
// 19), 92 by 19.
QRect TChapterBarX::ButtonRect(int32_t Index) const {
  if (Index < 0 || Index >= linesVisible_) return QRect();
  // Margins are whatever the host set; work in 64 bits and give up on
  // places a widget cannot have.
  const int64_t h = ButtonHeight();
  const int64_t perColumn =
      maxNumInColumn_ > 0 ? maxNumInColumn_ : std::max<int64_t>(1, (int64_t(height()) - topMargin_) / h);
  const int64_t columns = (linesVisible_ + perColumn - 1) / perColumn;
  const int64_t columnWidth = (int64_t(width()) - leftMargin_) / columns;
  const int64_t left = leftMargin_ + (Index / perColumn) * columnWidth;
  const int64_t top = topMargin_ + (Index % perColumn) * h;
  constexpr int64_t kLimit = int64_t(1) << 30;
  // A bar no wider than its left margin gives empty rects, so buttons are neither drawn, hit nor
  // reported.
  if (columnWidth <= 0 || columnWidth > kLimit || std::abs(left) > kLimit || std::abs(top) > kLimit) {
    return QRect();
  }
  return QRect(int(left), int(top), int(columnWidth), int(h));
}

QRect TChapterBarX::MarkRect(int32_t Index) const {
  QRect r = ButtonRect(Index);
  if (r.isEmpty()) return QRect();
  // Vertically centred: a 19-pixel button puts the mark 4 pixels down; a button shorter than 11
  // clips it.
  return QRect(r.left() + kMarkInset, r.top() + (r.height() - kMarkSize) / 2, kMarkSize, kMarkSize)
      .intersected(r);
}

QPoint TChapterBarX::PointerPos() const {
  QRect r = ButtonRect(activeButton_);
  constexpr int64_t kLimit = int64_t(1) << 30;
  // For a button not shown ButtonRect is QRect() with left and top 0, so the result is just the
  // arrow margins.
  return QPoint(int(std::clamp<int64_t>(int64_t(r.left()) + arrowLeftMargin_, -kLimit, kLimit)),
                int(std::clamp<int64_t>(int64_t(r.top()) + arrowTopMargin_, -kLimit, kLimit)));
}

int32_t TChapterBarX::ButtonAtPos(const QPoint &pos) const {
  for (int32_t i = 0; i < linesVisible_; ++i) {
    // The first button in index order containing the point wins; a point in a gap gives -1.
    if (ButtonRect(i).contains(pos)) return i;
  }
  return -1;
}

void TChapterBarX::LayoutChanged() {
  update();
  MovePointer();
}

void TChapterBarX::MovePointer() {
  // With no handler or no shown active button nothing is posted; the handler and point are
  // captured now.
  if (!OnMovePointer || ButtonRect(activeButton_).isEmpty()) return;
  auto handler = OnMovePointer;
  const QPoint p = PointerPos();
  Post([this, handler, p] { handler(this, p.x(), p.y()); });
}

// ------------------------------------------------------------------- events

void TChapterBarX::mousePressEvent(QMouseEvent *event) {
  pressedButton_ = -1;
  if (event->button() != Qt::LeftButton) return;
  // A left press on a button makes it active through SetActiveButton; a press in a gap leaves the
  // active button as it was.
  const int32_t index = ButtonAtPos(event->position().toPoint());
  pressedButton_ = index;
  if (index >= 0) SetActiveButton(index);
}

void TChapterBarX::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  // OnClick fires for any left release inside the bar, whether over a button or not, wherever the
  // press began.
  if (rect().contains(event->position().toPoint()) && OnClick) {
    auto handler = OnClick;
    Post([this, handler] { handler(this); });
  }
}

void TChapterBarX::mouseDoubleClickEvent(QMouseEvent *event) {
  // The second click runs the press logic again; on the same button SetActiveButton returns early,
  // so no repeat events follow.
  mousePressEvent(event);
  if (event->button() == Qt::LeftButton && OnDblClick) {
    auto handler = OnDblClick;
    Post([this, handler] { handler(this); });
  }
}

void TChapterBarX::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // OnResize is posted before the pointer report LayoutChanged posts.
  if (OnResize) {
    auto handler = OnResize;
    Post([this, handler] { handler(this); });
  }
  LayoutChanged();
}

// ------------------------------------------------------------------ drawing

void TChapterBarX::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), ColorFromTColor(color_, palette()));
  if (!backgroundImage_.isNull()) {
    if (stretchBackground_) {
      p.drawImage(rect(), backgroundImage_);
    } else {
      p.drawImage(0, 0, backgroundImage_);
    }
  }

  // Frame: outer bevel, border, inner bevel, as panels draw them.
  QRect frame = rect();
  // Raised puts light at top-left and dark at bottom-right, lowered swaps them; bvSpace draws
  // nothing but still takes its width; each layer shrinks frame so the next sits inside.
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone || bevelWidth_ <= 0) return;
    if (cut != bvSpace) {
      const QColor light = palette().color(QPalette::Light);
      const QColor dark = palette().color(QPalette::Dark);
      const QColor &topLeft = cut == bvRaised ? light : dark;
      const QColor &bottomRight = cut == bvRaised ? dark : light;
      for (int i = 0; i < bevelWidth_; ++i) {
        QRect r = frame.adjusted(i, i, -i, -i);
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
      }
    }
    frame.adjust(bevelWidth_, bevelWidth_, -bevelWidth_, -bevelWidth_);
  };
  // Order from outside in: black single line, outer bevel, BorderWidth gap, inner bevel. The frame
  // does not move the buttons, which are placed only by the margins.
  if (borderStyle_ == bsSingle) {
    p.setPen(Qt::black);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    frame.adjust(1, 1, -1, -1);
  }
  bevel(bevelOuter_);
  frame.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
  bevel(bevelInner_);

  // The caption appears only while no button lines are shown.
  if (linesVisible_ == 0 && !caption_.empty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, FromAnsi(caption_));
  }

  const Qt::Alignment textAlign =
      Qt::AlignVCenter | (alignment_ == taCenter         ? Qt::AlignHCenter
                          : alignment_ == taRightJustify ? Qt::AlignRight
                                                         : Qt::AlignLeft);
  for (int32_t i = 0; i < linesVisible_; ++i) {
    const QRect r = ButtonRect(i);
    if (r.isEmpty()) continue;
    const bool active = i == activeButton_;
    if (!buttonImage_.isNull()) {
      p.drawImage(r, buttonImage_);
    } else {
      // The bottom row is left unfilled, leaving a 1-pixel line of background between stacked
      // buttons.
      p.fillRect(r.adjusted(0, 0, 0, -1), kFaceFill);
    }
    if (active) {
      QColor fill = kActiveFill;
      if (!buttonImage_.isNull()) fill.setAlpha(170);
      p.fillRect(r, fill);
    }
    if (ButtonMark(i) != 0) {
      const QRect m = MarkRect(i);
      p.fillRect(m, kMarkFill);
      QPainterPath tick;
      tick.moveTo(m.left() + 2, m.center().y());
      tick.lineTo(m.left() + m.width() / 2 - 1, m.bottom() - 2);
      tick.lineTo(m.right() - 2, m.top() + 2);
      p.setPen(QPen(Qt::white, 2));
      p.drawPath(tick);
    }
    p.setPen(active ? QColor(Qt::white) : QColor(Qt::black));
    // The caption area also stops 2 pixels short of the right edge.
    p.drawText(r.adjusted(kMarkInset * 2 + kMarkSize, 0, -2, 0), textAlign, ButtonCaption(i));
  }

  // The arrow is drawn last, at its own size, on top of the buttons.
  if (!arrowImage_.isNull() && !ButtonRect(activeButton_).isEmpty()) {
    p.drawImage(PointerPos(), arrowImage_);
  }
}

}  // namespace kestrel::player
