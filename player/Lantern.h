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

// Runs the message loop of the started program until it ends, then frees
// the windows. The loop ends when the main window is closed, or when the
// session ends (EndSession); when that was asked for before the loop ran,
// it does not run at all.
int RunMessageLoop();

// The orderly shut-down asked for from outside: a termination signal
// (SIGTERM, SIGHUP) or the end of the desktop session. What the learner did
// is stored, the message loop ends, and the shut-down that follows keeps a
// test in progress for the next run.
void EndSession();

// The session manager asks the program to store its data: a logout or a
// shut-down may follow, or be cancelled. The learner's marks and answers are
// stored and the run goes on as it was; only a quit that follows and that
// the learner did not ask for (the session manager ending the program) ends
// the session as EndSession does.
void SessionSaveRequested();

// The whole program: the application object, the catching of termination
// signals and of the session's end, the windows, the message loop.
int RunLantern(int argc, char **argv);

}  // namespace kestrel::player
