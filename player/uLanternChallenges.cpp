#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateChallengeControls() {}

void TForm1::EnterChallenge() { Screen = scChallenge; }
void TForm1::LeaveChallenge() {}

}  // namespace kestrel::player
