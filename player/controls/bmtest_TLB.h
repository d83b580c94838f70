// The testing control: plays a simulation question (see Simulation.h) and
// reports the learner's result.
//
// Setting FileName loads the file and starts the simulation at its first
// frame; setting it again, even to the same name, starts over. The frame's
// picture is drawn centred in the control, scaled down (never up) to fit.
// On a click frame a left click inside the frame's region moves on to the
// next frame, a click anywhere else is a wrong attempt. On a type frame a
// text field sits over the region; Enter checks the text (exactly, apart
// from surrounding blanks) and moves on or counts a wrong attempt.
//
// Every attempt ends in exactly one event: OnCorrect when the last frame is
// done (the control then takes no more input until FileName is set again;
// a last frame that was typed keeps showing the text in its box),
// or OnIncorrect with the 0-based frame at fault (the simulation stays on
// that frame, and the next input is a new attempt).
//
// A file that cannot be shown (missing, not a simulation, damaged, or made
// by a newer version) leaves the control in a visible "cannot show this
// simulation" state and fires OnIncorrectFileType or OnIncorrectVersion.
//
// Events are posted: they reach the host after the control's own code has
// returned, so a handler may set FileName again or move the control. The
// result events (OnCorrect, OnIncorrect and the two file events) belong to
// the file they were raised for: once FileName is set again, those still
// on their way are dropped, so a host that moves on to the next question
// never hears of attempts made on the one before.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/ChapterBarX_TLB.h"
#include "simulation/Simulation.h"

class QLineEdit;

namespace kestrel::player {

class TBmTesting : public QWidget {
  Q_OBJECT

 public:
  // Dispatch identifiers of the control's interface.
  enum DispId : int32_t {
    dispAutoScroll = 1, dispAxBorderStyle = 2, dispCaption = 3, dispColor = 4,
    dispKeyPreview = 5, dispPixelsPerInch = 6, dispPrintScale = 7, dispScaled = 8,
    dispDropTarget = 10, dispHelpFile = 11, dispWindowState = 12, dispVisible = 13,
    dispEnabled = 14, dispCursor = 15, dispFileName = 16, dispQuestionType = 17,
    dispWebFile = 18, dispNumAnswer = 21, dispBackgroundGraphic = 22,
    dispQuestionGraphic = 23, dispCorrectAnswer = 27,
  };
  // Event dispatch identifiers, in the order the events are declared below.
  enum EventDispId : int32_t {
    dispOnActivate = 1, dispOnClick = 2, dispOnCreate = 3, dispOnDblClick = 4,
    dispOnDestroy = 5, dispOnDeactivate = 6, dispOnKeyPress = 7, dispOnPaint = 8,
    dispOnCorrect = 9, dispOnIncorrect = 10, dispOnIncorrectVersion = 11,
    dispOnIncorrectFileType = 12,
  };

  enum TxActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
  enum TxPrintScale : int32_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };
  enum TxWindowState : int32_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

  // The FileType that OnIncorrectFileType reports.
  enum TSimFileType : int32_t {
    sftUnreadable = 0,     // missing, or cannot be opened
    sftNotSimulation = 1,  // not a simulation file at all (or cut short)
    sftDamaged = 2,        // a simulation whose contents are unusable
  };

  static constexpr int16_t kSimulationQuestion = 3;

  using TNotifyEvent = std::function<void(QObject *Sender)>;
  using TBmTestingOnKeyPress = std::function<void(QObject *Sender, int16_t Key)>;
  using TBmTestingOnIncorrect = std::function<void(QObject *Sender, int32_t Frame)>;
  // Continue is 0: the control does not go on with a file it cannot show.
  using TBmTestingOnIncorrectVersion =
      std::function<void(QObject *Sender, int32_t Continue, int32_t Version)>;
  using TBmTestingOnIncorrectFileType =
      std::function<void(QObject *Sender, int32_t Continue, int32_t FileType)>;

  explicit TBmTesting(QWidget *parent = nullptr);
  ~TBmTesting() override;

  // --- Properties the player sets ---
  const std::string &FileName() const { return fileName_; }
  void SetFileName(const std::string &value);  // loads and starts over; "" clears
  // Kept as set; simulations (3) are the one kind of question the control
  // plays, so it does not change what FileName shows.
  int16_t QuestionType() const { return questionType_; }
  void SetQuestionType(int16_t value) { questionType_ = value; }

  // --- Published properties the player leaves alone ---
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool value) { autoScroll_ = value; }
  TxActiveFormBorderStyle AxBorderStyle() const { return axBorderStyle_; }
  void SetAxBorderStyle(TxActiveFormBorderStyle value);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &value) { caption_ = value; }
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t value) { pixelsPerInch_ = value; }
  TxPrintScale PrintScale() const { return printScale_; }
  void SetPrintScale(TxPrintScale value) { printScale_ = value; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool value) { scaled_ = value; }
  bool DropTarget() const { return dropTarget_; }
  void SetDropTarget(bool value) { dropTarget_ = value; }
  const std::string &HelpFile() const { return helpFile_; }
  void SetHelpFile(const std::string &value) { helpFile_ = value; }
  TxWindowState WindowState() const { return windowState_; }
  void SetWindowState(TxWindowState value) { windowState_ = value; }
  bool Visible() const { return !isHidden(); }
  void SetVisible(bool value) { setVisible(value); }
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool value) { setEnabled(value); }
  int16_t Cursor() const { return cursor_; }
  void SetCursor(int16_t value);
  const std::string &WebFile() const { return webFile_; }
  void SetWebFile(const std::string &value) { webFile_ = value; }
  int32_t NumAnswer() const { return numAnswer_; }
  void SetNumAnswer(int32_t value) { numAnswer_ = value; }
  const std::string &BackgroundGraphic() const { return backgroundGraphic_; }  // drawn behind the frame
  void SetBackgroundGraphic(const std::string &value);
  const std::string &QuestionGraphic() const { return questionGraphic_; }
  void SetQuestionGraphic(const std::string &value) { questionGraphic_ = value; }
  const std::string &CorrectAnswer() const { return correctAnswer_; }
  void SetCorrectAnswer(const std::string &value) { correctAnswer_ = value; }

  // --- Events ---
  TNotifyEvent OnActivate;
  TNotifyEvent OnClick;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnDestroy;  // the one event fired at once: from the destructor
  TNotifyEvent OnDeactivate;
  TBmTestingOnKeyPress OnKeyPress;
  TNotifyEvent OnPaint;
  TNotifyEvent OnCorrect;
  TBmTestingOnIncorrect OnIncorrect;
  TBmTestingOnIncorrectVersion OnIncorrectVersion;
  TBmTestingOnIncorrectFileType OnIncorrectFileType;

  // What the control shows, for tests and diagnostics.
  enum class State { Empty, Running, Done, CannotShow };
  State CurrentState() const { return state_; }
  bool CannotShow() const { return state_ == State::CannotShow; }
  const std::string &LoadError() const { return loadError_; }
  int32_t CurrentFrame() const { return frame_; }
  int32_t FrameCount() const { return static_cast<int32_t>(sim_.Frames.size()); }
  // Where the current frame's picture is drawn, and a picture point in the
  // control's coordinates.
  QRect PictureRect() const;
  QPoint WidgetPoint(int32_t x, int32_t y) const;
  QLineEdit *TextField() const { return edit_; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void Load();
  void Fail(SimReadStatus status, const std::string &error, int32_t version);
  void ShowFrame();
  bool DecodeShownPicture();
  void PlaceTextField();
  void FrameDone();
  void WrongAttempt();
  void TextEntered();
  void Post(std::function<void()> call);
  void PostNotify(const TNotifyEvent &handler);
  void PostResult(std::function<void()> call);
  void ReportKey(const QString &text);

  std::string fileName_;
  int16_t questionType_ = kSimulationQuestion;
  Simulation sim_;
  // Each frame's picture size; only the picture on show is held decoded
  // (the others are decoded again from the file's bytes when shown).
  std::vector<QSize> sizes_;
  QImage shown_;
  std::string shownPicture_;  // the entry name shown_ was decoded from
  int32_t frame_ = 0;
  uint64_t loads_ = 0;  // counts loads; a result event is for the load it was raised under
  uint64_t pressLoad_ = 0;  // the load the last mouse press was made on
  State state_ = State::Empty;
  std::string loadError_;
  QLineEdit *edit_ = nullptr;
  QImage backgroundImage_;

  bool autoScroll_ = false;
  TxActiveFormBorderStyle axBorderStyle_ = afbNone;
  std::string caption_;
  TColor color_ = static_cast<TColor>(0x8000000F);  // button face
  bool keyPreview_ = false;
  int32_t pixelsPerInch_ = 96;
  TxPrintScale printScale_ = poProportional;
  bool scaled_ = true;
  bool dropTarget_ = false;
  std::string helpFile_;
  TxWindowState windowState_ = wsNormal;
  int16_t cursor_ = 0;
  std::string webFile_;
  int32_t numAnswer_ = 0;
  std::string backgroundGraphic_, questionGraphic_, correctAnswer_;
};

}  // namespace kestrel::player
