#include "panels/udirectory.h"

#include <QLabel>
#include <QMouseEvent>

#include "controls/ChapterBarX_TLB.h"
#include "controls/uSpecialListBox.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TDirectory *Directory = nullptr;

namespace {

constexpr TColor kListColor = 44930213;
constexpr int kDockLeft = 300;
constexpr int kDockTop = 30;

}  // namespace

void BuildFloatingList(QWidget &window, QWidget *&panel, QLabel *&title, TSpecialListBox *&list,
                       bool SectionBold) {
  window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window.setFixedSize(167, 306);
  const QColor color = ColorFromTColor(kListColor, window.palette());
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, color);
  window.setPalette(pal);
  window.setAutoFillBackground(true);

  panel = new QWidget(&window);
  panel->setObjectName("Panel1");
  panel->setGeometry(0, 0, 167, 41);
  panel->setAutoFillBackground(true);
  panel->setPalette(pal);
  // Clicks on the panel are the panel's own, as with the class library's.
  panel->setAttribute(Qt::WA_NoMousePropagation);

  title = new QLabel(panel);
  title->setObjectName("lblTitle");
  title->setGeometry(0, 8, 167, 33);
  title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title->setWordWrap(true);
  QFont titleFont("Times New Roman");
  titleFont.setPixelSize(15);
  titleFont.setBold(true);
  title->setFont(titleFont);
  QPalette black = title->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  title->setPalette(black);

  list = new TSpecialListBox(&window);
  list->setObjectName("ListBox1");
  list->setGeometry(0, 41, 167, 306 - 41);
  list->SetColor(color);
  QFont rowFont("Times New Roman");
  rowFont.setPixelSize(13);
  list->setFont(rowFont);
  list->SetFontColor(Qt::black);
  QFont section("Times New Roman");
  section.setPixelSize(16);
  section.setBold(SectionBold);
  list->SectionFont = section;
  list->SectionFontColor = Qt::black;
  list->ImageList = &MarkImages();
}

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
  ListBox1->AddRow(Title, Button * 65536 + Page, PageTitle, Mark ? lrViewed : lrNotViewed);
}

int TDirectory::RowCount() const { return ListBox1->Count(); }

bool TDirectory::IsPageRow(int Row) const { return ListBox1->Kind(Row) == lrHeading; }

int32_t TDirectory::RowPage(int Row) const { return ListBox1->ItemObject(Row) & 0xFFFF; }

int32_t TDirectory::RowButton(int Row) const {
  return static_cast<int32_t>(static_cast<uint32_t>(ListBox1->ItemObject(Row)) >> 16);
}

int32_t TDirectory::Mark(int Row) const { return ListBox1->Kind(Row); }

void TDirectory::SetMark(int Row, int32_t Mark) {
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
  hide();
  if (OnGoToPageButton) OnGoToPageButton(RowPage(row), RowButton(row));
}

void TDirectory::ListBox1MouseUp(Qt::MouseButton Button, const QPoint &Position) {
  if (Button != Qt::RightButton) return;
  const int row = ListBox1->RowAt(Position);
  if (row < 0) return;
  const int32_t kind = ListBox1->Kind(row);
  if (kind == lrHeading) return;
  const int32_t mark = kind ^ 1;
  ListBox1->SetKind(row, mark);
  if (Form1) {
    Form1->SetDirectoryMark(row, mark);
    if (RowPage(row) == Form1->CurrentPage && OnButtonMark) OnButtonMark(RowButton(row) - 1, mark);
  }
}

void TDirectory::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  FormShow();
}

void TDirectory::mouseReleaseEvent(QMouseEvent *event) {
  QWidget::mouseReleaseEvent(event);
  FormClick();
}

}  // namespace kestrel::player
