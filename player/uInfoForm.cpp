/*
 * Holds the global InfoForm pointer, which starts null; the constructor only sets the object name.
 */
#include "uInfoForm.h"

namespace kestrel::player {

TInfoForm *InfoForm = nullptr;

TInfoForm::TInfoForm(QWidget *parent) : QDialog(parent) { setObjectName("InfoForm"); }

}  // namespace kestrel::player
