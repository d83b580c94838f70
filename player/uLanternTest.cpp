#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateTestControls() {}

void TForm1::EnterTestType() { Screen = scTestType; }
void TForm1::LeaveTestType() {}

void TForm1::EnterTestQuestion() { Screen = scTestQuestion; }
void TForm1::LeaveTestQuestion() {}

}  // namespace kestrel::player
