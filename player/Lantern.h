// The player's program block: the windows in the order they come to life,
// and their end.
#pragma once

namespace kestrel::player {

// Creates the main window (its start-up runs here) and the first seven
// secondary windows; when start-up failed (TForm1::Terminating) frees them
// again and returns false. Otherwise creates the other windows, loads the
// banner text, applies the skin and enters the first screen.
bool CreateProgramWindows();

// Frees every window, the main window last (its shut-down saves the run).
void DestroyProgramWindows();

// The whole program: the application object, the windows, the message loop.
int RunLantern(int argc, char **argv);

}  // namespace kestrel::player
