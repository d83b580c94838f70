/*
 * Keeps the floating challenge list, whose rows are paired by position with QuestionAnswer
 * pointers in records_. Row i of ListBox1 and records_[i] belong together, so AddChallenge and
 * Clear change both. A show the program asks for docks the window beside Form1. A left click hides
 * the list and asks Form1 to show the chosen row. A right click flips the row's done mark and
 * passes it on to Form1.
 */
#include "panels/uChallenges.h"

#include <QLabel>
#include <QShowEvent>

#include "controls/RowListBox.h"
#include "panels/FloatingList.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TChallenges *Challenges = nullptr;

TChallenges::TChallenges(QWidget *parent) : QWidget(parent) {
  setObjectName("Challenges");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(167, 306);
  const QColor colour = FloatingListColour(*this);

  Panel1 = MakeListPanel(this, "Panel1", QRect(0, 0, 167, 41), colour);
  lblTitle = MakeListTitle(Panel1, QRect(0, 8, 167, 33), 15);

  ListBox1 = MakeList(this, QRect(0, 41, 167, 265), colour, PanelFont("MS Sans Serif", 11));
  ListBox1->ImageList = &MarkImages();
  connect(ListBox1, &TSpecialListBox::Click, this, [this] { ListBox1Click(); });
  connect(ListBox1, &TSpecialListBox::MouseUp, this,
          [this](Qt::MouseButton b, const QPoint &p) { ListBox1MouseUp(b, p); });
}

void TChallenges::AddChallenge(const std::string &Text, QuestionAnswer *Record, int32_t Kind) {
  // The row's tag is records_.size() before the push, so it equals the row's position: the third
  // challenge added gets tag 2.
  ListBox1->AddRow(Text, static_cast<int32_t>(records_.size()), Text, Kind);
  records_.push_back(Record);
}

QuestionAnswer *TChallenges::GetChallenge(int32_t Index) const {
  // Checked against records_, so an index outside the list gives null instead of reading past the
  // vector.
  if (Index < 0 || Index >= Count()) return nullptr;
  return records_[static_cast<size_t>(Index)];
}

void TChallenges::Clear() {
  ListBox1->Clear();
  records_.clear();
}

void TChallenges::FormShow() { Reposition(); }

void TChallenges::Reposition() {
  // The window stays where it is while Form1 is not set.
  if (Form1) move(Form1->x() + 386, Form1->y() + 30);
}

void TChallenges::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, not from the program, and does not move the
  // window.
  if (!event->spontaneous()) FormShow();
}

void TChallenges::ListBox1Click() {
  // The list hides even when no row is selected.
  hide();
  const int row = ListBox1->ItemIndex();
  if (row >= 0 && Form1) Form1->ShowChallenge(row);
}

void TChallenges::ListBox1MouseUp(Qt::MouseButton Button, const QPoint &Position) {
  if (Button != Qt::RightButton) return;
  const int row = ListBox1->RowAt(Position);
  if (row < 0 || row >= ListBox1->Count()) return;
  const int32_t kind = ListBox1->Kind(row);
  if (kind == lrHeading) return;
  // XOR with 1 flips the low bit: kind 0 becomes 1 and 1 becomes 0. Heading rows were already
  // turned away above.
  const int32_t marked = kind ^ 1;
  ListBox1->SetKind(row, marked);
  if (Form1) Form1->SetChallengeMark(row, marked);
}

}  // namespace kestrel::player
