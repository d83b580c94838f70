// TBufferingForm: the buffering window, a skin picture with an animation,
// the percentage done, a gauge and a banner that shows the lines of the
// skin's info.txt one per showing. Created once at start-up and reached
// through the global reference BufferingForm; no path of the player shows it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QPlainTextEdit;
class QTimer;

namespace kestrel::player {

class TBanner;
class TGauge;
class TGIFImage;
class TLabelEffect;

class TBufferingForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBufferingForm(QWidget *parent = nullptr);

  // Loads the lines of a text file (the skin's info.txt) into Memo1; a file
  // that cannot be read leaves Memo1 empty.
  void LoadInfo(const std::string &fileName);
  int32_t InfoLineCount() const;
  std::string InfoLineAt(int32_t index) const;

  void FormCreate();
  // Centres the window, puts the next info line into the banner and starts it.
  void FormShow();
  void FormHide();
  // Shows the window when hidden and shows B per cent done; A is not used.
  void SetProgress(int32_t A, int32_t B);

  int32_t InfoLine = 0;  // the next info.txt line the banner shows

  TGIFImage *GIFImage1 = nullptr;
  TGIFImage *Spin = nullptr;
  TLabelEffect *Percent = nullptr;
  TLabelEffect *LabelEffect2 = nullptr;
  TGauge *ProgressBar1 = nullptr;
  TBanner *Banner1 = nullptr;
  QPlainTextEdit *Memo1 = nullptr;
  QTimer *Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
};

extern TBufferingForm *BufferingForm;

}  // namespace kestrel::player
