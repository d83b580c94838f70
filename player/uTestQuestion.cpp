/*
 * Defines the global TestQuestion, null until set, and a constructor naming the dialog.
 */
#include "uTestQuestion.h"

namespace kestrel::player {

TTestQuestion *TestQuestion = nullptr;

TTestQuestion::TTestQuestion(QWidget *parent) : QDialog(parent) { setObjectName("TestQuestion"); }

}  // namespace kestrel::player
