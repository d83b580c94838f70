// TAboutForm: the about box with the product notice, the version and the
// product's web address.
#pragma once

#include "dialogs/PictureDialog.h"

class QLabel;

namespace kestrel::player {

// The product's web address the about box shows and opens.
inline constexpr const char kProductAddress[] = "https://kestrel.example.org/";

class TAboutForm : public TPictureDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget *parent = nullptr);
  TSpeedButton *btnClose = nullptr;
  QLabel *Label1 = nullptr;
  QLabel *lblVersion = nullptr;
  QLabel *Label2 = nullptr;
  void FormCreate();
  void FormShow() { CentreOnMainWindow(); }
  void btnCloseClick() { accept(); }
  void Label2Click();

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
};
extern TAboutForm *AboutForm;

}  // namespace kestrel::player
