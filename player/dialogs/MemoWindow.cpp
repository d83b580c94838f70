/*
 * Shows a block of text in a read-only, always-scrolling memo that fills a tool window kept above
 * others.
 */
#include "dialogs/MemoWindow.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Codec.h"

namespace kestrel::player {

TMemoWindow::TMemoWindow(const char *objectName, const char *title, const QRect &bounds, const char *memoName,
                         QWidget *parent)
    : QDialog(parent) {
  setObjectName(objectName);
  // A tool window kept on top stays visible over the window it helps with.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  setWindowTitle(title);
  setGeometry(bounds);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(memoName);
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(13);
  memo_->setFont(font);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo_);
}

void TMemoWindow::SetText(const std::string &text) {
  memo_->setPlainText(FromAnsi(text));
  // Setting new text can leave the scroll position where it was, so it is reset to the first line.
  memo_->verticalScrollBar()->setValue(0);
}

}  // namespace kestrel::player
