// TDebugWindow: shows the main window's media player's notify flag and mode
// while its timer runs. Created once at start-up and reached through the
// global reference DebugWindow; no path of the player shows it.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace kestrel::player {

class TDebugWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TDebugWindow(QWidget *parent = nullptr);

  void Timer1Timer();

  QLabel *lblNotify = nullptr;
  QLabel *lblMode = nullptr;
  QPlainTextEdit *memoMessages = nullptr;
  QTimer *Timer1 = nullptr;  // 5 ms, never enabled

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TDebugWindow *DebugWindow;

}  // namespace kestrel::player
