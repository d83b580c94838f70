// TStudentLog: a window of the player, created once at start-up and reached
// through the global reference StudentLog.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TStudentLog : public QDialog {
  Q_OBJECT
 public:
  explicit TStudentLog(QWidget *parent = nullptr);
};

extern TStudentLog *StudentLog;

}  // namespace kestrel::player
