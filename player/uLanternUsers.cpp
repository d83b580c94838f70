/*
 * Switches the main form's current screen to login, registration or the admin list on entry, while
 * the leave handlers and user-control setup do nothing.
 */
#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateUserControls() {}

void TForm1::EnterLogin() { Screen = scLogin; }
void TForm1::LeaveLogin() {}

void TForm1::EnterRegistration() { Screen = scRegistration; }
void TForm1::LeaveRegistration() {}

void TForm1::EnterAdminList() { Screen = scAdminList; }
void TForm1::LeaveAdminList() {}

}  // namespace kestrel::player
