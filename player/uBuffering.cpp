/*
 * Defines the BufferingForm dialog; its constructor only sets the object name.
 */
#include "uBuffering.h"

namespace kestrel::player {

TBufferingForm *BufferingForm = nullptr;

TBufferingForm::TBufferingForm(QWidget *parent) : QDialog(parent) { setObjectName("BufferingForm"); }

}  // namespace kestrel::player
