// Shots of the player's start-up, chrome and dialogs.
#include "Screens.h"

#include "uLantern.h"

using namespace kestrel::player;

KESTREL_SHOT(core_main_window) { shot.Grab(Form1); }
