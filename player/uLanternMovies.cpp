/*
 * Movie-page screen: entering records scMoviePage; creating and leaving do nothing.
 */
#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateMovieControls() {}

void TForm1::EnterMoviePage() { Screen = scMoviePage; }
void TForm1::LeaveMoviePage() {}

}  // namespace kestrel::player
