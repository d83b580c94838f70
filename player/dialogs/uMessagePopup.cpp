/*
 * General modal message window: a picture with a centred, word-wrapped white label over it and a
 * single OK button that accepts. ShowText decodes ANSI text into the label and runs the modal
 * loop. Each show centres the window on the screen.
 */
#include "dialogs/uMessagePopup.h"

#include <QLabel>

#include "Codec.h"
#include "MessageService.h"
#include "controls/VclControls.h"

namespace kestrel::player {

TMessagePopup *MessagePopup = nullptr;

TMessagePopup::TMessagePopup(QWidget *parent) : TPictureDialog("MessagePopup", 326, 166, parent) {
  GIFImage1->AutoSize = true;
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(16, 8, 295, 93);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  // Translucent, so the skin picture shows behind the text.
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  QFont font("Times New Roman");
  font.setPixelSize(29);
  Label1->setFont(font);
  Label1->setStyleSheet("color: white; background: transparent;");
  // The member is named btnNo but shows the caption "OK".
  btnNo = AddButton("btnNo", 151, 106, 154, 40, "OK");
  connect(btnNo, &QAbstractButton::clicked, this, &QDialog::accept);
}

void TMessagePopup::ShowText(const std::string &text) {
  Label1->setText(FromAnsi(text));
  // Returns only after the modal loop ends.
  ShowModal(*this);
}

void TMessagePopup::showEvent(QShowEvent *event) {
  CentreOnScreen();
  TPictureDialog::showEvent(event);
}

}  // namespace kestrel::player
