/*
 * Defines the GlossaryScreen widget and its global pointer; the constructor only names it.
 */
#include "uGlossaryScreen.h"

namespace kestrel::player {

TGlossaryScreen *GlossaryScreen = nullptr;

TGlossaryScreen::TGlossaryScreen(QWidget *parent) : QWidget(parent) { setObjectName("GlossaryScreen"); }

}  // namespace kestrel::player
