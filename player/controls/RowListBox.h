// TSpecialListBox: the player's owner-drawn list with rows of variable
// height. Each row has its text and an object of the owner's (Items), and a
// prefix and a kind (NewItems): a picture row (a picture of the image list,
// then word-wrapped text), a heading in the section font, an indented row,
// or a two-part row whose prefix is drawn in the section font before the
// text. Rows are measured and drawn by the same rules, so a row is always as
// tall as the text drawn into it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QListWidget>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace kestrel::player {

// The kind kept beside each row.
enum ListRowKind : int32_t {
  lrNotViewed = 0,  // picture 0: not viewed, not done
  lrViewed = 1,     // picture 1: viewed, done
  lrTwoPart = 2,
  lrHeading = 20,
  lrHeading2 = 21,
  lrIndented = 22,
};

// Pictures of one size, drawn by number.
class TImageList {
 public:
  TImageList(int width, int height) : Width(width), Height(height) {}
  int Width;
  int Height;
  std::vector<QImage> Images;
  int Count() const { return static_cast<int>(Images.size()); }
  // Draws picture Index with its top-left corner at (X, Y); nothing for a
  // number the list does not hold.
  void Draw(QPainter &painter, int X, int Y, int Index) const;
};

// The two 25 x 17 mark pictures of the directory and challenge lists:
// 0 a blue ball, 1 a yellow check mark in front of the same ball.
const TImageList &MarkImages();

class TSpecialListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TSpecialListBox(QWidget *parent = nullptr);
  ~TSpecialListBox() override;

  // Pictures of the picture rows (not owned); may be null.
  const TImageList *ImageList = nullptr;
  // Font of headings and of the prefix of two-part rows, and its colour.
  QFont SectionFont;
  QColor SectionFontColor = Qt::black;
  // Gap after the picture, indent or prefix, in pixels.
  int32_t Spacing = 4;

  // The list's colour and the colour of its text font (font() is the Font).
  void SetColor(const QColor &color);
  QColor Color() const { return color_; }
  void SetFontColor(const QColor &color);
  QColor FontColor() const { return fontColor_; }
  // Fonts and spacing changed: measure every row again.
  void Remeasure();

  // Adds a row: Items (Text, Object) and NewItems (Prefix, Kind) together.
  void AddRow(const std::string &Text, int32_t Object, const std::string &Prefix, int32_t Kind);
  // Empties Items and NewItems.
  void Clear();
  int Count() const { return count(); }
  std::string ItemText(int Index) const;
  int32_t ItemObject(int Index) const;
  std::string Prefix(int Index) const;
  int32_t Kind(int Index) const;
  // Changes a row's kind (a viewed or done mark) and repaints the list.
  void SetKind(int Index, int32_t Kind);
  // The selected row, -1 for none; SetItemIndex(-1) selects nothing.
  int ItemIndex() const;
  void SetItemIndex(int Index);
  // The row under a point of the list's viewport; -1 when there is none.
  int RowAt(const QPoint &point) const;

  // The height of row Index when the list is Width pixels wide (by default
  // its own viewport's width).
  int MeasureItem(int Index) const;
  int MeasureItem(int Index, int Width) const;
  // Draws row Index into Rect (nothing outside it is cleared).
  void DrawItem(QPainter &painter, int Index, const QRect &Rect, bool Selected) const;

 signals:
  // A row was chosen with the left mouse button (OnClick).
  void Click();
  // A mouse button was released over the list (OnMouseUp); the position is
  // in the viewport's coordinates.
  void MouseUp(Qt::MouseButton button, const QPoint &position);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  QColor color_;
  QColor fontColor_ = Qt::black;
};

}  // namespace kestrel::player
