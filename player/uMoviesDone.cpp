/*
 * Holds the global MoviesDone, null until set, and names the dialog "MoviesDone".
 */
#include "uMoviesDone.h"

namespace kestrel::player {

TMoviesDone *MoviesDone = nullptr;

TMoviesDone::TMoviesDone(QWidget *parent) : QDialog(parent) { setObjectName("MoviesDone"); }

}  // namespace kestrel::player
