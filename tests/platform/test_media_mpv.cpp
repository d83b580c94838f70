// Real playback through libmpv of clips in the codecs course discs carry,
// made with ffmpeg at test time. Headless (no video, no sound) unless the
// test runs on X11, where one test also checks that the picture is drawn in
// the display panel.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "MediaPlayer.h"
#include "MpvBackend.h"
#include "media/QtTestApp.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Clips of this length; generous waits for their end.
constexpr int kClipMs = 1000;
constexpr int kEndWaitMs = 8000;

class MpvPlaybackTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::App();
    dir_ = new fs::path(fs::temp_directory_path() / ("kestrel-mpv-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    for (const char *codec : {"cinepak", "msvideo1"}) {
      const fs::path out = *dir_ / (std::string(codec) + ".avi");
      const std::string command =
          "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15:d=1 "
          "-f lavfi -i sine=frequency=440:sample_rate=22050:d=1 -c:v " +
          std::string(codec) + " -c:a pcm_s16le -shortest '" + out.string() + "'";
      if (std::system(command.c_str()) != 0 || !fs::exists(out)) {
        ffmpegError_ = "ffmpeg could not make " + out.string();
      }
    }
    // The first part of a real clip, as a damaged disc may give it.
    if (ffmpegError_.empty()) {
      const fs::path whole = *dir_ / "cinepak.avi";
      fs::copy_file(whole, *dir_ / "truncated.avi");
      fs::resize_file(*dir_ / "truncated.avi", fs::file_size(whole) * 2 / 5);
    }
    std::mt19937 random(7);
    std::ofstream garbage(*dir_ / "garbage.avi", std::ios::binary);
    for (int i = 0; i < 64 * 1024; ++i) garbage.put(static_cast<char>(random()));
    std::ofstream(*dir_ / "notes.avi") << "These are not the clips you are looking for.\n";
    // A playlist in a clip's name: its entries must not be followed.
    std::ofstream(*dir_ / "list.avi") << "#EXTM3U\n" << (*dir_ / "cinepak.avi").string() << "\n";
  }

  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  void SetUp() override {
    if (!ffmpegError_.empty()) GTEST_SKIP() << ffmpegError_;
    player_ = std::make_unique<TMediaPlayer>();
    player_->OnNotify = [this](TMediaPlayer &sender) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      ++notices_;
      modeAtNotice_ = sender.Mode();
    };
  }

  static std::string Clip(const std::string &name) { return (*dir_ / name).string(); }

  void OpenAndPlay(const std::string &name) {
    player_->FileName = Clip(name);
    player_->Open();
    player_->Play();
  }

  // Runs the event loop until `count` notices have come or the time is up.
  bool WaitForNotices(int count, int timeoutMs = kEndWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (notices_ < count && timer.elapsed() < timeoutMs) QTest::qWait(20);
    return notices_ >= count;
  }

  static inline fs::path *dir_ = nullptr;
  static inline std::string ffmpegError_;
  std::unique_ptr<TMediaPlayer> player_;
  int notices_ = 0;
  TMPModes modeAtNotice_ = mpNotReady;
};

TEST_F(MpvPlaybackTest, ClipsPlayToTheirEndWithOneNotice) {
  for (const char *name : {"cinepak.avi", "msvideo1.avi"}) {
    SCOPED_TRACE(name);
    notices_ = 0;
    QElapsedTimer timer;
    timer.start();
    OpenAndPlay(name);
    EXPECT_EQ(player_->Mode(), mpPlaying);
    ASSERT_TRUE(WaitForNotices(1));
    EXPECT_GE(timer.elapsed(), kClipMs / 2) << "ended before it had played";
    EXPECT_EQ(modeAtNotice_, mpStopped);
    QTest::qWait(400);
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(player_->Mode(), mpStopped);
  }
}

TEST_F(MpvPlaybackTest, StopDuringPlaybackGivesItsNoticeOnce) {
  OpenAndPlay("cinepak.avi");
  QTest::qWait(200);
  player_->Stop();
  EXPECT_EQ(player_->Mode(), mpStopped);
  ASSERT_TRUE(WaitForNotices(1, 2000));
  QTest::qWait(kClipMs + 500);  // past the clip's end: nothing more
  EXPECT_EQ(notices_, 1);

  // Play goes on from where it stopped and ends with a notice of its own.
  player_->Play();
  ASSERT_TRUE(WaitForNotices(2));
  QTest::qWait(300);
  EXPECT_EQ(notices_, 2);
}

TEST_F(MpvPlaybackTest, ReplacedAndClosedClipsNeverReport) {
  OpenAndPlay("cinepak.avi");
  QTest::qWait(300);
  QElapsedTimer timer;
  timer.start();
  OpenAndPlay("msvideo1.avi");
  ASSERT_TRUE(WaitForNotices(1));
  // The notice is the second clip's own end, not the first one's.
  EXPECT_GE(timer.elapsed(), kClipMs / 2);
  QTest::qWait(400);
  EXPECT_EQ(notices_, 1);

  OpenAndPlay("cinepak.avi");
  QTest::qWait(200);
  player_->Close();
  EXPECT_EQ(player_->Mode(), mpNotReady);
  QTest::qWait(kClipMs + 500);
  EXPECT_EQ(notices_, 1);
}

TEST_F(MpvPlaybackTest, PausedClipWaitsAndPlayAtTheEndStartsOver) {
  OpenAndPlay("msvideo1.avi");
  QTest::qWait(200);
  player_->Pause();
  EXPECT_EQ(player_->Mode(), mpPaused);
  QTest::qWait(kClipMs + 300);
  EXPECT_EQ(notices_, 0);
  player_->Pause();
  EXPECT_EQ(player_->Mode(), mpPlaying);
  ASSERT_TRUE(WaitForNotices(1));

  QElapsedTimer timer;
  timer.start();
  player_->Play();
  ASSERT_TRUE(WaitForNotices(2));
  EXPECT_GE(timer.elapsed(), kClipMs / 2) << "did not start again from the beginning";
}

TEST_F(MpvPlaybackTest, MissingAndBrokenFilesGiveTheOpenError) {
  for (const char *name : {"missing.avi", "garbage.avi", "notes.avi", "list.avi"}) {
    SCOPED_TRACE(name);
    player_->FileName = Clip(name);
    EXPECT_THROW(player_->Open(), MediaError);
    EXPECT_EQ(player_->Mode(), mpNotReady);
  }
  // The player is still usable after the errors.
  OpenAndPlay("cinepak.avi");
  ASSERT_TRUE(WaitForNotices(1));
  EXPECT_EQ(notices_, 1);
}

TEST_F(MpvPlaybackTest, TruncatedClipEitherFailsToOpenOrEndsWithOneNotice) {
  player_->FileName = Clip("truncated.avi");
  try {
    player_->Open();
  } catch (const MediaError &) {
    SUCCEED() << "refused at open";
    return;
  }
  player_->Play();
  ASSERT_TRUE(WaitForNotices(1));
  QTest::qWait(400);
  EXPECT_EQ(notices_, 1);
  EXPECT_EQ(player_->Mode(), mpStopped);
}

// Under X11 (xvfb-run) the picture must appear inside the display panel.
TEST_F(MpvPlaybackTest, VideoIsDrawnInTheDisplayPanel) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
  auto *backend = new MpvBackend();
  ASSERT_TRUE(backend->ShowsVideo()) << "KESTREL_MEDIA_OUTPUT turns the video off";
  player_ = std::make_unique<TMediaPlayer>(std::unique_ptr<MediaBackend>(backend));
  player_->OnNotify = [this](TMediaPlayer &) { ++notices_; };

  QWidget window;
  window.resize(400, 300);
  window.setStyleSheet("background: black");
  QWidget panel(&window);
  panel.setGeometry(40, 30, 320, 240);
  panel.setAttribute(Qt::WA_NativeWindow);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  player_->SetDisplay(&panel);

  player_->FileName = Clip("cinepak.avi");
  player_->Open();
  player_->Play();
  QTest::qWait(500);
  player_->Pause();

  // The picture fills the panel wherever the caller puts it, and nothing
  // outside it.
  const auto colourCount = [&window](const QRect &area) {
    QTest::qWait(300);
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
      for (int x = area.left(); x <= area.right(); x += 4) colours.insert(shot.pixel(x, y) & 0xF0F0F0);
    }
    return colours.size();
  };
  // The test picture is coloured bars: many colours, not the panel's black.
  EXPECT_GE(colourCount(QRect(40, 30, 320, 240)), 6) << "the panel shows no video";
  EXPECT_EQ(colourCount(QRect(0, 0, 36, 300)), 1) << "video outside the panel";
  panel.setGeometry(220, 160, 160, 120);
  EXPECT_GE(colourCount(QRect(220, 160, 160, 120)), 6) << "the moved panel shows no video";
  EXPECT_EQ(colourCount(QRect(40, 30, 160, 120)), 1) << "video left behind at the old place";
  player_->Pause();
  ASSERT_TRUE(WaitForNotices(1));

  // The next clip gets a video window of its own in the same panel.
  player_->Close();
  player_->FileName = Clip("cinepak.avi");
  player_->Open();
  player_->Play();
  QTest::qWait(500);
  player_->Pause();
  EXPECT_GE(colourCount(QRect(220, 160, 160, 120)), 6) << "the next clip shows no video";
}

// The movie page plays clip after clip in one panel: every one of them must
// show its picture there and end with its notice.
TEST_F(MpvPlaybackTest, ClipAfterClipPlaysWithVideoInOnePanel) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
  auto *backend = new MpvBackend();
  ASSERT_TRUE(backend->ShowsVideo()) << "KESTREL_MEDIA_OUTPUT turns the video off";
  player_ = std::make_unique<TMediaPlayer>(std::unique_ptr<MediaBackend>(backend));
  player_->OnNotify = [this](TMediaPlayer &) { ++notices_; };
  QWidget panel;
  panel.resize(160, 120);
  panel.setStyleSheet("background: black");
  panel.setAttribute(Qt::WA_NativeWindow);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  player_->SetDisplay(&panel);

  // KESTREL_CLIP_RUN=100 makes it the long run, by hand.
  const char *run = std::getenv("KESTREL_CLIP_RUN");
  const int clips = run != nullptr ? std::max(1, std::atoi(run)) : 12;
  for (int i = 0; i < clips; ++i) {
    SCOPED_TRACE("clip " + std::to_string(i + 1));
    OpenAndPlay(i % 2 ? "msvideo1.avi" : "cinepak.avi");
    QTest::qWait(250);
    player_->Pause();
    QTest::qWait(150);
    const QImage shot = panel.screen()->grabWindow(panel.winId()).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
      for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y) & 0xF0F0F0);
    EXPECT_GE(colours.size(), 6) << "the panel shows no video";
    player_->Pause();
    ASSERT_TRUE(WaitForNotices(i + 1));
  }
  player_->Close();
}

}  // namespace
}  // namespace kestrel
