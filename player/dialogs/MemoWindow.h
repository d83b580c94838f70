// TMemoWindow: a sizeable tool window that stays on top, filled by one
// read-only memo; the help (references) and hint windows are two of them.
#pragma once

#include <QDialog>
#include <QRect>

#include <string>

class QPlainTextEdit;

namespace kestrel::player {

class TMemoWindow : public QDialog {
  Q_OBJECT
 public:
  // The window `objectName` titled `title` at `bounds`, its memo named
  // `memoName`.
  TMemoWindow(const char *objectName, const char *title, const QRect &bounds, const char *memoName,
              QWidget *parent = nullptr);
  // Puts `text` into the memo and scrolls back to its first line.
  void SetText(const std::string &text);

 protected:
  QPlainTextEdit *memo_ = nullptr;
};

}  // namespace kestrel::player
