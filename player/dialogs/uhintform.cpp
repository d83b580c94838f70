#include "dialogs/uhintform.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Codec.h"

namespace kestrel::player {

THintForm *HintForm = nullptr;

THintForm::THintForm(QWidget *parent) : QDialog(parent) {
  setObjectName("HintForm");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  setWindowTitle("Hint");
  setGeometry(316, 261, 324, 191);
  Hint = new QPlainTextEdit(this);
  Hint->setObjectName("Hint");
  Hint->setReadOnly(true);
  Hint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(13);
  Hint->setFont(font);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Hint);
}

void THintForm::SetText(const std::string &text) {
  Hint->setPlainText(FromAnsi(text));
  Hint->verticalScrollBar()->setValue(0);
}

}  // namespace kestrel::player
