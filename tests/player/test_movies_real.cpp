// Real playback of the demo disc's clips: on the movie page each clip's
// natural end starts the next one and a finished button is marked viewed;
// the intro movie and the coach-me movie show their pictures in the movie
// panel. Runs headless, and under xvfb-run with the video drawn and no sound
// (tests/player/movies.cmake).
#include "MoviePageFixture.h"
#include "QtTestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>

#include "MessageService.h"
#include "MpvBackend.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "dialogs/uChallengeIncorrect.h"
#include "panels/udirectory.h"

namespace kestrel::test {
namespace {

std::string DemoDisc() { return std::string(KESTREL_BINARY_DIR) + "/demo-disc/"; }

// Whether the clips' pictures reach the screen here (X11, video not off).
bool VideoShown(TMediaPlayer &player) {
  auto *mpv = dynamic_cast<MpvBackend *>(&player.Backend());
  return mpv != nullptr && mpv->ShowsVideo();
}

// The movie panel's area as the screen shows it, with whatever covers it.
QImage MovieArea(const QWidget &panel) {
  const QPoint at = panel.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), panel.width(), panel.height()).toImage();
}

int Colours(const QImage &image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y) & 0xF0F0F0);
  return static_cast<int>(colours.size());
}

// A clip is playing in the movie panel: two looks at it half a second apart
// show a moving picture, not one colour or a still panel.
void ExpectMovingPicture(const QWidget &panel) {
  const QImage first = MovieArea(panel);
  MoviePageTest::Settle(500);
  const QImage second = MovieArea(panel);
  EXPECT_GE(Colours(first), 6) << "the movie area shows no picture";
  EXPECT_TRUE(first != second) << "the movie area does not move";
}

// The player's windows on the demo disc's course, shown, its learner
// assigned to it, ready for a movie page.
void OpenDemoCourse(player::TForm1 *&form) {
  const std::string disc = DemoDisc();
  ASSERT_TRUE(std::filesystem::exists(disc + "Database/KST101/index.dbf")) << "the demo disc is not made";
  ASSERT_TRUE(player::CreateProgramWindows());
  form = player::Form1;
  form->UserId = 1;
  form->CourseId = "KST101";
  form->StreamDir = disc + "Movies/";
  form->Assignment->AddAssignment(1, 258, 0, "KST101");
  form->Index = std::make_unique<db::TIndex>(form->EngineLibrary, form->Context, disc + "Database/KST101/");
  form->show();
}

TEST_F(MoviePageTest, TheDemoDiscsClipsPlayOneAfterTheOther) {
  OpenDemoCourse(form);
  if (::testing::Test::HasFatalFailure()) return;
  // Page 1, button 2: two full-size clips, then button 3's small one.
  form->CurrentPage = 1;
  form->CurrentButton = 2;
  form->SetScreen(player::scMoviePage);
  auto playing = [this](const std::string &clip) {
    return form->MediaPlayer1->Mode() == mpPlaying &&
           form->MediaPlayer1->FileName.size() >= clip.size() &&
           form->MediaPlayer1->FileName.compare(form->MediaPlayer1->FileName.size() - clip.size(), clip.size(), clip) == 0;
  };
  ASSERT_TRUE(WaitFor([&] { return playing("p1b2c1.avi"); }, 5000));
  EXPECT_EQ(form->MoviePanel->geometry(), QRect(form->MotionMovieLeft, form->MotionMovieTop, 619, 325));
  ASSERT_TRUE(WaitFor([&] { return playing("p1b2c2.avi"); }, 8000)) << "the first clip's end started nothing";
  EXPECT_EQ(form->Bookmarks[2], '\0');
  ASSERT_TRUE(WaitFor([&] { return playing("p1b3c1.avi"); }, 8000)) << "the button's end started nothing";
  EXPECT_EQ(form->Bookmarks[2], '\1');
  EXPECT_EQ(player::Directory->Mark(2), 1);
  EXPECT_EQ(form->MoviePanel->geometry(), QRect(form->MovieLeft, form->MovieTop, 320, 240));
  EXPECT_EQ(UnexpectedMessages(), std::vector<std::string>{});
}

// Interact while a clip plays, then Play: the clip starts again and its
// picture moves in the panel.
TEST_F(MoviePageTest, PlayAfterInteractShowsTheClipAgain) {
  OpenDemoCourse(form);
  if (::testing::Test::HasFatalFailure()) return;
  form->CurrentPage = 1;
  form->CurrentButton = 2;
  form->SetScreen(player::scMoviePage);
  ASSERT_TRUE(WaitFor([&] { return form->MediaPlayer1->Mode() == mpPlaying; }, 5000));
  Settle(300);

  form->InteractField->click();  // the course has no program: minimised only
  Settle(100);
  form->showNormal();
  EXPECT_EQ(form->MediaPlayer1->Mode(), mpStopped);
  EXPECT_TRUE(form->MoviePanel->isHidden());

  form->BtnPlay->click();
  ASSERT_TRUE(WaitFor([&] { return form->MediaPlayer1->Mode() == mpPlaying; }, 5000));
  EXPECT_TRUE(form->MoviePanel->isVisible());
  EXPECT_EQ(form->MoviePanel->geometry(), QRect(form->MotionMovieLeft, form->MotionMovieTop, 619, 325));
  if (VideoShown(*form->MediaPlayer1)) {
    Settle(300);
    ExpectMovingPicture(*form->MoviePanel);
  }
  EXPECT_EQ(UnexpectedMessages(), std::vector<std::string>{});
}

TEST_F(MoviePageTest, IntroAndCoachMeMoviesShowTheirPictures) {
  const std::string disc = DemoDisc();
  ASSERT_TRUE(std::filesystem::exists(disc + "Movies/intro.avi")) << "the demo disc is not made";
  ASSERT_TRUE(player::CreateProgramWindows());
  form = player::Form1;
  if (!VideoShown(*form->MediaPlayer1)) GTEST_SKIP() << "no video output here (needs X11)";
  form->UserId = 1;
  form->CourseId = "KST101";
  form->StreamDir = disc + "Movies/";
  form->Courses->AddCourse("KST101", "Spreadsheet Basics", "T1", "P", "KST101\\", "intro", 1, 257, 0);
  form->show();

  form->SetScreen(player::scIntroMovie);
  ASSERT_TRUE(WaitFor([&] { return form->MediaPlayer1->Mode() == mpPlaying; }, 5000));
  Settle(300);
  {
    SCOPED_TRACE("intro movie");
    ExpectMovingPicture(*form->MoviePanel);
  }

  // A challenge of a test of the learner's own, attempted wrongly: the coach
  // plays the disc's demonstration movie d1.avi where the simulation was.
  std::filesystem::create_directories(data + "/tests");
  db::TTesting &t = *form->Testing;
  t.AddTest("T1", "P1", "tests\\", "q1", "Practice Test");
  ASSERT_EQ(t.OpenTest("T1"), 0);
  t.AddTestQuestion(1, db::qtSimulation, "Saving", "Save the workbook", 1, "1", "", "", "save.sim");
  t.ChangeGlobalCrap(1, t.OpenInfo.NextId);
  ASSERT_EQ(t.OpenTest("T1"), 0);
  form->BuildChallengeList();
  form->ShowChallenge(0);
  ASSERT_EQ(form->Screen, player::scChallenge);
  ScriptedMessages script;
  script.Act([](QDialog &d) { static_cast<player::TChallengeIncorrect &>(d).btnCoachMe->click(); });
  form->BmTesting1Incorrect(form->BmTesting1, 0);
  ASSERT_TRUE(WaitFor([&] { return form->MediaPlayer1->Mode() == mpPlaying; }, 5000));
  EXPECT_EQ(form->MoviePanel->geometry(), QRect(10, 84, 619, 325));
  Settle(300);
  {
    SCOPED_TRACE("coach-me movie");
    ExpectMovingPicture(*form->MoviePanel);
  }
}

}  // namespace
}  // namespace kestrel::test
