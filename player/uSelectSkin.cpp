/*
 * Defines the global SelectSkinForm, null until set, and a constructor that names the dialog.
 */
#include "uSelectSkin.h"

namespace kestrel::player {

TSelectSkinForm *SelectSkinForm = nullptr;

TSelectSkinForm::TSelectSkinForm(QWidget *parent) : QDialog(parent) { setObjectName("SelectSkinForm"); }

}  // namespace kestrel::player
