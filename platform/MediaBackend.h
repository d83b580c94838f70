// What the media player needs of a playback engine.
//
// TMediaPlayer keeps the device state (mode, notices, the display) and asks a
// backend only to load, pause, resume, rewind and unload one clip. The real
// backend is MpvBackend; FakeMediaBackend stands in for it in tests.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace kestrel {

class MediaBackend {
 public:
  virtual ~MediaBackend() = default;

  // Loads a clip (a native path), paused at its beginning, replacing any
  // clip loaded before. False with a reason in `error` when the file cannot
  // be played; nothing is loaded then.
  virtual bool Load(const std::string &nativePath, std::string &error) = 0;

  // Drops the loaded clip; nothing when none is loaded.
  virtual void Unload() = 0;

  // Pauses or runs the loaded clip.
  virtual void SetPaused(bool paused) = 0;

  // Back to the beginning of the loaded clip, paused state unchanged.
  virtual void Rewind() = 0;

  // The loaded clip has played to its end (and stays there until rewound).
  virtual bool AtEnd() const = 0;

  // The window the video is drawn in (nullptr: none). Takes effect at the
  // next Load.
  virtual void SetDisplay(QWidget *display) = 0;

  // Called on the GUI thread when the loaded clip reaches its end while
  // running. Set by the owner of the backend.
  std::function<void()> OnEnd;
};

}  // namespace kestrel
