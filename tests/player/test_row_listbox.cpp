// TSpecialListBox: every row kind is as tall as the text drawn into
// it, at any width, and the pictures and prefixes sit where the rows say.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "QtTestEnvironment.h"
#include "controls/RowListBox.h"

namespace kestrel::player {
namespace {

const QColor kBack(200, 190, 170);

// A list laid out as the floating windows use it.
struct Box {
  Box() {
    QFont row("Times New Roman");
    row.setPixelSize(13);
    list.setFont(row);
    QFont section("Times New Roman");
    section.setPixelSize(16);
    section.setBold(true);
    list.SectionFont = section;
    list.SetColor(kBack);
  }
  TSpecialListBox list;
};

// Draws row `index` alone into a rectangle much taller than the row (text
// is clipped to the rectangle it is drawn into), so a line that the row's
// measured height would cut off shows up below it.
QImage DrawRow(const TSpecialListBox &list, int index, int width, int height, bool selected = false) {
  QImage image(width, height + 120, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  list.DrawItem(p, index, QRect(0, 0, width, image.height()), selected);
  return image;
}

// The lowest and highest lines of `image` holding dark ink in columns
// [fromX, width); -1 when there is none.
int LowestInk(const QImage &image, int fromX = 0) {
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = fromX; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 100) return y;
  return -1;
}
int HighestInk(const QImage &image, int fromX = 0) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = fromX; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 100) return y;
  return -1;
}

TImageList SolidPictures(int width, int height, QColor color) {
  TImageList list(width, height);
  QImage picture(width, height, QImage::Format_ARGB32);
  picture.fill(color);
  list.Images = {picture, picture};
  return list;
}

TEST(SpecialListBox, EveryKindHoldsItsWrappedTextAtEveryWidth) {
  const std::string longText =
      "Opening a saved workbook from the recent files list and pinning it there for later use";
  struct Row {
    int32_t kind;
    std::string prefix;
    std::string text;
  };
  const Row rows[] = {
      {lrNotViewed, "Page", longText}, {lrViewed, "Page", longText},     {lrTwoPart, "12.", longText},
      {lrTwoPart, "", longText},       {lrHeading, "Term", longText},    {lrHeading2, "Term", longText},
      {lrIndented, "", longText},      {7, "", longText},                {lrNotViewed, "", "Short"},
      {lrIndented, "", "Tab\tand & kept"},
  };
  for (const TImageList *images : {&MarkImages(), static_cast<const TImageList *>(nullptr)}) {
    Box box;
    box.list.ImageList = images;
    for (const Row &row : rows) box.list.AddRow(row.text, 0, row.prefix, row.kind);
    for (int i = 0; i < box.list.Count(); ++i) {
      for (int width = 60; width <= 420; width += 9) {
        SCOPED_TRACE("row " + std::to_string(i) + " kind " + std::to_string(rows[i].kind) + " width " +
                     std::to_string(width) + (images ? " with pictures" : " without pictures"));
        const int height = box.list.MeasureItem(i, width);
        const QImage image = DrawRow(box.list, i, width, height);
        const int lowest = LowestInk(image, images && rows[i].kind < 2 ? images->Width : 0);
        ASSERT_GE(lowest, 0);
        EXPECT_LT(lowest, height);
      }
    }
  }
}

TEST(SpecialListBox, TwoPartRowWithPrefixIsOneTextLineTaller) {
  Box box;
  box.list.AddRow("One line", 0, "3.", lrTwoPart);
  box.list.AddRow("One line", 0, "", lrTwoPart);
  const int line = QFontMetrics(box.list.font()).height();
  EXPECT_EQ(box.list.MeasureItem(1, 300), line);
  EXPECT_EQ(box.list.MeasureItem(0, 300), 2 * line);
}

TEST(SpecialListBox, PictureAndTextAreCentredOnEachOther) {
  Box box;
  const int textLine = QFontMetrics(box.list.font()).height();
  box.list.AddRow("Mark", 0, "", lrViewed);

  // A picture 2 pixels taller than the text line: the picture sits at the
  // row's top, the text 1 pixel lower, the row is the picture plus 1.
  TImageList tall = SolidPictures(20, textLine + 2, Qt::red);
  box.list.ImageList = nullptr;
  const QImage plain = DrawRow(box.list, 0, 200, box.list.MeasureItem(0, 200));
  box.list.ImageList = &tall;
  const int height = box.list.MeasureItem(0, 200);
  EXPECT_EQ(height, tall.Height + 1);
  QImage drawn = DrawRow(box.list, 0, 200, height);
  EXPECT_EQ(drawn.pixelColor(5, 0), QColor(Qt::red));
  EXPECT_NE(drawn.pixelColor(5, tall.Height), QColor(Qt::red));
  EXPECT_EQ(HighestInk(drawn, 21), HighestInk(plain) + 1);

  // A picture 6 pixels shorter: lowered by 3, and the row 3 taller than its text.
  TImageList low = SolidPictures(20, textLine - 6, Qt::red);
  box.list.ImageList = &low;
  EXPECT_EQ(box.list.MeasureItem(0, 200), textLine + 3);
  drawn = DrawRow(box.list, 0, 200, textLine + 3);
  EXPECT_NE(drawn.pixelColor(5, 2), QColor(Qt::red));
  EXPECT_EQ(drawn.pixelColor(5, 3), QColor(Qt::red));
  EXPECT_EQ(HighestInk(drawn, 21), HighestInk(plain));
}

TEST(SpecialListBox, RowsStartAtTheirIndentAndPlainRowsWithoutPictures) {
  Box box;
  box.list.AddRow("Heading", 0, "Heading", lrHeading);
  box.list.AddRow("Indented", 0, "", lrIndented);
  box.list.AddRow("Plain", 0, "", lrNotViewed);
  EXPECT_EQ(box.list.Spacing, 4);
  auto leftmost = [&](int index) {
    const QImage image = DrawRow(box.list, index, 200, box.list.MeasureItem(index, 200));
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(x, y)) < 100) return x;
    return -1;
  };
  const int heading = leftmost(0);
  const int indented = leftmost(1);
  const int plain = leftmost(2);
  EXPECT_GE(heading, 4);
  EXPECT_LE(heading, 6);
  EXPECT_GE(plain, 4);
  EXPECT_LE(plain, 6);
  EXPECT_EQ(indented - plain, 12);
}

TEST(SpecialListBox, SelectionShowsExceptOnTwoPartRows) {
  Box box;
  box.list.AddRow("Step", 0, "1.", lrTwoPart);
  box.list.AddRow("Button", 0, "", lrNotViewed);
  const QColor highlight = box.list.palette().color(QPalette::Highlight);
  const QImage twoPart = DrawRow(box.list, 0, 200, box.list.MeasureItem(0, 200), true);
  EXPECT_EQ(twoPart.pixelColor(199, 1), kBack);
  const QImage picture = DrawRow(box.list, 1, 200, box.list.MeasureItem(1, 200), true);
  EXPECT_EQ(picture.pixelColor(199, 1), highlight);
}

TEST(SpecialListBox, RowsKeepTextObjectPrefixAndKindTogether) {
  Box box;
  box.list.AddRow("Intro", 3 * 65536 + 2, "Page two", lrNotViewed);
  box.list.SetKind(0, lrViewed);
  EXPECT_EQ(box.list.ItemText(0), "Intro");
  EXPECT_EQ(box.list.ItemObject(0), 3 * 65536 + 2);
  EXPECT_EQ(box.list.Prefix(0), "Page two");
  EXPECT_EQ(box.list.Kind(0), lrViewed);
  EXPECT_EQ(box.list.Kind(5), 0);  // no such row
  box.list.Clear();
  EXPECT_EQ(box.list.Count(), 0);
}

}  // namespace
}  // namespace kestrel::player
