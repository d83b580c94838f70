// Playback through libmpv.
//
// The video is drawn into the display widget (made a native window for it,
// mpv's "wid") when the program runs on X11; elsewhere, and whenever no
// display is set, no video window is opened. The test switch KESTREL_MEDIA_OUTPUT=null turns
// both video and sound off (headless runs); "noaudio" turns only the sound off.
//
// mpv reports from its own threads: its wakeup callback posts one drain to
// the GUI thread, which takes the events with mpv_wait_event(0), so OnEnd is
// always called on the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "MediaBackend.h"

struct mpv_handle;
struct mpv_event;

namespace kestrel {

// Video can only be drawn into a panel under X11: in a desktop session that
// offers X11 (directly or through XWayland), makes Qt use it unless the user
// chose a platform. Call before the QApplication is made.
void PreferX11ForVideo();

class MpvBackend : public MediaBackend {
 public:
  MpvBackend();
  ~MpvBackend() override;
  MpvBackend(const MpvBackend &) = delete;
  MpvBackend &operator=(const MpvBackend &) = delete;

  bool Load(const std::string &nativePath, std::string &error) override;
  void Unload() override;
  void SetPaused(bool paused) override;
  void Rewind() override;
  bool AtEnd() const override { return atEnd_; }
  void SetDisplay(QWidget *display) override { display_ = display; }

  // Whether video goes to the display (false: decoded but not shown).
  bool ShowsVideo() const { return showVideo_; }

 private:
  enum class LoadState { Idle, Waiting, Loaded, Failed };

  // Starts libmpv on the first clip rather than with the player: binding it
  // loads some two hundred libraries, which a start-up shows no clip for.
  // False (with initError_) when it cannot be started.
  bool Start();

  static void Wakeup(void *self);
  void Drain();
  void Handle(const mpv_event &event);
  void Ended();
  void ApplyVideoOutput();

  mpv_handle *mpv_ = nullptr;
  std::string initError_;
  std::unique_ptr<QObject> context_;  // GUI-thread target of the posted drains
  std::atomic<bool> drainPosted_{false};
  QPointer<QWidget> display_;
  bool showVideo_ = false;
  std::string currentVo_;
  int64_t currentWid_ = -1;

  LoadState load_ = LoadState::Idle;
  int64_t entry_ = -1;  // playlist entry of the clip being loaded or loaded
  std::string loadError_;
  std::string lastLogError_;
  bool loaded_ = false;
  bool paused_ = true;
  bool atEnd_ = false;
  bool rewinding_ = false;  // a seek to the start is on its way
};

}  // namespace kestrel
