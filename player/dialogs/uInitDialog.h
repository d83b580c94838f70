// TInitDialog: the start-up picture, shown while the main window is made
// and freed when it is first shown (TForm1::StartupPicture).
#pragma once

#include <QDialog>

namespace kestrel::player {

class TGIFImage;

class TInitDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TInitDialog(QWidget *parent = nullptr);
  TGIFImage *Background = nullptr;
  // Reads the skin's start-up picture; without the program's registry key
  // it says so and keeps its design size.
  void FormCreate();
};

}  // namespace kestrel::player
