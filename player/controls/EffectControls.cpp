/*
 * Draws three widgets with QPainter, each setter storing its value and calling update() so that
 * all drawing happens in paintEvent. The label draws its caption up to three times: a highlight
 * copy, a shadow copy, then the plain text on top. The banner's timer moves the text's left edge
 * leftwards and wraps it back to the right edge. The gauge fills a share of its width and prints
 * the percentage. Text kept as std::string is turned into QString with FromAnsi at paint time.
 */
#include "controls/EffectControls.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "Codec.h"

namespace kestrel::player {

// ---- TLabelEffect -------------------------------------------------------------

TLabelEffect::TLabelEffect(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void TLabelEffect::SetCaption(const std::string &caption) {
  caption_ = caption;
  update();
}

void TLabelEffect::SetFontColor(const QColor &color) {
  fontColor_ = color;
  update();
}

void TLabelEffect::SwitchEffectsOff() {
  // Zeroing the depths and directions as well as the style keeps both copies off even if
  // EffectStyle is later set to a 3-D style again.
  DepthHighlight = 0;
  DepthShadow = 0;
  DirectionHighlight = edNone;
  DirectionShadow = edNone;
  EffectStyle = esNone;
  ColourScheme = csCustom;
  update();
}

void TLabelEffect::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font());
  const QString text = FromAnsi(caption_);
  // Every copy uses the same flags and rectangle, so all copies lay out identically and differ
  // only by their offset.
  const int flags = static_cast<int>(Alignment) | (WordWrap ? Qt::TextWordWrap : 0);
  // For example, edUpLeft at depth 2 gives (-2, -2); edNone gives no offset.
  auto offset = [](TEffectDirection d, int depth) {
    switch (d) {
      case edUpLeft: return QPoint(-depth, -depth);
      case edDownRight: return QPoint(depth, depth);
      default: return QPoint();
    }
  };
  auto draw = [&](const QPoint &by, const QColor &color) {
    p.setPen(color);
    p.drawText(rect().translated(by), flags, text);
  };
  QColor highlight = ColourHighlight, shadow = ColourShadow;
  // With the default directions, sunken text gets its dark copy up-left and its light copy
  // down-right.
  if (EffectStyle == esSunken) std::swap(highlight, shadow);
  // The highlight is drawn only for raised and sunken text, while the shadow is drawn for any
  // style but esNone, so esShadow draws the shadow alone.
  if ((EffectStyle == esRaised || EffectStyle == esSunken) && DepthHighlight > 0 && DirectionHighlight != edNone)
    draw(offset(DirectionHighlight, DepthHighlight), highlight);
  if (EffectStyle != esNone && DepthShadow > 0 && DirectionShadow != edNone)
    draw(offset(DirectionShadow, DepthShadow), shadow);
  draw(QPoint(), fontColor_);
}

// ---- TBanner ----------------------------------------------------------------------

TBanner::TBanner(QWidget *parent) : QWidget(parent), timer_(new QTimer(this)) {
  // The default tick is 40 ms, and each tick moves the text Step pixels.
  timer_->setInterval(40);
  connect(timer_, &QTimer::timeout, this, [this] { Advance(); });
  // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBanner::SetText(const std::string &text) {
  text_ = text;
  update();
}

void TBanner::ResetPosition() {
  position_ = width();
  update();
}

void TBanner::Start() { timer_->start(); }
void TBanner::Stop() { timer_->stop(); }
bool TBanner::Running() const { return timer_->isActive(); }
void TBanner::SetInterval(int32_t ms) { timer_->setInterval(ms); }

void TBanner::Advance() {
  position_ -= Step;
  const int textWidth = fontMetrics().horizontalAdvance(FromAnsi(text_));
  // For example, with a width of 200, a text 50 wide and Step 2, the position runs 200, 198, and
  // so on until it drops below -50, then returns to 200.
  if (position_ + textWidth < 0) position_ = width();
  update();
}

void TBanner::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Color);
  p.setFont(font());
  p.setPen(FontColor);
  // The box is eight widths wide so that long text is laid out on one line past the right edge;
  // std::max keeps it non-empty when the width is 0.
  p.drawText(QRect(position_, 0, std::max(width(), 1) * 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
             FromAnsi(text_));
}

// ---- TGauge -----------------------------------------------------------------------

TGauge::TGauge(QWidget *parent) : QWidget(parent) {}

void TGauge::SetProgress(int32_t value) {
  // std::clamp requires MinValue <= MaxValue.
  progress_ = std::clamp(value, MinValue, MaxValue);
  update();
}

void TGauge::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QRect r = rect();
  p.fillRect(r, BackColor);
  const int range = MaxValue - MinValue;
  // For example, with Min 0, Max 200 and progress 50, the percent is 25, since integer division
  // truncates; an empty range shows 0%.
  const int percent = range > 0 ? (progress_ - MinValue) * 100 / range : 0;
  QRect done = r;
  done.setWidth(r.width() * percent / 100);
  p.fillRect(done, ForeColor.lighter(150));
  p.setPen(QColor(0, 0, 0, 90));
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.setFont(font());
  p.setPen(FontColor);
  p.drawText(r, Qt::AlignCenter, QString("%1%").arg(percent));
}

}  // namespace kestrel::player
