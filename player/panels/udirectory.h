// TDirectory: the course directory, a floating list of every page of the
// course with its chapter buttons below it, each button row with its viewed
// mark. Created once at start-up, reached through the global reference
// Directory, docked beside the main window.
//
// The movie page builds the rows (Clear, AddPageRow, AddButtonRow) and keeps
// the marks and the selected row up to date; it binds OnGoToPageButton (a
// row chosen) and OnButtonMark (a mark of the current page's chapter bar
// changed by a right click).
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;

namespace kestrel::player {

class TSpecialListBox;

class TDirectory : public QWidget {
  Q_OBJECT
 public:
  explicit TDirectory(QWidget *parent = nullptr);

  QWidget *Panel1 = nullptr;
  QLabel *lblTitle = nullptr;
  TSpecialListBox *ListBox1 = nullptr;

  // Rows. A page row shows the page's title (object: the page number); a
  // button row shows the button's title behind its mark (object: button x
  // 65536 + page). Row i belongs to character i + 1 of the viewed marks.
  void Clear();
  void AddPageRow(const std::string &Title, int32_t Page);
  void AddButtonRow(const std::string &Title, const std::string &PageTitle, int32_t Page, int32_t Button,
                    int32_t Mark = 0);
  int RowCount() const;
  bool IsPageRow(int Row) const;
  int32_t RowPage(int Row) const;    // low 16 bits of the row's object
  int32_t RowButton(int Row) const;  // high 16 bits; 0 for a page row
  // A button row's mark (0 not viewed, 1 viewed); page rows keep theirs.
  int32_t Mark(int Row) const;
  void SetMark(int Row, int32_t Mark);
  // The selected row, -1 for none.
  int SelectedRow() const;
  void SetSelectedRow(int Row);

  // Docks the window at its place beside the main window.
  void Reposition();
  void FormShow();
  void FormClick();
  // A row chosen: hides the window and goes to the row's page and button.
  void ListBox1Click();
  // A right click toggles the viewed mark of the button row under Position.
  void ListBox1MouseUp(Qt::MouseButton Button, const QPoint &Position);

  // Set by the movie page: go to (Page, Button), 0 meaning the first button.
  std::function<void(int32_t Page, int32_t Button)> OnGoToPageButton;
  // Set by the movie page: the current page's chapter bar button (from 0)
  // gets Mark.
  std::function<void(int32_t ButtonIndex, int32_t Mark)> OnButtonMark;

 protected:
  void showEvent(QShowEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
};

extern TDirectory *Directory;

}  // namespace kestrel::player
