// THintForm: a window of the player, created once at start-up and reached
// through the global reference HintForm.
#pragma once

#include <QDialog>

namespace kestrel::player {

class THintForm : public QDialog {
  Q_OBJECT
 public:
  explicit THintForm(QWidget *parent = nullptr);
};

extern THintForm *HintForm;

}  // namespace kestrel::player
