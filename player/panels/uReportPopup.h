// TReportPopup: the running report of an open-book test: questions
// remaining, right and wrong answers so far and the percentage, over the
// skin's report picture. Not modal; docked beside the test screen's scroll
// box. Created once at start-up and reached through ReportPopup.
#pragma once

#include <QWidget>

#include <cstdint>

class QLineEdit;
class QLabel;

namespace kestrel::player {

class TGIFImage;
class TSpeedButton;

class TReportPopup : public QWidget {
  Q_OBJECT
 public:
  explicit TReportPopup(QWidget *parent = nullptr);

  // Fills the four fields and shows the window.
  void ShowReport(int32_t Remaining, int32_t Right, int32_t Wrong, int32_t Percent);
  // Takes the picture's size and docks the window.
  void FormShow();
  // Docks the window beside the main window's scroll box again.
  void Reposition();
  void ReturntoTestClick();

  TGIFImage *GIFImage1 = nullptr;
  QLineEdit *Remaining = nullptr;
  QLineEdit *correct = nullptr;
  QLineEdit *Incorrect = nullptr;
  QLineEdit *Percentage = nullptr;
  TSpeedButton *ReturnToTest = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TReportPopup *ReportPopup;

}  // namespace kestrel::player
