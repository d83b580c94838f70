// TAnswer: one answer row of the test screen: a radio button and a check box
// (one of them shown, carrying the row's letter) beside a word-wrapped label.
// The rows are kept in a pool on the main window and reused from question to
// question; they live until exit.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QRadioButton;

namespace kestrel::player {

class TAnswer {
 public:
  // The three controls are made on the template's parent with its font,
  // colour and left edge, and start hidden. Letter is what the buttons show
  // when ShowLetter is on.
  TAnswer(QLabel *Template, const std::string &Letter);
  TAnswer(const TAnswer &) = delete;
  TAnswer &operator=(const TAnswer &) = delete;
  virtual ~TAnswer();

  void SetTop(int32_t Top);
  void SetVisible(bool Visible);
  // The label wraps at TextWidth and grows downwards.
  void SetText(const std::string &Text);
  void SetChecked(bool Checked);
  // The check box's state for a multi-select row, else the radio button's.
  bool GetChecked() const;
  // Which button shows is decided by the next SetVisible.
  void SetMultiSelect(bool MultiSelect);
  int32_t GetHeight() const;
  void ShowLetter(bool Show);
  // Both buttons' click handler: the answer is read when the question is left.
  void ButtonClick(QObject *Sender);

  QPointer<QRadioButton> Radio;
  QPointer<QCheckBox> Check;
  QPointer<QLabel> TextLabel;
  int32_t Top = 0;
  bool MultiSelect = false;
  int32_t TextWidth = 0;
  std::string Letter;
};

}  // namespace kestrel::player
