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
  ++loads_;
  return true;
}

void FakeMediaBackend::Unload() {
  loaded_ = false;
  paused_ = true;
  atEnd_ = false;
  path_.clear();
}

void FakeMediaBackend::SetPaused(bool paused) {
  if (loaded_) paused_ = paused;
}

void FakeMediaBackend::Rewind() {
  if (loaded_) atEnd_ = false;
}

bool FakeMediaBackend::EndClip() {
  if (!loaded_ || paused_ || atEnd_) return false;
  atEnd_ = true;
  paused_ = true;
  if (OnEnd) OnEnd();
  return true;
}

}  // namespace kestrel
