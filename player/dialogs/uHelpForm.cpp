#include "dialogs/uHelpForm.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Codec.h"

namespace kestrel::player {

TRefForm *RefForm = nullptr;

TRefForm::TRefForm(QWidget *parent) : QDialog(parent) {
  setObjectName("RefForm");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  setWindowTitle("References");
  setGeometry(409, 369, 323, 192);
  Help = new QPlainTextEdit(this);
  Help->setObjectName("Help");
  Help->setReadOnly(true);
  Help->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(13);
  Help->setFont(font);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Help);
}

void TRefForm::SetText(const std::string &text) {
  Help->setPlainText(FromAnsi(text));
  Help->verticalScrollBar()->setValue(0);
}

}  // namespace kestrel::player
