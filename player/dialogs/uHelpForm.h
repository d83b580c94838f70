// TRefForm: a sizeable tool window with a read-only memo (Help) that the test and
// challenge screens fill with the current question's text.
#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace kestrel::player {

class TRefForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRefForm(QWidget *parent = nullptr);
  QPlainTextEdit *Help = nullptr;
  // Puts `text` into the memo and scrolls back to its first line.
  void SetText(const std::string &text);
};
extern TRefForm *RefForm;

}  // namespace kestrel::player
