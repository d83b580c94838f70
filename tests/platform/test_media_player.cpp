// The media player's device state and completion notices, over the fake
// backend: which calls give a notice, how many, and which notices are dropped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "FakeMediaBackend.h"
#include "MediaPlayer.h"
#include "media/QtTestApp.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temp directory, two small clip files and a player over a
// FakeMediaBackend; fake_ is a raw pointer into the backend whose ownership moves into the player,
// so it is valid only while player_ lives.
class MediaPlayerTest : public ::testing::Test {
 public:
  void SetUp() override {
    test::App();
    // The pid and the test name together keep each test's files apart from those of other tests
    // and of other test processes; TearDown removes the whole directory.
    dir_ = fs::temp_directory_path() / ("kestrel-media-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    clipA_ = MakeFile("a.avi");
    clipB_ = MakeFile("b.avi");
    auto backend = std::make_unique<FakeMediaBackend>();
    fake_ = backend.get();
    player_ = std::make_unique<TMediaPlayer>(std::move(backend));
    // The handler copies the mode and LastNotice at the moment of the call, because later calls in
    // a test can change both before the assertions read them.
    player_->OnNotify = [this](TMediaPlayer &sender) {
      EXPECT_EQ(&sender, player_.get());
      ++notices_;
      modeAtNotice_ = sender.Mode();
      noticeAtNotice_ = sender.LastNotice();
    };
  }

  void TearDown() override {
    // The player, and with it the backend fake_ points to, is destroyed first, while its clip
    // files still exist; only then is the directory removed.
    player_.reset();
    fs::remove_all(dir_);
  }

  std::string MakeFile(const std::string &name) {
    const fs::path path = dir_ / name;
    // Four bytes are enough for the file to exist; missing.avi, never made, is the one that fails
    // for being absent.
    std::ofstream(path) << "RIFF";
    return path.string();
  }

  void OpenAndPlay(const std::string &file) {
    player_->FileName = file;
    player_->Open();
    player_->Play();
  }

  // Lets the posted notices arrive.
  static void Deliver() { QCoreApplication::processEvents(); }

  fs::path dir_;
  std::string clipA_, clipB_;
  FakeMediaBackend *fake_ = nullptr;
  std::unique_ptr<TMediaPlayer> player_;
  int notices_ = 0;
  TMPModes modeAtNotice_ = mpNotReady;
  TMediaPlayer::Notice noticeAtNotice_;
};

TEST_F(MediaPlayerTest, NothingOpenStopPauseAndCloseDoNothingAndPlayIsAnError) {
  EXPECT_EQ(player_->Mode(), mpNotReady);
  player_->Stop();
  player_->Pause();
  player_->Close();
  Deliver();
  EXPECT_EQ(player_->Mode(), mpNotReady);
  EXPECT_EQ(notices_, 0);
  EXPECT_THROW(player_->Play(), MediaError);
}

TEST_F(MediaPlayerTest, OpenErrorsNameTheFileAndLeaveNothingOpen) {
  fake_->MarkUnplayable(clipB_);
  const std::string missing = (dir_ / "missing.avi").string();
  // The four failing names: empty, a file never made, a file the fake refuses, and a directory;
  // each error text must contain the name tried.
  for (const std::string &name : {std::string(), missing, clipB_, dir_.string()}) {
    SCOPED_TRACE(name);
    // Each round opens and plays clipA first, so the failed Open always has a playing clip to
    // close.
    OpenAndPlay(clipA_);
    player_->FileName = name;
    try {
      player_->Open();
      ADD_FAILURE() << "Open succeeded";
    } catch (const MediaError &error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
    // The clip open before is closed by the attempt, without a notice.
    EXPECT_EQ(player_->Mode(), mpNotReady);
    EXPECT_FALSE(fake_->IsLoaded());
  }
  // Delivering only after all four rounds lets any notice posted by those implicit closes show up
  // in the count.
  Deliver();
  EXPECT_EQ(notices_, 0);
}

TEST_F(MediaPlayerTest, NaturalEndGivesOneNoticeAfterTheCallReturns) {
  OpenAndPlay(clipA_);
  const uint64_t play = player_->CurrentPlay();
  EXPECT_EQ(player_->Mode(), mpPlaying);
  EXPECT_FALSE(fake_->IsPaused());
  // EndClip reports whether the fake actually ran a clip to its end; once the clip is at its end,
  // a second call returns false.
  ASSERT_TRUE(fake_->EndClip());
  EXPECT_EQ(notices_, 0);  // posted, not called from inside the end
  Deliver();
  EXPECT_EQ(notices_, 1);
  EXPECT_EQ(modeAtNotice_, mpStopped);
  EXPECT_TRUE(noticeAtNotice_.Ended);
  // CurrentPlay, read right after Play, is the number the notice must carry to show which play it
  // belongs to.
  EXPECT_EQ(noticeAtNotice_.Play, play);
  EXPECT_FALSE(fake_->EndClip());
  player_->Stop();  // already stopped at the end: no second notice
  Deliver();
  EXPECT_EQ(notices_, 1);
}

TEST_F(MediaPlayerTest, StopDuringPlayOrPauseGivesOneNotice) {
  for (bool pausedFirst : {false, true}) {
    SCOPED_TRACE(pausedFirst);
    notices_ = 0;
    OpenAndPlay(clipA_);
    if (pausedFirst) player_->Pause();
    player_->Stop();
    player_->Stop();
    EXPECT_EQ(player_->Mode(), mpStopped);
    // Stop leaves the backend paused with the clip still loaded, which is why Play after a stop
    // goes on from that point.
    EXPECT_TRUE(fake_->IsPaused());
    Deliver();
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(modeAtNotice_, mpStopped);
    EXPECT_FALSE(noticeAtNotice_.Ended);  // a stop, not the clip's end
  }
}

TEST_F(MediaPlayerTest, NotifyFalseWhenThePlayEndsSilencesIt) {
  OpenAndPlay(clipA_);
  // Notify is read when the play ends, not when the notice is delivered: turning it back on before
  // Deliver does not bring the stop's notice back.
  player_->Notify = false;
  player_->Stop();
  player_->Notify = true;
  Deliver();
  EXPECT_EQ(notices_, 0);

  // The movie page's pattern: Notify off for the open, on after the play.
  player_->Notify = false;
  OpenAndPlay(clipB_);
  player_->Notify = true;
  fake_->EndClip();
  Deliver();
  EXPECT_EQ(notices_, 1);
}

TEST_F(MediaPlayerTest, NoticeOfAClosedOrReplacedPlayIsDropped) {
  // Each action runs after the end or stop has posted its notice but before delivery; in every
  // case the posted notice belongs to an older play and must be dropped.
  struct Case {
    const char *name;
    void (*after)(MediaPlayerTest &);
  };
  const Case cases[] = {
      {"closed", [](MediaPlayerTest &t) { t.player_->Close(); }},
      {"replaced by another clip", [](MediaPlayerTest &t) { t.OpenAndPlay(t.clipB_); }},
      {"reopened", [](MediaPlayerTest &t) { t.player_->Open(); }},
      {"played again", [](MediaPlayerTest &t) { t.player_->Play(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool byStop : {false, true}) {
      notices_ = 0;
      OpenAndPlay(clipA_);
      if (byStop) {
        player_->Stop();
      } else {
        fake_->EndClip();
      }
      c.after(*this);  // before the notice is delivered
      Deliver();
      EXPECT_EQ(notices_, 0) << (byStop ? "stopped" : "ended");
    }
  }
}

TEST_F(MediaPlayerTest, PauseTogglesAndKeepsTheCurrentPlay) {
  OpenAndPlay(clipA_);
  player_->Pause();
  EXPECT_EQ(player_->Mode(), mpPaused);
  EXPECT_TRUE(fake_->IsPaused());
  EXPECT_FALSE(fake_->EndClip());  // a paused clip does not run out
  player_->Pause();
  EXPECT_EQ(player_->Mode(), mpPlaying);
  fake_->EndClip();
  Deliver();
  EXPECT_EQ(notices_, 1);
  player_->Pause();  // stopped: nothing to pause
  EXPECT_EQ(player_->Mode(), mpStopped);
}

TEST_F(MediaPlayerTest, PlayAtTheEndStartsOverAndPlayAfterStopGoesOn) {
  OpenAndPlay(clipA_);
  fake_->EndClip();
  Deliver();
  // After the natural end the fake stays at the end, so this Play has to seek back to the start,
  // which AtEnd then shows.
  ASSERT_TRUE(fake_->AtEnd());
  player_->Play();
  EXPECT_FALSE(fake_->AtEnd());
  EXPECT_EQ(player_->Mode(), mpPlaying);
  fake_->EndClip();
  Deliver();
  EXPECT_EQ(notices_, 2);

  player_->Stop();  // at the end already: nothing
  player_->Play();
  player_->Stop();
  player_->Play();
  // Two ends, two stops and three plays all reuse the one load made by OpenAndPlay.
  EXPECT_EQ(fake_->LoadCount(), 1);  // never reloaded
  EXPECT_EQ(player_->Mode(), mpPlaying);
}

TEST_F(MediaPlayerTest, HandlerMayOpenTheNextClipFromInsideTheNotice) {
  std::vector<std::string> played;
  // Trace: the end of A records A and opens B; the end of B records B and opens A; the end of A
  // records A and opens nothing, so the fourth EndClip finds no running clip and gives no notice,
  // leaving three loads.
  player_->OnNotify = [&](TMediaPlayer &sender) {
    played.push_back(sender.FileName);
    if (played.size() < 3) {
      sender.FileName = played.size() == 1 ? clipB_ : clipA_;
      sender.Open();
      sender.Play();
    }
  };
  OpenAndPlay(clipA_);
  for (int i = 0; i < 4; ++i) {
    fake_->EndClip();
    Deliver();
  }
  EXPECT_EQ(played, (std::vector<std::string>{clipA_, clipB_, clipA_}));
  EXPECT_EQ(fake_->LoadCount(), 3);
}

TEST_F(MediaPlayerTest, DisplayGoesToTheBackendAndItsLossClosesTheClip) {
  auto panel = std::make_unique<QWidget>();
  player_->SetDisplay(panel.get());
  EXPECT_EQ(fake_->Display(), panel.get());
  OpenAndPlay(clipA_);
  player_->Stop();
  // Destroying the panel clears the display in both the player and the fake and closes the clip,
  // taking the stop's pending notice with it.
  panel.reset();
  EXPECT_EQ(player_->Display(), nullptr);
  EXPECT_EQ(fake_->Display(), nullptr);
  EXPECT_EQ(player_->Mode(), mpNotReady);
  Deliver();
  EXPECT_EQ(notices_, 0);  // the stop's notice went with the closed clip
}

TEST_F(MediaPlayerTest, PlayerGoneBeforeItsNoticeIsDeliveredIsSafe) {
  OpenAndPlay(clipA_);
  player_->Stop();
  // The stop's notice is still posted when the player is destroyed; delivering it afterwards must
  // reach no handler.
  player_.reset();
  Deliver();
  EXPECT_EQ(notices_, 0);
}

TEST_F(MediaPlayerTest, ProgramPathsMapToTheNativeFile) {
  // With KESTREL_PREFIX set, a drive path maps under prefix/drive_c with each part matched
  // regardless of case: C:\MOVIES\intro.avi becomes drive_c/Movies/Intro.avi.
  const fs::path prefix = dir_ / "prefix";
  fs::create_directories(prefix / "drive_c" / "Movies");
  std::ofstream(prefix / "drive_c" / "Movies" / "Intro.avi") << "RIFF";
  ::setenv("KESTREL_PREFIX", prefix.c_str(), 1);
  player_->FileName = "C:\\MOVIES\\intro.avi";
  player_->Open();
  ::unsetenv("KESTREL_PREFIX");
  // The variable is already unset here, so it cannot leak into later tests.
  EXPECT_EQ(fs::path(fake_->LoadedPath()), prefix / "drive_c" / "Movies" / "Intro.avi");
}

}  // namespace
}  // namespace kestrel
