/*
 * Stream chooser with a background picture, five effect labels and four buttons, built from small
 * tables in the constructor. A button click sets Stream to 0 to 3 and closes the window. Each
 * non-spontaneous show first places the window. It then calls ReadSkin, which re-reads the skin's
 * scheme.ini for the picture, the button glyphs and the label font and colours. The skin is
 * therefore read again on every showing.
 */
#include "dialogs/uStreamSelect.h"

#include <QShowEvent>

#include "IniFile.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "dialogs/PictureDialog.h"
#include "dialogs/uInitDialog.h"
#include "dialogs/uPleaseWait.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TStreamSelect *StreamSelect = nullptr;

TStreamSelect::TStreamSelect(QWidget *parent) : QDialog(parent) {
  setObjectName("StreamSelect");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(200, 200);
  Background = new TGIFImage(this);
  Background->setObjectName("Background");
  Background->AutoSize = true;
  Background->move(0, 0);

  struct LabelSpec {
    TLabelEffect **label;
    const char *name, *caption;
    int left, top;
  };
  // The captions line up with the buttons: "28.8" at y 54 sits beside choice1 at y 58.
  const LabelSpec labels[] = {{&LabelEffect3, "LabelEffect3", "Select Stream", 20, 14},
                              {&LabelEffect1, "LabelEffect1", "28.8", 98, 54},
                              {&LabelEffect2, "LabelEffect2", "56k", 98, 89},
                              {&LabelEffect4, "LabelEffect4", "T1", 98, 123},
                              {&LabelEffect5, "LabelEffect5", "CD", 98, 158}};
  QFont font("Times New Roman");
  font.setPixelSize(27);
  for (const LabelSpec &l : labels) {
    auto *label = new TLabelEffect(this);
    label->setObjectName(l.name);
    label->setFont(font);
    label->SetFontColor(QColor(128, 128, 128));
    label->SetCaption(l.caption);
    // Every label reaches the right edge of the 200-pixel design width, so the label at x 98 is
    // 102 wide.
    label->setGeometry(l.left, l.top, 200 - l.left, 32);
    *l.label = label;
  }

  struct ButtonSpec {
    TSpeedButton **button;
    const char *name;
    int top;
  };
  const ButtonSpec buttons[] = {{&choice1, "choice1", 58}, {&choice2, "choice2", 93}, {&choice3, "choice3", 127},
                                {&choice4, "choice4", 162}};
  for (const ButtonSpec &b : buttons) {
    auto *button = new TSpeedButton(this);
    button->setObjectName(b.name);
    button->setGeometry(64, b.top, 25, 25);
    // The lambda passes its own button, because choiceclick maps buttons to values by pointer.
    connect(button, &QAbstractButton::clicked, this, [this, button] { choiceclick(button); });
    *b.button = button;
  }
}

void TStreamSelect::choiceclick(QObject *Sender) {
  // An unknown Sender returns without closing and leaves Stream unchanged.
  if (Sender == choice1) Stream = 0;
  else if (Sender == choice2) Stream = 1;
  else if (Sender == choice3) Stream = 2;
  else if (Sender == choice4) Stream = 3;
  else return;
  close();
}

void TStreamSelect::ReadSkin(const std::string &SkinFolder) {
  TIniFile ini(SkinFolder + "scheme.ini");
  // The picture and glyphs come from the "Stream Selection Screen" section; the fonts below come
  // from "Stream Select Screen".
  Background->SetFileName(SkinFolder + ini.ReadString("Stream Selection Screen", "background", "StreamBkg.gif"));
  // An empty picture keeps the window's current size.
  if (!Background->Empty()) resize(Background->size());
  int n = 1;
  for (TSpeedButton *b : {choice1, choice2, choice3, choice4}) {
    // n is incremented after use, so the keys read are choice1 to choice4 in button order.
    const std::string glyph = ini.ReadString("Stream Selection Screen", "choice" + std::to_string(n++), "");
    if (!glyph.empty()) b->LoadGlyph(SkinFolder + glyph);
  }
  const char *section = "Stream Select Screen";
  QFont font(QString::fromStdString(ini.ReadString(section, "Font", "Times New Roman")));
  // The font size is set in points here, while the constructor used pixels.
  font.setPointSize(ini.ReadInteger(section, "Font Size", 20));
  // Bold only when the value is exactly 1; 3D stays on unless the value is 0.
  font.setBold(ini.ReadInteger(section, "Font Bold", 0) == 1);
  const bool threeD = ini.ReadInteger(section, "3D", 1) != 0;
  // Colours are stored as integers and converted against the window's palette.
  const QColor highlight = ColorFromTColor(ini.ReadInteger(section, "Font Highlight Color", 16777215), palette());
  const QColor shadow = ColorFromTColor(ini.ReadInteger(section, "Font Shadow Color", 0), palette());
  const QColor color = ColorFromTColor(ini.ReadInteger(section, "Font Color", 8421504), palette());
  for (TLabelEffect *l : {LabelEffect3, LabelEffect1, LabelEffect2, LabelEffect4, LabelEffect5}) {
    l->setFont(font);
    // 3D labels take the highlight and shadow colours; otherwise the effects are switched off.
    // Both cases set the font colour.
    if (threeD) {
      l->ColourHighlight = highlight;
      l->ColourShadow = shadow;
    } else {
      l->SwitchEffectsOff();
    }
    l->SetFontColor(color);
  }
}

void TStreamSelect::FormShow() {
  // Against the start-up picture while it exists; once it is freed, centred
  // on the main window.
  if (Form1 && Form1->StartupPicture) {
    const QRect picture = Form1->StartupPicture->frameGeometry();
    // Placed against the right edge of the start-up picture's frame, tops aligned. A frame at
    // (100, 50) that is 306 wide puts the window at (406, 50).
    move(picture.left() + picture.width(), picture.top());
  } else {
    CentreOnMainWindow(this);
  }
  // ReadSkin is given GraphicDir and SkinDir joined with nothing in between.
  if (Form1) ReadSkin(Form1->GraphicDir + Form1->SkinDir);
}

void TStreamSelect::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

}  // namespace kestrel::player
