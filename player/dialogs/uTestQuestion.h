// TTestQuestion: a tool window holding one read-only memo. Created once at
// start-up and reached through the global reference TestQuestion; the test
// screen only ever hides it.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace kestrel::player {

class TTestQuestion : public QDialog {
  Q_OBJECT
 public:
  explicit TTestQuestion(QWidget *parent = nullptr);
  QPlainTextEdit *Question = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TTestQuestion *TestQuestion;

}  // namespace kestrel::player
