// TForm2, the agreement dialog: a text the user accepts ("I Agree") or
// refuses ("I Dont Agree") before anything is installed.
#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QTextEdit;
class QWidget;

namespace kestrel {

struct RichDocument;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget *parent = nullptr);

  // Shows the file: a rich-text file formatted, any other as plain text.
  // Throws std::runtime_error, naming the file as `shownName` (the path the
  // user knows, "D:\License.txt"; the native path when empty), when it
  // cannot be read.
  void LoadAgreement(const std::string &nativeFile, const std::string &shownName = {});
  void ShowRichText(const RichDocument &document);

  void Button1Click();  // "I Agree"
  void Button2Click();  // "I Dont Agree"

  // The answer; false also when the dialog is closed another way.
  bool Agreed = false;

  QTextEdit *RichEdit1 = nullptr;
  QWidget *Panel1 = nullptr;
  QPushButton *Button1 = nullptr;
  QPushButton *Button2 = nullptr;
};

}  // namespace kestrel
