/*
 * Defines the DebugWindow dialog; its constructor only sets the object name.
 */
#include "uDebugwindow.h"

namespace kestrel::player {

TDebugWindow *DebugWindow = nullptr;

TDebugWindow::TDebugWindow(QWidget *parent) : QDialog(parent) { setObjectName("DebugWindow"); }

}  // namespace kestrel::player
