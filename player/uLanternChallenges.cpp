#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateChallengeControls() {}

void TForm1::EnterChallenge() { Screen = scChallenge; }
void TForm1::LeaveChallenge() {}

void TForm1::BuildChallengeList() {}
void TForm1::ShowChallenge(int32_t) {}
void TForm1::ChallengeAttemptRight() {}
void TForm1::ChallengeAttemptWrong() {}
void TForm1::CoachMovieEnded() {}
void TForm1::btnStepsClick(QObject *) {}
void TForm1::ChallengeArrow(int32_t) {}

}  // namespace kestrel::player
