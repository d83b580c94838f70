/*
 * Course-selection and intro-movie screens: creating makes nothing, entering only records the
 * screen number, and leaving does nothing.
 */
#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateCourseControls() {}

void TForm1::EnterCourseSelection() { Screen = scCourseSelection; }
void TForm1::LeaveCourseSelection() {}

void TForm1::EnterIntroMovie() { Screen = scIntroMovie; }
void TForm1::LeaveIntroMovie() {}

}  // namespace kestrel::player
