/*
 * Defines the GlossaryForm widget; its constructor only sets the object name.
 */
#include "uGlossary.h"

namespace kestrel::player {

TGlossaryForm *GlossaryForm = nullptr;

TGlossaryForm::TGlossaryForm(QWidget *parent) : QWidget(parent) { setObjectName("GlossaryForm"); }

}  // namespace kestrel::player
