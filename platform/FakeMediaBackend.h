// A media backend for tests: no decoding, no output, and a clip that ends
// only when the test says so.
//
// Load accepts any existing regular file except those marked unplayable, so
// a test exercises the player's own checks with real files on disk.
#pragma once

#include <chrono>
#include <set>
#include <string>

#include "MediaBackend.h"

namespace kestrel {

class FakeMediaBackend : public MediaBackend {
 public:
  bool Load(const std::string &nativePath, std::string &error) override;
  void Unload() override;
  void SetPaused(bool paused) override;
  void Rewind() override;
  bool AtEnd() const override { return atEnd_; }
  void SetDisplay(QWidget *display) override { display_ = display; }

  // Ends the loaded clip as its natural end would: when a clip is loaded and
  // running it stops at its end and OnEnd is called. False when no clip was
  // running.
  bool EndClip();

  // Load refuses this file as the real backend refuses a broken one.
  void MarkUnplayable(const std::string &nativePath) { unplayable_.insert(nativePath); }

  // The loaded clip's time: it moves with the clock while the clip runs,
  // stands while it is paused, and starts from 0 at each Load and Rewind.
  std::chrono::milliseconds Position() const;

  bool IsLoaded() const { return loaded_; }
  bool IsPaused() const { return paused_; }
  const std::string &LoadedPath() const { return path_; }
  int LoadCount() const { return loads_; }
  QWidget *Display() const { return display_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Stops or starts the clip's time at the state `paused`.
  void MoveTime(bool paused);

  std::set<std::string> unplayable_;
  Clock::duration played_{};  // the time run before the current run
  Clock::time_point runSince_;
  std::string path_;
  QWidget *display_ = nullptr;
  bool loaded_ = false;
  bool paused_ = true;
  bool atEnd_ = false;
  int loads_ = 0;
};

}  // namespace kestrel
