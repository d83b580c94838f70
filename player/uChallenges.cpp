/*
 * Defines the Challenges widget; its constructor only sets the object name.
 */
#include "uChallenges.h"

namespace kestrel::player {

TChallenges *Challenges = nullptr;

TChallenges::TChallenges(QWidget *parent) : QWidget(parent) { setObjectName("Challenges"); }

}  // namespace kestrel::player
