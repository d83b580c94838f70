// The chapter bar: its events in the order and number the movie page relies
// on, on clicks and on assignments, and what it draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "controls/ChapterBarX_TLB.h"

namespace fs = std::filesystem;
using kestrel::player::EControlError;
using kestrel::player::TChapterBarX;

namespace {

class ChapterBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar_ = std::make_unique<TChapterBarX>();
    bar_->setGeometry(18, 378, 373, 95);
    bar_->SetArrowLeftMargin(-8);
    bar_->SetTopMargin(0);
    for (int i = 0; i < 4; ++i) bar_->SetButtonCaption(i, QString("Chapter %1").arg(i + 1));
    bar_->SetLinesVisible(4);
    bar_->show();
    Settle();
    Attach();
  }

  void Attach() {
    bar_->OnActiveButtonChanged = [this](QObject *sender, int32_t index) {
      EXPECT_EQ(sender, bar_.get());
      log_.push_back("changed " + std::to_string(index));
    };
    bar_->OnMovePointer = [this](QObject *sender, int32_t left, int32_t top) {
      EXPECT_EQ(sender, bar_.get());
      log_.push_back("move " + std::to_string(left) + "," + std::to_string(top));
    };
    bar_->OnClick = [this](QObject *) { log_.push_back("click"); };
    bar_->OnDblClick = [this](QObject *) { log_.push_back("dblclick"); };
    bar_->OnResize = [this](QObject *) { log_.push_back("resize"); };
  }

  // Lets posted events arrive; returns what arrived since the last call.
  std::vector<std::string> Settle() {
    QApplication::processEvents();
    QApplication::processEvents();
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }

  std::string MoveTo(int32_t button) const {
    QPoint p = bar_->ButtonRect(button).topLeft() + QPoint(-8, 0);
    return "move " + std::to_string(p.x()) + "," + std::to_string(p.y());
  }

  std::unique_ptr<TChapterBarX> bar_;
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(ChapterBarTest, AssignmentFiresOnlyForANewValueAndAfterReturning) {
  bar_->SetActiveButton(2);
  EXPECT_TRUE(log_.empty()) << "events must wait until the assignment has returned";
  EXPECT_EQ(Settle(), (Log{MoveTo(2), "changed 2"}));

  bar_->SetActiveButton(2);
  EXPECT_EQ(Settle(), Log{});

  bar_->SetActiveButton(0);
  EXPECT_EQ(Settle(), (Log{MoveTo(0), "changed 0"}));
  EXPECT_EQ(bar_->ActiveButton(), 0);

  // The movie page clears the handler around the one assignment that must
  // not play, and sets it again before the event loop runs.
  auto handler = bar_->OnActiveButtonChanged;
  bar_->OnActiveButtonChanged = nullptr;
  bar_->SetActiveButton(3);
  bar_->OnActiveButtonChanged = handler;
  EXPECT_EQ(Settle(), Log{MoveTo(3)});
}

TEST_F(ChapterBarTest, ClicksPickAnotherButton) {
  const QPoint second = bar_->ButtonRect(1).center();
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, second);
  EXPECT_EQ(Settle(), (Log{MoveTo(1), "changed 1", "click"}));
  EXPECT_EQ(bar_->ActiveButton(), 1);

  // The active button again, and a place below the buttons: a click only.
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, second);
  EXPECT_EQ(Settle(), Log{"click"});
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, QPoint(200, 90));
  EXPECT_EQ(Settle(), Log{"click"});

  QTest::mouseDClick(bar_.get(), Qt::LeftButton, {}, bar_->ButtonRect(3).center());
  Log got = Settle();
  EXPECT_EQ(std::count(got.begin(), got.end(), "changed 3"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "dblclick"), 1);

  // A disabled bar takes no clicks.
  bar_->SetEnabled(false);
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, bar_->ButtonRect(0).center());
  EXPECT_EQ(Settle(), Log{});
  EXPECT_EQ(bar_->ActiveButton(), 3);
}

TEST_F(ChapterBarTest, AHandlerMayRebuildTheBar) {
  // What the movie page does when a click leads to another page: new
  // captions, a new count, another active button, all from the handler.
  bar_->OnActiveButtonChanged = [this](QObject *, int32_t index) {
    log_.push_back("changed " + std::to_string(index));
    if (index != 1) return;
    bar_->SetLinesVisible(0);
    for (int i = 0; i < 2; ++i) bar_->SetButtonCaption(i, QString("Next %1").arg(i + 1));
    bar_->SetLinesVisible(2);
    bar_->SetActiveButton(0);
  };
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, bar_->ButtonRect(1).center());
  Log got = Settle();
  got.erase(std::remove_if(got.begin(), got.end(),
                           [](const std::string &s) { return s.rfind("move", 0) == 0; }),
            got.end());
  EXPECT_EQ(got, (Log{"changed 1", "click", "changed 0"}));
  EXPECT_EQ(bar_->ActiveButton(), 0);
  EXPECT_EQ(bar_->ButtonCaption(1), "Next 2");
  EXPECT_TRUE(bar_->ButtonRect(2).isEmpty());
}

TEST_F(ChapterBarTest, OnlyTheLatestOfQuickChangesIsReported) {
  // The movie page answers a change by assigning the button it was told of
  // unless the bar already shows it, and plays once it does.
  Log plays;
  bar_->OnActiveButtonChanged = [&](QObject *, int32_t index) {
    if (bar_->ActiveButton() == index) {
      plays.push_back("play " + std::to_string(index));
    } else {
      bar_->SetActiveButton(index);
    }
  };
  // Two clicks on different buttons handled before the event loop gets to
  // run (a busy program), and two assignments in a row.
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, bar_->ButtonRect(1).center());
  QTest::mouseClick(bar_.get(), Qt::LeftButton, {}, bar_->ButtonRect(2).center());
  for (int round = 0; round < 20; ++round) Settle();
  EXPECT_EQ(plays, Log{"play 2"});

  plays.clear();
  bar_->SetActiveButton(0);
  bar_->SetActiveButton(3);
  bar_->SetActiveButton(1);
  for (int round = 0; round < 20; ++round) Settle();
  EXPECT_EQ(plays, Log{"play 1"});
}

TEST_F(ChapterBarTest, PointerFollowsLayoutAndBounds) {
  bar_->SetActiveButton(1);
  Settle();

  // Start-up parks the bar at 1 x 1: nothing to point at, nothing reported.
  bar_->resize(1, 1);
  EXPECT_EQ(Settle(), Log{"resize"});
  EXPECT_TRUE(bar_->ButtonRect(1).isEmpty());

  bar_->setGeometry(18, 378, 373, 95);
  EXPECT_EQ(Settle(), (Log{"resize", MoveTo(1)}));
  EXPECT_EQ(bar_->ButtonRect(1), QRect(16, 19, 373 - 16, 19));

  bar_->SetArrowTopMargin(3);
  EXPECT_EQ(Settle(), Log{"move 8,22"});

  // Captions are set while no line is shown; the pointer comes back with the lines.
  bar_->SetLinesVisible(0);
  bar_->SetButtonCaption(6, "Seven");
  EXPECT_EQ(Settle(), Log{});
  bar_->SetLinesVisible(7);
  EXPECT_EQ(Settle(), Log{"move 8,22"});

  // Seven lines of 19 pixels do not fit 95: a second column starts after five.
  EXPECT_EQ(bar_->ButtonRect(5).topLeft(), QPoint(16 + (373 - 16) / 2, 0));
  bar_->SetMaxNumInColumn(3);
  EXPECT_EQ(bar_->ButtonRect(3).top(), 0);
  EXPECT_EQ(bar_->ButtonRect(6).left(), 16 + 2 * ((373 - 16) / 3));
}

TEST_F(ChapterBarTest, CaptionsAndMarksPerButton) {
  bar_->SetButtonMark(0, 1);
  bar_->SetButtonMark(2, 1);
  bar_->SetButtonMark(2, 0);
  bar_->SetButtonCaption(9, "Beyond the lines");
  EXPECT_EQ(bar_->ButtonMark(0), 1);
  EXPECT_EQ(bar_->ButtonMark(2), 0);
  EXPECT_EQ(bar_->ButtonCaption(9), "Beyond the lines");
  EXPECT_EQ(bar_->ButtonCaption(3), "Chapter 4");
  EXPECT_EQ(bar_->ButtonCaption(42), "");

  EXPECT_THROW(bar_->SetButtonCaption(-1, "x"), EControlError);
  EXPECT_THROW(bar_->SetButtonMark(-1, 1), EControlError);
  EXPECT_THROW(bar_->SetButtonMark(TChapterBarX::kMaxButtons, 1), EControlError);
}

// Pixels of the bar as drawn.
class ChapterBarPictureTest : public ChapterBarTest {
 protected:
  void SetUp() override {
    ChapterBarTest::SetUp();
    dir_ = fs::temp_directory_path() / ("kestrel-cbx-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Picture(const char *name, QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }

  static bool AnyPixel(const QImage &image, const QRect &area, QColor color) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (image.pixelColor(x, y) == color) return true;
      }
    }
    return false;
  }

  fs::path dir_;
};

TEST_F(ChapterBarPictureTest, MarksAndActiveButtonAreDrawn) {
  bar_->SetButtonMark(1, 1);
  bar_->SetButtonMark(3, 1);
  bar_->SetActiveButton(2);
  QImage shot = bar_->grab().toImage();

  const QColor markGreen(0, 128, 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("button " + std::to_string(i));
    EXPECT_EQ(AnyPixel(shot, bar_->MarkRect(i), markGreen), i == 1 || i == 3);
  }
  const QColor activeFill(0, 0, 128);
  for (int i = 0; i < 4; ++i) {
    const QRect r = bar_->ButtonRect(i);
    const QColor right = shot.pixelColor(r.right() - 2, r.center().y());
    EXPECT_EQ(right == activeFill, i == 2) << "button " << i;
  }
}

TEST_F(ChapterBarPictureTest, SkinPicturesAreUsed) {
  bar_->SetBackground(Picture("back.bmp", QSize(10, 10), Qt::blue));
  bar_->SetStretchBackground(true);
  bar_->SetButtonFilename(Picture("button.bmp", QSize(50, 21), Qt::red));
  // The arrow: yellow on a magenta key colour, which is not drawn.
  QImage arrowImage(8, 8, QImage::Format_RGB32);
  arrowImage.fill(Qt::magenta);
  arrowImage.setPixelColor(3, 3, Qt::yellow);
  arrowImage.setPixelColor(4, 4, Qt::yellow);
  const std::string arrowFile = (dir_ / "arrow.bmp").string();
  ASSERT_TRUE(arrowImage.save(QString::fromStdString(arrowFile)));
  bar_->SetArrowFilename(arrowFile);
  bar_->SetLinesVisible(3);
  bar_->SetActiveButton(1);
  Settle();
  QImage shot = bar_->grab().toImage();

  EXPECT_EQ(bar_->ButtonRect(2), QRect(16, 42, 373 - 16, 21)) << "buttons take the picture's height";
  EXPECT_EQ(shot.pixelColor(2, 90), QColor(Qt::blue)) << "stretched background";
  EXPECT_EQ(shot.pixelColor(bar_->ButtonRect(0).right() - 2, 10), QColor(Qt::red));
  const QColor active = shot.pixelColor(bar_->ButtonRect(1).right() - 2, 31);
  EXPECT_NE(active, QColor(Qt::red));
  EXPECT_GT(active.blue(), active.green());
  const QPoint arrow = bar_->PointerPos();
  EXPECT_EQ(arrow, QPoint(8, 21));
  EXPECT_EQ(shot.pixelColor(arrow + QPoint(3, 3)), QColor(Qt::yellow));
  EXPECT_EQ(shot.pixelColor(arrow + QPoint(4, 4)), QColor(Qt::yellow));
  for (QPoint p : {QPoint(0, 0), QPoint(7, 7), QPoint(2, 5)}) {
    EXPECT_NE(shot.pixelColor(arrow + p), QColor(Qt::magenta)) << p.x() << "," << p.y();
  }

  // A picture that cannot be read is left out, and the bar still draws.
  bar_->SetButtonFilename((dir_ / "missing.bmp").string());
  EXPECT_EQ(bar_->ButtonRect(0).height(), TChapterBarX::kDefaultButtonHeight);
  EXPECT_FALSE(bar_->grab().toImage().isNull());
}

TEST_F(ChapterBarPictureTest, SkinNamesPicturesInWindowsForm) {
  // The skin folder is a Windows path; the file's case on disk may differ,
  // and names are Windows-1252 bytes.
  setenv("KESTREL_PREFIX", (dir_ / "prefix").c_str(), 1);
  kestrel::ResetPrefix();
  const fs::path skin = fs::path(kestrel::NativeDriveC()) / std::string("Program Files/Kestrel/Skins/Bl\xE9u");
  fs::create_directories(skin);
  fs::rename(Picture("button.bmp", QSize(40, 25), Qt::red), skin / "PGButton.BMP");
  bar_->SetButtonFilename("C:\\Program Files\\Kestrel\\Skins\\Bl\xE9u\\pgbutton.bmp");
  EXPECT_EQ(bar_->ButtonRect(0).height(), 25);
  EXPECT_EQ(bar_->ButtonFilename(), "C:\\Program Files\\Kestrel\\Skins\\Bl\xE9u\\pgbutton.bmp");
  unsetenv("KESTREL_PREFIX");
  kestrel::ResetPrefix();
}

}  // namespace
