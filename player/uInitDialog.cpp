/*
 * The start-up picture's constructor only names the object; FormCreate shows it and FormShow or
 * FormDestroy deletes it.
 */
#include "uInitDialog.h"

namespace kestrel::player {

TInitDialog::TInitDialog(QWidget *parent) : QDialog(parent) { setObjectName("InitDialog"); }

}  // namespace kestrel::player
