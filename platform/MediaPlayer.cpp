/*
 * Drives one MediaBackend while keeping the device mode and a play counter. A PlayerContext object
 * is both the target of queued notices and an event filter on the display's native window. Open
 * turns FileName into an absolute native path, loads the clip and starts watching the window. The
 * backend's OnEnd leads to ClipEnded, and the display going away leads to Close. Each Open, Play
 * and Close advances play_, and a posted notice compares the count it captured with the current
 * one before calling OnNotify.
 */
#include "MediaPlayer.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <filesystem>
#include <system_error>
#include <utility>

#include "MpvBackend.h"
#include "Paths.h"

namespace kestrel {
namespace {

// Receives the posted notices, and watches the display's native window: the
// clip must be closed before that window goes, since the video is drawn in a
// window of the backend's inside it.
class PlayerContext : public QObject {
 public:
  std::function<void()> OnDisplayGone;

  // Only observes: the base result is returned, so the event goes on to the window as usual.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
        OnDisplayGone) {
      OnDisplayGone();
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

TMediaPlayer::TMediaPlayer(std::unique_ptr<MediaBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_unique<MpvBackend>()),
      context_(std::make_unique<PlayerContext>()) {
  // Both callbacks capture this; the destructor clears OnEnd and disconnects displayGone_ so
  // neither can reach a destroyed player.
  backend_->OnEnd = [this] { ClipEnded(); };
  static_cast<PlayerContext *>(context_.get())->OnDisplayGone = [this] { Close(); };
}

TMediaPlayer::~TMediaPlayer() {
  QObject::disconnect(displayGone_);
  backend_->OnEnd = nullptr;
  backend_->Unload();
}

// The filter comes off the old panel's window before the panel changes, so that window's
// destruction no longer closes the clip.
void TMediaPlayer::SetDisplay(QWidget *panel) {
  QObject::disconnect(displayGone_);
  if (display_ != nullptr && display_->windowHandle() != nullptr) {
    display_->windowHandle()->removeEventFilter(context_.get());
  }
  display_ = panel;
  backend_->SetDisplay(panel);
  if (panel != nullptr) {
    // context_ is the receiver, so the connection ends with the player's context.
    displayGone_ = QObject::connect(panel, &QObject::destroyed, context_.get(), [this] {
      // The backend is told there is no display before Close, so unloading does not touch the
      // window being destroyed.
      backend_->SetDisplay(nullptr);
      Close();
    });
  }
}

void TMediaPlayer::Open() {
  // Closing first means a failed Open leaves the player in mpNotReady.
  Close();
  if (FileName.empty()) throw MediaError("Cannot open a movie: no file name was given.");
  std::string error;
  std::optional<std::string> native = TryNativePath(FileName, &error);
  if (!native) throw MediaError("Cannot open the movie \"" + FileName + "\": " + error);
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(*native, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) {
    throw MediaError("Cannot open the movie \"" + FileName + "\": the file was not found.");
  }
  if (!backend_->Load(path.string(), error)) {
    throw MediaError("Cannot open the movie \"" + FileName + "\": " + error + ".");
  }
  // Only a panel that already has a native window at this Open is watched.
  if (display_ != nullptr && display_->windowHandle() != nullptr) {
    display_->windowHandle()->installEventFilter(context_.get());
  }
  // Advancing the count here drops any notice still queued for the clip that was open before.
  ++play_;
  mode_ = mpStopped;
}

void TMediaPlayer::Play() {
  if (mode_ == mpNotReady) throw MediaError("Cannot play: no movie is open.");
  ++play_;
  // A clip left at its end is rewound, so Play starts it over instead of doing nothing.
  if (backend_->AtEnd()) backend_->Rewind();
  backend_->SetPaused(false);
  mode_ = mpPlaying;
}

void TMediaPlayer::Stop() {
  // Nothing is posted when nothing is playing or paused.
  if (mode_ != mpPlaying && mode_ != mpPaused) return;
  backend_->SetPaused(true);
  mode_ = mpStopped;
  PostNotice(false);
}

void TMediaPlayer::Pause() {
  if (mode_ == mpPlaying) {
    backend_->SetPaused(true);
    mode_ = mpPaused;
  } else if (mode_ == mpPaused) {
    backend_->SetPaused(false);
    mode_ = mpPlaying;
  }
}

void TMediaPlayer::Close() {
  if (mode_ == mpNotReady) return;
  ++play_;
  backend_->Unload();
  mode_ = mpNotReady;
}

void TMediaPlayer::ClipEnded() {
  if (mode_ != mpPlaying) return;
  mode_ = mpStopped;
  PostNotice(true);
}

void TMediaPlayer::PostNotice(bool ended) {
  if (!Notify) return;
  // Example: Stop under play 3 posts a notice tagged 3; a Play before delivery raises play_ to 4,
  // and the notice is dropped.
  const uint64_t play = play_;
  QMetaObject::invokeMethod(
      context_.get(),
      [this, play, ended] {
        // OnNotify is checked at delivery, not at posting.
        if (play != play_ || !OnNotify) return;
        notice_ = {play, ended};
        OnNotify(*this);
      },
      Qt::QueuedConnection);
}

}  // namespace kestrel
