// A media player in the manner of the class library's MCI player: one clip
// at a time, shown in a display panel, with a completion notice.
//
//   player.SetDisplay(moviePanel);   // the video fills the panel
//   player.FileName = streamDir + "intro.avi";
//   player.Open();                   // MediaError when it cannot be played
//   player.Play();                   // OnNotify when it has played
//
// Modes are the device modes the Parts read (mpNotReady with nothing open,
// mpStopped after Open, Stop and the end of a clip, mpPlaying, mpPaused).
//
// The completion notice: when the current play ends, at the clip's end or by
// Stop, and Notify is True at that moment, OnNotify is called from the event
// loop after the call that caused it has returned. A notice whose play has
// been followed by another Play, Open or Close before it is delivered is
// dropped, so a closed or replaced clip never reports. While OnNotify runs,
// LastNotice tells which play the notice belongs to (CurrentPlay's value
// after that Play) and whether the clip reached its end or was stopped.
//
// Stop, Pause and Close do nothing when nothing is open; Open closes what was
// open. Stop keeps the position (Play goes on from there); Play at the end of
// a clip starts it again from its beginning. Every call is made on the GUI
// thread.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "MediaBackend.h"

namespace kestrel {

enum TMPModes : int32_t {
  mpNotReady = 0,
  mpStopped = 1,
  mpPlaying = 2,
  mpRecording = 3,
  mpSeeking = 4,
  mpPaused = 5,
  mpOpen = 6,
};

// Raised by Open for a clip that cannot be played, and by Play with nothing
// open; the message names the file.
class MediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMediaPlayer {
 public:
  // Plays through `backend`; with none, through libmpv (MpvBackend).
  explicit TMediaPlayer(std::unique_ptr<MediaBackend> backend = nullptr);
  ~TMediaPlayer();
  TMediaPlayer(const TMediaPlayer &) = delete;
  TMediaPlayer &operator=(const TMediaPlayer &) = delete;

  // The clip Open opens, in the programs' path form ("D:\Movies\c1.avi") or
  // as a native path.
  std::string FileName;

  // Whether the end of the current play is reported (see above).
  bool Notify = true;

  // The completion notice; the argument is the player itself (Sender).
  std::function<void(TMediaPlayer &sender)> OnNotify;

  // The panel the video is drawn in, filling it at the position and size the
  // caller gives the panel. Takes effect at the next Open. A panel that is
  // destroyed closes the clip shown in it.
  void SetDisplay(QWidget *panel);
  QWidget *Display() const { return display_.data(); }

  void Open();
  void Play();
  void Stop();
  // Pauses a playing clip, resumes a paused one; nothing otherwise.
  void Pause();
  void Close();

  TMPModes Mode() const { return mode_; }

  struct Notice {
    uint64_t Play = 0;   // the play it belongs to
    bool Ended = false;  // the clip's natural end (not Stop)
  };
  const Notice &LastNotice() const { return notice_; }
  // The current play: a new value after every Open, Play and Close.
  uint64_t CurrentPlay() const { return play_; }

  MediaBackend &Backend() { return *backend_; }

 private:
  void ClipEnded();
  void PostNotice(bool ended);

  std::unique_ptr<MediaBackend> backend_;
  std::unique_ptr<QObject> context_;  // receives the posted notices
  QPointer<QWidget> display_;
  QMetaObject::Connection displayGone_;
  TMPModes mode_ = mpNotReady;
  // Counts Open, Play and Close calls: a notice belongs to the value it was
  // raised under and is dropped once the count has moved on.
  uint64_t play_ = 0;
  Notice notice_;
};

}  // namespace kestrel
