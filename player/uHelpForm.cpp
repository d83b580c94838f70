/*
 * Holds the global RefForm pointer, which starts null; the constructor only sets the object name.
 */
#include "uHelpForm.h"

namespace kestrel::player {

TRefForm *RefForm = nullptr;

TRefForm::TRefForm(QWidget *parent) : QDialog(parent) { setObjectName("RefForm"); }

}  // namespace kestrel::player
