// Label, banner and gauge controls in the manner of the class library's
// add-ons the player's dormant windows are built from: a label with raised,
// sunken or shadowed text, a line of text that scrolls across its control,
// and a progress gauge.
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <string>

class QTimer;

namespace kestrel::player {

// Text with a 3-D effect: a highlight copy of the text drawn DepthHighlight
// pixels up and left of it and a shadow copy DepthShadow pixels down and
// right (swapped when sunken; only the shadow for the shadow style).
class TLabelEffect : public QWidget {
  Q_OBJECT
 public:
  enum TEffectStyle { esNone, esRaised, esSunken, esShadow };
  enum TEffectDirection { edNone, edUpLeft, edDownRight };
  enum TColourScheme { csCustom, csText, csWindows };

  explicit TLabelEffect(QWidget *parent = nullptr);

  void SetCaption(const std::string &caption);
  const std::string &Caption() const { return caption_; }
  void SetFontColor(const QColor &color);
  QColor FontColor() const { return fontColor_; }

  TEffectStyle EffectStyle = esRaised;
  int32_t DepthHighlight = 1;
  int32_t DepthShadow = 1;
  TEffectDirection DirectionHighlight = edUpLeft;
  TEffectDirection DirectionShadow = edDownRight;
  TColourScheme ColourScheme = csCustom;
  QColor ColourHighlight = Qt::white;
  QColor ColourShadow = Qt::black;
  Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignTop;
  bool WordWrap = false;

  // Switches every 3-D effect off: plain text.
  void SwitchEffectsOff();

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  std::string caption_;
  QColor fontColor_ = Qt::black;
};

// A line of text scrolling from right to left across the control, Step
// pixels every Interval milliseconds, starting again once it has passed.
class TBanner : public QWidget {
  Q_OBJECT
 public:
  explicit TBanner(QWidget *parent = nullptr);

  void SetText(const std::string &text);
  const std::string &Text() const { return text_; }
  // Back to the start: the text's left edge at the control's right edge.
  void ResetPosition();
  int32_t Position() const { return position_; }
  void Start();
  void Stop();
  bool Running() const;

  int32_t Step = 2;
  void SetInterval(int32_t ms);
  QColor Color = Qt::black;
  QColor FontColor = Qt::white;

  // One step of the scroll (the timer's tick).
  void Advance();

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  std::string text_;
  int32_t position_ = 0;  // the text's left edge, in pixels from the control's left
  QTimer *timer_ = nullptr;
};

// A horizontal progress bar with the percentage written in its middle.
class TGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TGauge(QWidget *parent = nullptr);
  void SetProgress(int32_t value);
  int32_t Progress() const { return progress_; }
  int32_t MinValue = 0;
  int32_t MaxValue = 100;
  QColor ForeColor = Qt::black;
  QColor BackColor = Qt::white;
  QColor FontColor = Qt::black;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int32_t progress_ = 0;
};

}  // namespace kestrel::player
