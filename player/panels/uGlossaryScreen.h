// TGlossaryScreen: the definition of one glossary term, laid over the main
// window's movie area. Created once at start-up, reached through the global
// reference GlossaryScreen.
#pragma once

#include <QWidget>

class QLabel;

namespace kestrel::player {

class TSpeedButton;

class TGlossaryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TGlossaryScreen(QWidget *parent = nullptr);

  QLabel *Term = nullptr;
  QLabel *Definition = nullptr;
  TSpeedButton *btnClose = nullptr;

  void Reposition();
  void FormShow();
  void btnCloseClick();
  void Button1Click();

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TGlossaryScreen *GlossaryScreen;

}  // namespace kestrel::player
