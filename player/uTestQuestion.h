// TTestQuestion: a window of the player, created once at start-up and reached
// through the global reference TestQuestion.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TTestQuestion : public QDialog {
  Q_OBJECT
 public:
  explicit TTestQuestion(QWidget *parent = nullptr);
};

extern TTestQuestion *TestQuestion;

}  // namespace kestrel::player
