/*
 * Defines the global PleaseWait, null until set, and a constructor naming the dialog.
 */
#include "uPleaseWait.h"

namespace kestrel::player {

TPleaseWait *PleaseWait = nullptr;

TPleaseWait::TPleaseWait(QWidget *parent) : QDialog(parent) { setObjectName("PleaseWait"); }

}  // namespace kestrel::player
