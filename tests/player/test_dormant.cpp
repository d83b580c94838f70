// The dormant windows: the stream chooser's skin and choice, the buffering
// window's banner lines and progress.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>

#include "QtTestEnvironment.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uStreamSelect.h"

namespace kestrel::player {
namespace {

// Makes a fresh temporary folder for one test's files and deletes it, with everything in it, when
// the test ends; `path` ends in a slash so file names can be appended directly.
class Folder {
 public:
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-dormant-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in `tmpl` with a unique suffix and creates the folder; if it
    // fails, `path` is left empty.
    path = mkdtemp(tmpl.data()) ? tmpl + "/" : "";
  }
  ~Folder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next line reads it.
  void Write(const std::string &name, const std::string &text) const { std::ofstream(path + name) << text; }
  std::string path;
};

// Stream starts at 3, and clicking choiceN sets it to N-1; the order 1, 0, 3, 2 means every click
// changes the value from the one before.
TEST(StreamSelect, ChoicesSetTheStreamAndClose) {
  TStreamSelect s;
  EXPECT_EQ(s.Stream, 3);
  TSpeedButton *buttons[] = {s.choice1, s.choice2, s.choice3, s.choice4};
  for (int i : {1, 0, 3, 2}) {
    // Each click hides the window, so it is shown again before the next click.
    s.show();
    buttons[i]->click();
    EXPECT_EQ(s.Stream, i);
    EXPECT_FALSE(s.isVisible());
  }
}

TEST(StreamSelect, SkinSetsFontsColoursAndTheThreeDEffect) {
  Folder skin;
  // A 1 x 1 red bitmap glyph; choice2's file is missing and leaves it alone.
  QImage glyph(25, 25, QImage::Format_RGB32);
  glyph.fill(Qt::red);
  ASSERT_TRUE(glyph.save(QString::fromStdString(skin.path + "c.bmp"), "BMP"));
  // The glyph keys sit in [Stream Selection Screen] and the font keys in [Stream Select Screen];
  // the colours come in $-hex, 0x-hex and decimal form, e.g. 16711680 = 0xFF0000, which as
  // 00BBGGRR is pure blue.
  skin.Write("scheme.ini",
             "[Stream Selection Screen]\r\nchoice1=c.bmp\r\nchoice2=missing.bmp\r\n"
             "[Stream Select Screen]\r\nFont=Arial\r\nFont Size=14\r\nFont Bold=1\r\n"
             "Font Highlight Color=$0000FF\r\nFont Shadow Color=0x00FF00\r\nFont Color=16711680\r\n");
  TStreamSelect s;
  s.ReadSkin(skin.path);
  EXPECT_FALSE(s.choice1->Glyph().isNull());
  EXPECT_TRUE(s.choice2->Glyph().isNull());
  for (TLabelEffect *l : {s.LabelEffect3, s.LabelEffect1, s.LabelEffect2, s.LabelEffect4, s.LabelEffect5}) {
    EXPECT_EQ(l->font().family(), "Arial");
    EXPECT_EQ(l->font().pointSize(), 14);
    EXPECT_TRUE(l->font().bold());
    EXPECT_EQ(l->EffectStyle, TLabelEffect::esRaised);
    EXPECT_EQ(l->ColourHighlight, QColor(255, 0, 0));  // colours are 00BBGGRR
    EXPECT_EQ(l->ColourShadow, QColor(0, 255, 0));
    EXPECT_EQ(l->FontColor(), QColor(0, 0, 255));
  }

  // 3D 0 switches the effect off; the defaults give grey Times New Roman 20.
  skin.Write("scheme.ini", "[Stream Select Screen]\r\n3D=0\r\n");
  // Reading a second skin into the same window resets size, bold and colour to their defaults
  // instead of keeping 14, bold and blue.
  s.ReadSkin(skin.path);
  for (TLabelEffect *l : {s.LabelEffect3, s.LabelEffect5}) {
    EXPECT_EQ(l->EffectStyle, TLabelEffect::esNone);
    EXPECT_EQ(l->DepthHighlight, 0);
    EXPECT_EQ(l->DepthShadow, 0);
    EXPECT_EQ(l->DirectionHighlight, TLabelEffect::edNone);
    EXPECT_EQ(l->ColourScheme, TLabelEffect::csCustom);
    EXPECT_EQ(l->font().pointSize(), 20);
    EXPECT_FALSE(l->font().bold());
    EXPECT_EQ(l->FontColor(), QColor(128, 128, 128));
  }
}

// The banner starts at its right edge (Position equals width), each Advance moves it 2 pixels
// left, and the timer runs only while the window is shown.
TEST(BufferingForm, EachShowingTakesTheNextInfoLineAndWraps) {
  Folder skin;
  skin.Write("info.txt", "first line\r\nsecond line\r\nthird line\r\n");
  TBufferingForm b;
  EXPECT_EQ(b.InfoLine, 0);
  b.LoadInfo(skin.path + "info.txt");
  ASSERT_EQ(b.InfoLineCount(), 3);
  // Four showings over three lines: the fourth wraps back to the first.
  for (const char *expected : {"first line", "second line", "third line", "first line"}) {
    b.show();
    EXPECT_EQ(b.Banner1->Text(), expected);
    EXPECT_EQ(b.Banner1->Position(), b.Banner1->width());
    EXPECT_TRUE(b.Banner1->Running());
    EXPECT_TRUE(b.Timer1->isActive());
    b.Banner1->Advance();
    EXPECT_EQ(b.Banner1->Position(), b.Banner1->width() - 2);
    b.hide();
    EXPECT_FALSE(b.Timer1->isActive());
  }

  // No info lines: an empty banner, nothing else changes.
  b.LoadInfo(skin.path + "no-such-file.txt");
  EXPECT_EQ(b.InfoLineCount(), 0);
  b.show();
  EXPECT_EQ(b.Banner1->Text(), "");
  b.hide();
}

TEST(BufferingForm, SetProgressShowsTheWindowWithThePercentage) {
  TBufferingForm b;
  b.SetProgress(7, 42);
  EXPECT_TRUE(b.isVisible());
  EXPECT_EQ(b.Percent->Caption(), "42");
  EXPECT_EQ(b.ProgressBar1->Progress(), 42);
  // The caption shows 150 as given, while the bar stops at 100.
  b.SetProgress(0, 150);
  EXPECT_EQ(b.Percent->Caption(), "150");
  EXPECT_EQ(b.ProgressBar1->Progress(), 100);
}

}  // namespace
}  // namespace kestrel::player
