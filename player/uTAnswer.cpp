/*
 * TAnswer's constructor only hands the parent to QWidget, setting no object name.
 */
#include "uTAnswer.h"

namespace kestrel::player {

TAnswer::TAnswer(QWidget *parent) : QWidget(parent) {}

}  // namespace kestrel::player
