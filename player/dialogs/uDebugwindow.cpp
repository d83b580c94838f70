/*
 * Debug window with labels that show the main window's media player Notify flag and mode name.
 * Timer1Timer refreshes those labels, and the constructor connects it to a 5 ms timer. Every
 * showing centres the window on the screen.
 */
#include "dialogs/uDebugwindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "MediaPlayer.h"
#include "dialogs/PictureDialog.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TDebugWindow *DebugWindow = nullptr;

TDebugWindow::TDebugWindow(QWidget *parent) : QDialog(parent) {
  setObjectName("DebugWindow");
  setWindowTitle("DebugWindow");
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  resize(310, 306);
  // An empty name leaves the object name unset. adjustSize fits a label to its caption, so the two
  // labels with empty captions are given 200 by 16 below.
  auto label = [this](const char *name, const char *caption, int left, int top) {
    auto *l = new QLabel(caption, this);
    if (*name) l->setObjectName(name);
    l->move(left, top);
    l->adjustSize();
    return l;
  };
  label("", "Mediaplayer Notify", 49, 2);
  label("", "MediaPlayerMode", 50, 40);
  lblNotify = label("lblNotify", "", 50, 20);
  lblMode = label("lblMode", "", 49, 58);
  lblNotify->resize(200, 16);
  lblMode->resize(200, 16);
  memoMessages = new QPlainTextEdit(this);
  memoMessages->setObjectName("memoMessages");
  memoMessages->setGeometry(48, 82, 233, 191);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(5);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TDebugWindow::Timer1Timer() {
  // Returns quietly while the main window or its player does not exist yet.
  if (!Form1 || !Form1->MediaPlayer1) return;
  const TMediaPlayer &player = *Form1->MediaPlayer1;
  lblNotify->setText(player.Notify ? "true" : "false");
  static const char *const names[] = {"Notready", "Stopped", "Playing", "Recording", "Seeking", "Paused", "Open"};
  // The mode indexes names directly, so mode 2 shows "Playing". A value outside 0 to 6 leaves the
  // previous text in place.
  const int mode = player.Mode();
  if (mode >= 0 && mode <= 6) lblMode->setText(names[mode]);
}

// Centred on the screen each time it shows, its frame included.
void TDebugWindow::showEvent(QShowEvent *event) {
  // Centred before the base handler runs, so the window appears already in place.
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

}  // namespace kestrel::player
