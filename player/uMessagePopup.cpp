/*
 * Defines the global MessagePopup, null until set; meanwhile PopupMessage falls back to
 * ShowMessage.
 */
#include "uMessagePopup.h"

namespace kestrel::player {

TMessagePopup *MessagePopup = nullptr;

TMessagePopup::TMessagePopup(QWidget *parent) : QDialog(parent) { setObjectName("MessagePopup"); }

}  // namespace kestrel::player
