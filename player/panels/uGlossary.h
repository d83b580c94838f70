// TGlossaryForm: the floating list of the course's glossary terms; choosing
// a term shows its definition in TGlossaryScreen. Created once at start-up,
// reached through the global reference GlossaryForm, docked beside the main
// window.
#pragma once

#include <QWidget>

#include <string>

class QLabel;

namespace kestrel::player {

class TSpecialListBox;

class TGlossaryForm : public QWidget {
  Q_OBJECT
 public:
  explicit TGlossaryForm(QWidget *parent = nullptr);

  QWidget *Panel1 = nullptr;
  QLabel *lblTitle = nullptr;
  TSpecialListBox *ListBox1 = nullptr;

  // Empties the list.
  void Clear();
  // Adds a term (drawn as a heading).
  void AddTerm(const std::string &Term);
  void Reposition();
  void FormShow();
  // The selected term's definition, markup removed, in TGlossaryScreen.
  void ListBox1Click();

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TGlossaryForm *GlossaryForm;

// A definition without its markup: each "{" with the text up to and
// including the next "}" is removed. A "{" that no "}" follows is left with
// the rest of the text.
std::string RemoveGlossaryMarkup(std::string Text);

}  // namespace kestrel::player
