/*
 * Item-review, score-report and resume-prompt screens: entering each records its screen number;
 * creating, leaving and SaveTestResults do nothing.
 */
#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateResultControls() {}

void TForm1::EnterItemReview() { Screen = scItemReview; }
void TForm1::LeaveItemReview() {}

void TForm1::EnterScoreReport() { Screen = scScoreReport; }
void TForm1::LeaveScoreReport() {}

void TForm1::EnterResumePrompt() { Screen = scResumePrompt; }
void TForm1::LeaveResumePrompt() {}

void TForm1::SaveTestResults(int32_t, bool) {}

}  // namespace kestrel::player
