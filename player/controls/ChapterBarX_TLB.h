// The chapter bar: the column of chapter buttons on a movie page.
//
// Buttons are counted from 0. Each has a caption and a viewed mark; the first
// LinesVisible of them are shown, top to bottom from TopMargin, starting a new
// column after MaxNumInColumn buttons (0: as many as fit the height). The
// columns share the width from LeftMargin (16 pixels unless set) to the
// right edge. A button is as high as the ButtonFilename picture (19 pixels
// without one) and as wide as its column; the picture is stretched across it.
//
// The active button is drawn highlighted and the pointer arrow
// (ArrowFilename) sits beside it, at the button's top-left corner moved by
// ArrowLeftMargin and ArrowTopMargin; an arrow bitmap without transparency
// of its own has its bottom-left pixel's colour drawn see-through.
//
// Whenever that place is worked out anew (a new active button, a change of
// layout or size) OnMovePointer reports it in the bar's own coordinates, so
// the host can put its own pointer picture there. Then, when a click picks
// another button or ActiveButton is assigned a value other than the current
// one, OnActiveButtonChanged fires. A change that another change overtakes
// before its event arrives is not reported: the host hears of the latest
// one only, so a host that answers each event by assigning the button it
// was told of never chases an older value.
//
// Events are posted: they reach the host after the bar's own code has
// returned, so a handler may rebuild or move the bar. The handler is taken
// when the event happens, so a host that clears a handler around an
// assignment does not get that assignment's event.
//
// Picture names are Windows-1252 paths in the programs' form; they are
// mapped to native paths when loaded. A picture that cannot be read is left
// out of the drawing.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel::player {

// A method of a course control that fails raises this.
class EControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Colours are Windows colour values, 0x00BBGGRR.
using TColor = int32_t;

// Helpers both course controls use.

// The Qt cursor for a Windows cursor number (0 default, -21 hand point, ...).
Qt::CursorShape CursorShapeFor(int16_t cursor);

// The QColor of a Windows colour value (0x00BBGGRR; a system colour,
// 0x80000000 plus its index, is taken from `palette`).
QColor ColorFromTColor(TColor color, const QPalette &palette);

// The picture in a file named in the programs' form (mapped to a native
// path) or natively; a null image when there is no such file or it is no
// picture. The file is read as bytes, so names in any code page work.
QImage LoadControlPicture(const std::string &fileName);

class TChapterBarX : public QWidget {
  Q_OBJECT

 public:
  // Dispatch identifiers of the control's interface.
  enum DispId : int32_t {
    dispAlignment = 1, dispBevelInner = 2, dispBevelOuter = 3, dispBevelWidth = 4,
    dispBorderWidth = 5, dispBorderStyle = 6, dispDragCursor = 7, dispDragMode = 8,
    dispEnabled = 9, dispFullRepaint = 10, dispCaption = 11, dispColor = 12, dispCtl3D = 13,
    dispFont = 14, dispLocked = 15, dispParentColor = 16, dispParentCtl3D = 17,
    dispVisible = 18, dispCursor = 19, dispBackground = 20, dispStretchBackground = 21,
    dispButtonFilename = 22, dispMaxNumInColumn = 23, dispLeftMargin = 25,
    dispLinesVisible = 26, dispTopMargin = 28, dispArrowFilename = 29,
    dispActiveButton = 30, dispArrowLeftMargin = 31, dispArrowTopMargin = 32,
  };
  // Event dispatch identifiers, in the order the events are declared below.
  enum EventDispId : int32_t {
    dispOnClick = 1, dispOnDblClick = 2, dispOnResize = 3,
    dispOnActiveButtonChanged = 4, dispOnMovePointer = 5,
  };

  // Values of the published enumerated properties.
  enum TAlignment : int32_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
  enum TBevelCut : int32_t { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };
  enum TBorderStyle : int32_t { bsNone = 0, bsSingle = 1 };
  enum TDragMode : int32_t { dmManual = 0, dmAutomatic = 1 };

  using TNotifyEvent = std::function<void(QObject *Sender)>;
  using TChapterBarXOnActiveButtonChanged = std::function<void(QObject *Sender, int32_t Index)>;
  using TChapterBarXOnMovePointer = std::function<void(QObject *Sender, int32_t Left, int32_t top)>;

  static constexpr int32_t kDefaultButtonHeight = 19;
  static constexpr int32_t kMaxButtons = 4096;

  explicit TChapterBarX(QWidget *parent = nullptr);
  ~TChapterBarX() override;

  // --- Properties the player sets ---
  bool Visible() const { return !isHidden(); }
  void SetVisible(bool value) { setVisible(value); }
  const std::string &Background() const { return background_; }
  void SetBackground(const std::string &fileName);
  bool StretchBackground() const { return stretchBackground_; }
  void SetStretchBackground(bool value);
  const std::string &ButtonFilename() const { return buttonFilename_; }
  void SetButtonFilename(const std::string &fileName);
  int32_t LinesVisible() const { return linesVisible_; }
  void SetLinesVisible(int32_t value);  // a negative count shows no buttons
  int32_t TopMargin() const { return topMargin_; }
  void SetTopMargin(int32_t value);
  const std::string &ArrowFilename() const { return arrowFilename_; }
  void SetArrowFilename(const std::string &fileName);
  int32_t ActiveButton() const { return activeButton_; }
  void SetActiveButton(int32_t value);  // -1 (or any value off the buttons): none
  int32_t ArrowLeftMargin() const { return arrowLeftMargin_; }
  void SetArrowLeftMargin(int32_t value);

  // --- Published properties the player leaves alone ---
  TAlignment Alignment() const { return alignment_; }  // of the captions
  void SetAlignment(TAlignment value);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut value);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);
  int32_t BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int32_t value);
  int32_t BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int32_t value);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  int16_t DragCursor() const { return dragCursor_; }
  void SetDragCursor(int16_t value) { dragCursor_ = value; }
  TDragMode DragMode() const { return dragMode_; }
  void SetDragMode(TDragMode value) { dragMode_ = value; }
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool value) { setEnabled(value); }
  bool FullRepaint() const { return fullRepaint_; }
  void SetFullRepaint(bool value) { fullRepaint_ = value; }
  const std::string &Caption() const { return caption_; }  // shown when the bar has no buttons
  void SetCaption(const std::string &value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value) { ctl3D_ = value; }
  QFont Font() const { return font(); }  // of the captions
  void SetFont(const QFont &value);
  bool Locked() const { return locked_; }
  void SetLocked(bool value) { locked_ = value; }
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value) { parentColor_ = value; }
  bool ParentCtl3D() const { return parentCtl3D_; }
  void SetParentCtl3D(bool value) { parentCtl3D_ = value; }
  int16_t Cursor() const { return cursor_; }  // 0 default, -21 hand point
  void SetCursor(int16_t value);
  int32_t MaxNumInColumn() const { return maxNumInColumn_; }
  void SetMaxNumInColumn(int32_t value);
  int32_t LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(int32_t value);
  int32_t ArrowTopMargin() const { return arrowTopMargin_; }
  void SetArrowTopMargin(int32_t value);

  // --- Methods; a bad index raises EControlError ---
  void SetButtonCaption(int32_t Index, const QString &Caption);
  void SetButtonMark(int32_t Index, int32_t Mark);  // 0 not viewed, else viewed

  // --- Events ---
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TChapterBarXOnActiveButtonChanged OnActiveButtonChanged;
  TChapterBarXOnMovePointer OnMovePointer;

  // What the bar shows, for tests and for the host's layout.
  QString ButtonCaption(int32_t Index) const;
  int32_t ButtonMark(int32_t Index) const;
  QRect ButtonRect(int32_t Index) const;  // empty for a button not shown
  QRect MarkRect(int32_t Index) const;    // where the viewed mark is drawn
  QPoint PointerPos() const;              // meaningful while ButtonRect(ActiveButton) is not empty

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  struct Button {
    QString Caption;
    int32_t Mark = 0;
  };

  Button &ButtonAt(int32_t Index, const char *method);
  int32_t ButtonHeight() const;
  int32_t ButtonAtPos(const QPoint &pos) const;
  void LayoutChanged();
  void MovePointer();
  void Post(std::function<void()> call);

  std::vector<Button> buttons_;
  std::string background_, buttonFilename_, arrowFilename_, caption_;
  QImage backgroundImage_, buttonImage_, arrowImage_;
  bool stretchBackground_ = false;
  int32_t linesVisible_ = 0;
  int32_t topMargin_ = 0;
  int32_t leftMargin_ = 16;
  int32_t activeButton_ = -1;
  int32_t arrowLeftMargin_ = 0;
  int32_t arrowTopMargin_ = 0;
  int32_t maxNumInColumn_ = 0;
  TAlignment alignment_ = taLeftJustify;
  TBevelCut bevelInner_ = bvNone;
  TBevelCut bevelOuter_ = bvNone;
  int32_t bevelWidth_ = 1;
  int32_t borderWidth_ = 0;
  TBorderStyle borderStyle_ = bsNone;
  int16_t dragCursor_ = -12;
  TDragMode dragMode_ = dmManual;
  bool fullRepaint_ = true;
  TColor color_ = 0x00C0C0C0;
  bool ctl3D_ = true;
  bool locked_ = false;
  bool parentColor_ = false;
  bool parentCtl3D_ = true;
  int16_t cursor_ = 0;
  int32_t pressedButton_ = -1;
  uint64_t activeChanges_ = 0;  // counts changes of ActiveButton
};

}  // namespace kestrel::player
