/*
 * Defines the global StreamSelect, null until set, and a constructor naming the dialog.
 */
#include "uStreamSelect.h"

namespace kestrel::player {

TStreamSelect *StreamSelect = nullptr;

TStreamSelect::TStreamSelect(QWidget *parent) : QDialog(parent) { setObjectName("StreamSelect"); }

}  // namespace kestrel::player
