/*
 * Defines the global StudentLog, null until set, and a constructor naming the dialog.
 */
#include "uStudentLog.h"

namespace kestrel::player {

TStudentLog *StudentLog = nullptr;

TStudentLog::TStudentLog(QWidget *parent) : QDialog(parent) { setObjectName("StudentLog"); }

}  // namespace kestrel::player
