// TCertificate: a window of the player, created once at start-up and reached
// through the global reference Certificate.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TCertificate : public QDialog {
  Q_OBJECT
 public:
  explicit TCertificate(QWidget *parent = nullptr);
};

extern TCertificate *Certificate;

}  // namespace kestrel::player
