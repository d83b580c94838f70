/*
 * Defines the ExibitForm dialog; its constructor only sets the object name.
 */
#include "uExibitForm.h"

namespace kestrel::player {

TExibitForm *ExibitForm = nullptr;

TExibitForm::TExibitForm(QWidget *parent) : QDialog(parent) { setObjectName("ExibitForm"); }

}  // namespace kestrel::player
