/*
 * Keeps a fake clip's state in three flags and a total of time run. Load and Unload reset it,
 * SetPaused, Rewind and EndClip change it, and Position reads it. MoveTime adds a finished run to
 * played_ and stamps a new run's start in runSince_, so it must run before paused_ changes.
 */
#include "FakeMediaBackend.h"

#include <filesystem>
#include <system_error>

namespace kestrel {

bool FakeMediaBackend::Load(const std::string &nativePath, std::string &error) {
  Unload();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(nativePath, ec)) {
    error = "file not found";
    return false;
  }
  if (unplayable_.count(nativePath) != 0) {
    error = "unrecognised file format";
    return false;
  }
  path_ = nativePath;
  loaded_ = true;
  paused_ = true;
  atEnd_ = false;
  played_ = {};
  ++loads_;
  return true;
}

void FakeMediaBackend::Unload() {
  played_ = {};
  loaded_ = false;
  paused_ = true;
  atEnd_ = false;
  path_.clear();
}

void FakeMediaBackend::MoveTime(bool paused) {
  const bool running = loaded_ && !paused_ && !atEnd_;
  // With 1 s already in played_, a run from clock 2 s to 5 s leaves 4 s.
  if (running && paused) played_ += Clock::now() - runSince_;
  if (!running && !paused) runSince_ = Clock::now();
}

void FakeMediaBackend::SetPaused(bool paused) {
  if (!loaded_) return;
  MoveTime(paused);
  paused_ = paused;
}

void FakeMediaBackend::Rewind() {
  if (!loaded_) return;
  atEnd_ = false;
  played_ = {};
  runSince_ = Clock::now();
}

std::chrono::milliseconds FakeMediaBackend::Position() const {
  Clock::duration t = played_;
  if (loaded_ && !paused_ && !atEnd_) t += Clock::now() - runSince_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(t);
}

bool FakeMediaBackend::EndClip() {
  if (!loaded_ || paused_ || atEnd_) return false;
  MoveTime(true);
  atEnd_ = true;
  paused_ = true;
  if (OnEnd) OnEnd();
  return true;
}

}  // namespace kestrel
