/*
 * Tool window, always on top, whose only content is a read-only question memo filling it with no
 * margins. The memo ignores Return and Enter and always shows its vertical scroll bar. Each show
 * centres the window on the screen.
 */
#include "dialogs/uTestQuestion.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "dialogs/PictureDialog.h"

namespace kestrel::player {

TTestQuestion *TestQuestion = nullptr;

namespace {

// A read-only memo that takes no line breaks.
class QuestionMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // An ignored key event passes on to the parent widget, so Return and Enter reach the dialog
      // rather than the memo.
      event->ignore();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

}  // namespace

TTestQuestion::TTestQuestion(QWidget *parent) : QDialog(parent) {
  setObjectName("TestQuestion");
  setWindowTitle("Test Question");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  resize(392, 212);
  auto *layout = new QVBoxLayout(this);
  // Zero margins let the memo fill the whole window as it resizes.
  layout->setContentsMargins(0, 0, 0, 0);
  Question = new QuestionMemo(this);
  Question->setObjectName("Question");
  Question->setReadOnly(true);
  Question->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Question->setPlainText("Question");
  layout->addWidget(Question);
}

// Centred on the screen each time it shows, its frame included.
void TTestQuestion::showEvent(QShowEvent *event) {
  // Centred before the base handler runs, so the window appears already in place.
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

}  // namespace kestrel::player
