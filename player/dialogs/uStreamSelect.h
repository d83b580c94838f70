// TStreamSelect: the stream chooser (28.8, 56k, T1, CD). Its value Stream
// chooses the skin's movie layout: 0 or 1 the small one, 2 or 3 the large
// one. Created once at start-up and reached through the global reference
// StreamSelect; no path of the player shows it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

namespace kestrel::player {

class TGIFImage;
class TLabelEffect;
class TSpeedButton;

class TStreamSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TStreamSelect(QWidget *parent = nullptr);

  // 0 for 28.8, 1 for 56k, 2 for T1, 3 for CD (start-up's value).
  int32_t Stream = 3;

  // Places the window and reads its skin from the main window's skin folder.
  void FormShow();
  // Reads the picture, the glyphs and the label fonts from the scheme.ini of
  // SkinFolder (programs' path form, ending in "\"). A glyph file that is
  // missing leaves its button as it was.
  void ReadSkin(const std::string &SkinFolder);
  // The four buttons: Stream := 0 to 3 by the button; closes the window.
  void choiceclick(QObject *Sender);

  TGIFImage *Background = nullptr;
  TLabelEffect *LabelEffect3 = nullptr, *LabelEffect1 = nullptr, *LabelEffect2 = nullptr, *LabelEffect4 = nullptr,
               *LabelEffect5 = nullptr;
  TSpeedButton *choice1 = nullptr, *choice2 = nullptr, *choice3 = nullptr, *choice4 = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TStreamSelect *StreamSelect;

}  // namespace kestrel::player
