// One run of the installer at a time in a prefix: an install, update or
// uninstall holds an exclusive flock on a file of the prefix for its whole
// length, so two runs never copy over each other's files or record each
// other's copies.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// How long a run waits for another one in the same prefix to end.
inline constexpr std::int64_t kRunLockWaitMs = 5000;

// The file the lock is held on: installer.lock in the prefix.
std::string RunLockFile();

class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { Release(); }
  RunLock(const RunLock &) = delete;
  RunLock &operator=(const RunLock &) = delete;

  // Takes the lock of the prefix in use, trying again for up to `waitMs`
  // while another run holds it. False with the message to show in `error`
  // when it could not be had.
  bool Take(std::int64_t waitMs, std::string *error = nullptr);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace kestrel
