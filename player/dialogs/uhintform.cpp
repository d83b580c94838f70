/*
 * Creates the hint window as a memo window and points Hint at its memo.
 */
#include "dialogs/uhintform.h"

namespace kestrel::player {

THintForm *HintForm = nullptr;

THintForm::THintForm(QWidget *parent)
    : TMemoWindow("HintForm", "Hint", QRect(316, 261, 324, 191), "Hint", parent), Hint(memo_) {}

}  // namespace kestrel::player
