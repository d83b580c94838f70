/*
 * Keeps a floating directory of pages and their buttons, docked at a fixed offset from the main
 * window. Each row packs its page and button into a single integer object, and the row's kind
 * holds the heading or viewed state. Choosing a row hides the window and passes the decoded page
 * and button to OnGoToPageButton. A right click flips a button row's mark, saves it through Form1
 * and reports it to OnButtonMark only for the page Form1 is on.
 */
#include "panels/udirectory.h"

#include <QLabel>
#include <QMouseEvent>

#include "controls/RowListBox.h"
#include "panels/FloatingList.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TDirectory *Directory = nullptr;

namespace {

// The window's offset from the main window's top-left corner, in pixels.
constexpr int kDockLeft = 300;
constexpr int kDockTop = 30;

}  // namespace

TDirectory::TDirectory(QWidget *parent) : QWidget(parent) {
  setObjectName("Directory");
  BuildFloatingList(*this, Panel1, lblTitle, ListBox1, true);
  connect(ListBox1, &TSpecialListBox::Click, this, [this] { ListBox1Click(); });
  connect(ListBox1, &TSpecialListBox::MouseUp, this,
          [this](Qt::MouseButton b, const QPoint &p) { ListBox1MouseUp(b, p); });
}

void TDirectory::Clear() { ListBox1->Clear(); }

void TDirectory::AddPageRow(const std::string &Title, int32_t Page) { ListBox1->AddRow(Title, Page, Title, lrHeading); }

void TDirectory::AddButtonRow(const std::string &Title, const std::string &PageTitle, int32_t Page, int32_t Button,
                              int32_t Mark) {
  // Built unsigned: a page of a crafted index may hold more buttons than
  // the signed product can take.
  const uint32_t object = static_cast<uint32_t>(Button) * 65536u + static_cast<uint32_t>(Page);
  // Example: Button 3 on page 5 gives 3 * 65536 + 5 = 196613, which RowPage reads back as 5 and
  // RowButton as 3. Only a Page below 65536 comes back unchanged.
  ListBox1->AddRow(Title, static_cast<int32_t>(object), PageTitle, Mark ? lrViewed : lrNotViewed);
}

int TDirectory::RowCount() const { return ListBox1->Count(); }

bool TDirectory::IsPageRow(int Row) const { return ListBox1->Kind(Row) == lrHeading; }

int32_t TDirectory::RowPage(int Row) const { return ListBox1->ItemObject(Row) & 0xFFFF; }

int32_t TDirectory::RowButton(int Row) const {
  return static_cast<int32_t>(static_cast<uint32_t>(ListBox1->ItemObject(Row)) >> 16);
}

int32_t TDirectory::Mark(int Row) const { return ListBox1->Kind(Row); }

void TDirectory::SetMark(int Row, int32_t Mark) {
  // Out-of-range rows and page rows are ignored, so headings never turn into button marks.
  if (Row < 0 || Row >= RowCount() || IsPageRow(Row)) return;
  ListBox1->SetKind(Row, Mark ? lrViewed : lrNotViewed);
}

int TDirectory::SelectedRow() const { return ListBox1->ItemIndex(); }

void TDirectory::SetSelectedRow(int Row) { ListBox1->SetItemIndex(Row); }

void TDirectory::Reposition() {
  if (!Form1) return;
  move(Form1->x() + kDockLeft, Form1->y() + kDockTop);
}

void TDirectory::FormShow() { Reposition(); }

void TDirectory::FormClick() { hide(); }

void TDirectory::ListBox1Click() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The window is hidden before the callback runs, so the navigation happens with the directory
  // closed.
  hide();
  if (OnGoToPageButton) OnGoToPageButton(RowPage(row), RowButton(row));
}

void TDirectory::ListBox1MouseUp(Qt::MouseButton Button, const QPoint &Position) {
  if (Button != Qt::RightButton) return;
  const int row = ListBox1->RowAt(Position);
  if (row < 0) return;
  const int32_t kind = ListBox1->Kind(row);
  if (kind == lrHeading) return;
  // Flips bit 0, which moves a button row between not viewed (0) and viewed (1).
  const int32_t mark = kind ^ 1;
  ListBox1->SetKind(row, mark);
  if (Form1) {
    // The list shows the new mark even when Form1 refuses it, but then the chapter bar is not
    // told.
    if (!Form1->SetDirectoryMark(row, mark)) return;
    // Row buttons count from 1 while the chapter bar counts from 0, so button 3 becomes index 2.
    if (RowPage(row) == Form1->CurrentPage && OnButtonMark) OnButtonMark(RowButton(row) - 1, mark);
  }
}

void TDirectory::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FormShow();
}

void TDirectory::mouseReleaseEvent(QMouseEvent *event) {
  QWidget::mouseReleaseEvent(event);
  // A click on the window itself, outside the list, closes the directory.
  FormClick();
}

}  // namespace kestrel::player
