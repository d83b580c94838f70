/*
 * Fills the floating glossary list and handles a choice from it. Terms are added as heading rows
 * with tag 0. Choosing one looks up its definition in Form1's glossary, strips the brace markup,
 * writes both texts into GlossaryScreen, shows that screen and hides the list.
 */
#include "panels/uGlossary.h"

#include <QLabel>

#include "Codec.h"
#include "uTGlossary.h"
#include "controls/RowListBox.h"
#include "panels/uGlossaryScreen.h"
#include "panels/FloatingList.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TGlossaryForm *GlossaryForm = nullptr;

namespace {

constexpr int kDockLeft = 460;
constexpr int kDockTop = 30;

}  // namespace

// Each pass removes the first "{" and everything up to the next "}" after it. Example: "a{b}c{d"
// loses "{b}" and becomes "ac{d"; the next pass finds no "}" after "{" and stops, so "ac{d" is
// returned.
std::string RemoveGlossaryMarkup(std::string Text) {
  for (;;) {
    const size_t open = Text.find('{');
    if (open == std::string::npos) break;
    const size_t close = Text.find('}', open);
    if (close == std::string::npos) break;
    Text.erase(open, close - open + 1);
  }
  return Text;
}

TGlossaryForm::TGlossaryForm(QWidget *parent) : QWidget(parent) {
  setObjectName("GlossaryForm");
  // false: this list draws its headings in regular type.
  BuildFloatingList(*this, Panel1, lblTitle, ListBox1, false);
  connect(ListBox1, &TSpecialListBox::Click, this, [this] { ListBox1Click(); });
}

void TGlossaryForm::Clear() { ListBox1->Clear(); }

void TGlossaryForm::AddTerm(const std::string &Term) { ListBox1->AddRow(Term, 0, Term, lrHeading); }

void TGlossaryForm::Reposition() {
  if (!Form1) return;
  move(Form1->x() + kDockLeft, Form1->y() + kDockTop);
}

void TGlossaryForm::FormShow() { Reposition(); }

void TGlossaryForm::ListBox1Click() {
  const int row = ListBox1->ItemIndex();
  // Nothing happens without a selected row or a built GlossaryScreen.
  if (row < 0 || !GlossaryScreen) return;
  const std::string term = ListBox1->ItemText(row);
  std::string definition;
  // The definition stays empty when Form1 or its Glossary is not set; the term is still shown.
  if (Form1 && Form1->Glossary) definition = Form1->Glossary->GetTerm(term);
  GlossaryScreen->Term->setText(FromAnsi(term));
  GlossaryScreen->Definition->setText(FromAnsi(RemoveGlossaryMarkup(definition)));
  GlossaryScreen->show();
  GlossaryScreen->raise();
  hide();
}

void TGlossaryForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Every show, spontaneous or not, docks the list again.
  FormShow();
}

}  // namespace kestrel::player
