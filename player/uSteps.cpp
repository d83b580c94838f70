/*
 * Defines the global Steps, null until set; while null, ClearSteps and AddStep do nothing.
 */
#include "uSteps.h"

namespace kestrel::player {

TSteps *Steps = nullptr;

TSteps::TSteps(QWidget *parent) : QWidget(parent) { setObjectName("Steps"); }

}  // namespace kestrel::player
