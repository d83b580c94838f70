// THintForm: the hint window, a memo window (Hint) that the test and
// challenge screens fill with the current question's hint.
#pragma once

#include "dialogs/MemoWindow.h"

namespace kestrel::player {

class THintForm : public TMemoWindow {
  Q_OBJECT
 public:
  explicit THintForm(QWidget *parent = nullptr);
  QPlainTextEdit *Hint = nullptr;
};
extern THintForm *HintForm;

}  // namespace kestrel::player
