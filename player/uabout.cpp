/*
 * Defines the global AboutForm, null until set, and a constructor naming the dialog.
 */
#include "uabout.h"

namespace kestrel::player {

TAboutForm *AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent) { setObjectName("AboutForm"); }

}  // namespace kestrel::player
