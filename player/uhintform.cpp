/*
 * Defines the global HintForm, null until set, and a constructor naming the dialog.
 */
#include "uhintform.h"

namespace kestrel::player {

THintForm *HintForm = nullptr;

THintForm::THintForm(QWidget *parent) : QDialog(parent) { setObjectName("HintForm"); }

}  // namespace kestrel::player
