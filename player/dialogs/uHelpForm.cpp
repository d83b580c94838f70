/*
 * A References memo window whose Help pointer refers to the base's memo_.
 */
#include "dialogs/uHelpForm.h"

namespace kestrel::player {

TRefForm *RefForm = nullptr;

TRefForm::TRefForm(QWidget *parent)
    : TMemoWindow("RefForm", "References", QRect(409, 369, 323, 192), "Help", parent), Help(memo_) {}

}  // namespace kestrel::player
