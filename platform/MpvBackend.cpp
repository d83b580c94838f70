#include "MpvBackend.h"

#include <mpv/client.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace kestrel {
namespace {

constexpr uint64_t kEofReached = 1;  // reply id of the observed "eof-reached"
constexpr double kOpenTimeoutSeconds = 15.0;

std::string OutputSwitch() {
  const char *value = std::getenv("KESTREL_MEDIA_OUTPUT");
  return value != nullptr ? value : "";
}

}  // namespace

void PreferX11ForVideo() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

MpvBackend::MpvBackend() : context_(std::make_unique<QObject>()) {
  const std::string output = OutputSwitch();
  const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  showVideo_ = output != "null" && x11;
}

bool MpvBackend::Start() {
  if (mpv_ != nullptr || !initError_.empty()) return mpv_ != nullptr;
  // libmpv refuses to start under a locale whose decimal point is not ".".
  std::setlocale(LC_NUMERIC, "C");
  mpv_ = mpv_create();
  if (mpv_ == nullptr) {
    initError_ = "the media library could not be started";
    return false;
  }
  const std::string output = OutputSwitch();

  // A player inside a program: no user configuration, scripts, key bindings,
  // on-screen controls, terminal output, network helpers, files picked up
  // next to the clip, or other files and streams a clip refers to.
  const char *const options[][2] = {
      {"config", "no"},
      {"terminal", "no"},
      {"idle", "yes"},
      {"keep-open", "yes"},
      {"pause", "yes"},
      {"force-window", "no"},
      {"audio-display", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"input-cursor", "no"},
      {"cursor-autohide", "no"},
      {"osc", "no"},
      {"osd-level", "0"},
      {"load-scripts", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"ytdl", "no"},
      {"access-references", "no"},
      {"ordered-chapters", "no"},
      {"demuxer-lavf-o", "protocol_whitelist=file"},
      {"resume-playback", "no"},
      {"sub-auto", "no"},
      {"audio-file-auto", "no"},
      {"hwdec", "no"},
      {"vo", "null"},
      {"ao", output == "null" || output == "noaudio" ? "null" : "pulse,pipewire,alsa,null"},
  };
  for (const auto &option : options) {
    // Options this mpv does not know are left at their defaults.
    mpv_set_option_string(mpv_, option[0], option[1]);
  }
  currentVo_ = "null";
  if (mpv_initialize(mpv_) < 0) {
    mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    initError_ = "the media library could not be started";
    return false;
  }
  mpv_request_log_messages(mpv_, "error");
  mpv_observe_property(mpv_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv_set_wakeup_callback(mpv_, &MpvBackend::Wakeup, this);
  return true;
}

MpvBackend::~MpvBackend() {
  if (mpv_ == nullptr) return;
  // After this returns mpv calls Wakeup no more; drains already posted die
  // with context_.
  mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
  mpv_terminate_destroy(mpv_);
}

void MpvBackend::Wakeup(void *self) {
  auto *backend = static_cast<MpvBackend *>(self);
  if (backend->drainPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      backend->context_.get(),
      [backend] {
        backend->drainPosted_ = false;
        backend->Drain();
      },
      Qt::QueuedConnection);
}

void MpvBackend::Drain() {
  if (mpv_ == nullptr) return;
  for (;;) {
    mpv_event *event = mpv_wait_event(mpv_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    Handle(*event);
  }
}

void MpvBackend::Handle(const mpv_event &event) {
  switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
      const auto *message = static_cast<const mpv_event_log_message *>(event.data);
      lastLogError_ = message->text != nullptr ? message->text : "";
      while (!lastLogError_.empty() &&
             (lastLogError_.back() == '\n' || lastLogError_.back() == ' ' || lastLogError_.back() == '.')) {
        lastLogError_.pop_back();
      }
      break;
    }
    case MPV_EVENT_START_FILE: {
      const auto *start = static_cast<const mpv_event_start_file *>(event.data);
      if (load_ == LoadState::Waiting && entry_ < 0) entry_ = start->playlist_entry_id;
      break;
    }
    case MPV_EVENT_FILE_LOADED:
      if (load_ == LoadState::Waiting && entry_ >= 0) load_ = LoadState::Loaded;
      break;
    case MPV_EVENT_END_FILE: {
      const auto *end = static_cast<const mpv_event_end_file *>(event.data);
      if (end->playlist_entry_id != entry_ || entry_ < 0) break;  // an earlier clip
      if (load_ == LoadState::Waiting) {
        load_ = LoadState::Failed;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          loadError_ = mpv_error_string(end->error);
        } else if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
          // A playlist: what it lists is not followed.
          loadError_ = "the file is a list of other files, not a movie";
        } else {
          loadError_ = "the file holds nothing to play";
        }
      } else if (loaded_ && (end->reason == MPV_END_FILE_REASON_EOF ||
                             end->reason == MPV_END_FILE_REASON_ERROR)) {
        // Playback gave up (a damaged stream): the clip is over.
        loaded_ = false;
        Ended();
      }
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      if (event.reply_userdata != kEofReached) break;
      const auto *property = static_cast<const mpv_event_property *>(event.data);
      const bool eof = property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data) != 0;
      if (!loaded_) break;
      if (!eof) {
        rewinding_ = false;
      } else if (!rewinding_) {
        Ended();
      }
      break;
    }
    default:
      break;
  }
}

void MpvBackend::Ended() {
  if (atEnd_) return;
  atEnd_ = true;
  const bool wasRunning = !paused_;
  paused_ = true;
  if (wasRunning && OnEnd) OnEnd();
}

void MpvBackend::ApplyVideoOutput() {
  int64_t wid = -1;
  if (showVideo_ && display_ != nullptr) wid = static_cast<int64_t>(display_->winId());
  // The plain X11 output: the GL one closes a descriptor twice when its
  // window is made again for the next clip (seen with Mesa under Xvfb), and
  // the X connection it then uses breaks, ending the program.
  const std::string vo = wid >= 0 ? "x11" : "null";
  if (wid != currentWid_ && wid >= 0) {
    mpv_set_property(mpv_, "wid", MPV_FORMAT_INT64, &wid);
    currentWid_ = wid;
  }
  if (vo != currentVo_) {
    mpv_set_property_string(mpv_, "vo", vo.c_str());
    currentVo_ = vo;
  }
}

bool MpvBackend::Load(const std::string &nativePath, std::string &error) {
  if (!Start()) {
    error = initError_;
    return false;
  }
  Unload();
  ApplyVideoOutput();
  int yes = 1;
  mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &yes);

  load_ = LoadState::Waiting;
  entry_ = -1;
  loadError_.clear();
  lastLogError_.clear();
  const char *command[] = {"loadfile", nativePath.c_str(), "replace", nullptr};
  int status = mpv_command(mpv_, command);
  if (status < 0) {
    load_ = LoadState::Idle;
    error = mpv_error_string(status);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kOpenTimeoutSeconds);
  while (load_ == LoadState::Waiting) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      loadError_ = "the file took too long to open";
      load_ = LoadState::Failed;
      break;
    }
    mpv_event *event = mpv_wait_event(mpv_, left);
    if (event->event_id != MPV_EVENT_NONE) Handle(*event);
  }

  if (load_ == LoadState::Loaded) {
    // A file mpv opens but finds no picture or sound in (a text file taken
    // for subtitles, an empty container) cannot be played either.
    int64_t tracks = 0;
    int64_t count = 0;
    if (mpv_get_property(mpv_, "track-list/count", MPV_FORMAT_INT64, &count) >= 0) {
      for (int64_t i = 0; i < count; ++i) {
        const std::string key = "track-list/" + std::to_string(i) + "/type";
        char *type = mpv_get_property_string(mpv_, key.c_str());
        if (type != nullptr && (std::strcmp(type, "video") == 0 || std::strcmp(type, "audio") == 0)) ++tracks;
        mpv_free(type);
      }
    }
    if (tracks == 0) {
      loadError_ = "the file holds no picture or sound";
      load_ = LoadState::Failed;
    }
  }
  if (load_ != LoadState::Loaded) {
    error = loadError_.empty() ? "the file cannot be played" : loadError_;
    if (!lastLogError_.empty()) error += " (" + lastLogError_ + ")";
    const char *stop[] = {"stop", nullptr};
    mpv_command(mpv_, stop);
    load_ = LoadState::Idle;
    entry_ = -1;
    return false;
  }
  load_ = LoadState::Idle;
  loaded_ = true;
  paused_ = true;
  atEnd_ = false;
  rewinding_ = false;
  return true;
}

void MpvBackend::Unload() {
  if (mpv_ == nullptr || !loaded_) return;
  const char *stop[] = {"stop", nullptr};
  loaded_ = false;
  paused_ = true;
  atEnd_ = false;
  rewinding_ = false;
  mpv_command(mpv_, stop);
  if (currentVo_ == "null") return;
  // mpv closes its video window when it goes idle; wait for that, so the
  // window is gone before the caller may destroy the display it sits in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    mpv_event *event = mpv_wait_event(mpv_, left);
    if (event->event_id == MPV_EVENT_IDLE) break;
    if (event->event_id != MPV_EVENT_NONE) Handle(*event);
  }
}

void MpvBackend::SetPaused(bool paused) {
  if (mpv_ == nullptr || !loaded_) return;
  int flag = paused ? 1 : 0;
  mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &flag);
  paused_ = paused;
}

void MpvBackend::Rewind() {
  if (mpv_ == nullptr || !loaded_) return;
  const char *seek[] = {"seek", "0", "absolute+exact", nullptr};
  mpv_command(mpv_, seek);
  rewinding_ = atEnd_;
  atEnd_ = false;
}

}  // namespace kestrel
