/*
 * Defines the ChallengeIncorrect dialog and its global pointer, null at first; the constructor
 * only names it.
 */
#include "uChallengeIncorrect.h"

namespace kestrel::player {

TChallengeIncorrect *ChallengeIncorrect = nullptr;

TChallengeIncorrect::TChallengeIncorrect(QWidget *parent) : QDialog(parent) { setObjectName("ChallengeIncorrect"); }

}  // namespace kestrel::player
