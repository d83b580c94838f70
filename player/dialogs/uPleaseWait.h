// TPleaseWait: the please-wait window, a skin picture with an animation and
// a message. Created once at start-up and reached through the global
// reference PleaseWait; no path of the player shows it.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TGIFImage;
class TLabelEffect;

class TPleaseWait : public QDialog {
  Q_OBJECT
 public:
  explicit TPleaseWait(QWidget *parent = nullptr);

  // Sizes the window to its picture and centres it on the main window.
  void FormShow();

  TGIFImage *Background = nullptr;
  TGIFImage *Spin = nullptr;
  TLabelEffect *lblMessage = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TPleaseWait *PleaseWait;

}  // namespace kestrel::player
