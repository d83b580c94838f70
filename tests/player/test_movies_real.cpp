// The movie page with real playback of the demo disc's clips: each clip's
// natural end starts the next one, and a finished button is marked viewed.
// Runs under xvfb-run with the video drawn and no sound (tests/player/movies.cmake).
#include "MoviePageFixture.h"
#include "QtTestEnvironment.h"

#include <QLabel>

#include "udirectory.h"

namespace kestrel::test {
namespace {

TEST_F(MoviePageTest, TheDemoDiscsClipsPlayOneAfterTheOther) {
  const std::string disc = std::string(KESTREL_BINARY_DIR) + "/demo-disc/";
  ASSERT_TRUE(std::filesystem::exists(disc + "Database/KST101/index.dbf")) << "the demo disc is not made";
  ASSERT_TRUE(player::CreateProgramWindows());
  form = player::Form1;
  form->UserId = 1;
  form->CourseId = "KST101";
  form->StreamDir = disc + "Movies/";
  form->Assignment->AddAssignment(1, 258, 0, "KST101");
  form->Index = std::make_unique<db::TIndex>(form->EngineLibrary, form->Context, disc + "Database/KST101/");
  form->show();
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

}  // namespace
}  // namespace kestrel::test
