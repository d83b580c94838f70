/*
 * Defines the ExitForm dialog; its constructor only sets the object name.
 */
#include "uExit.h"

namespace kestrel::player {

TExitForm *ExitForm = nullptr;

TExitForm::TExitForm(QWidget *parent) : QDialog(parent) { setObjectName("ExitForm"); }

}  // namespace kestrel::player
