// TRefForm: the references window, a memo window (Help) that the test and
// challenge screens fill with the current question's references.
#pragma once

#include "dialogs/MemoWindow.h"

namespace kestrel::player {

class TRefForm : public TMemoWindow {
  Q_OBJECT
 public:
  explicit TRefForm(QWidget *parent = nullptr);
  QPlainTextEdit *Help = nullptr;
};
extern TRefForm *RefForm;

}  // namespace kestrel::player
