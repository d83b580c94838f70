/*
 * Defines the BadLogin dialog; its constructor only sets the object name.
 */
#include "uBadLogin.h"

namespace kestrel::player {

TBadLogin *BadLogin = nullptr;

TBadLogin::TBadLogin(QWidget *parent) : QDialog(parent) { setObjectName("BadLogin"); }

}  // namespace kestrel::player
