// TAnswer: one answer row of the test screen (a label with a radio button
// or a check box), kept in a pool and reused from question to question.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TAnswer : public QWidget {
  Q_OBJECT
 public:
  explicit TAnswer(QWidget *parent = nullptr);
};

}  // namespace kestrel::player
