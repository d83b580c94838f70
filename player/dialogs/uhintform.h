// THintForm: a sizeable tool window with a read-only memo (Hint) that the test and
// challenge screens fill with the current question's text.
#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace kestrel::player {

class THintForm : public QDialog {
  Q_OBJECT
 public:
  explicit THintForm(QWidget *parent = nullptr);
  QPlainTextEdit *Hint = nullptr;
  // Puts `text` into the memo and scrolls back to its first line.
  void SetText(const std::string &text);
};
extern THintForm *HintForm;

}  // namespace kestrel::player
