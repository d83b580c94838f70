// TInitDialog: the start-up picture, shown while the main window is made
// and freed when it is first shown (TForm1::StartupPicture).
#pragma once

#include <QDialog>

namespace kestrel::player {

class TInitDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TInitDialog(QWidget *parent = nullptr);
};

}  // namespace kestrel::player
