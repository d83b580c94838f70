/*
 * Keeps installer runs in a prefix apart with a flock on its installer.lock. Take opens the file
 * and tries a non-blocking exclusive lock, polling every 100 ms until waitMs has passed. The open
 * descriptor, kept in fd_, holds the lock until Release closes it.
 */
#include "RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "FileIo.h"
#include "Prefix.h"
#include "RunHost.h"

namespace kestrel {

std::string RunLockFile() { return PrefixFolder() + "installer.lock"; }

bool RunLock::Take(std::int64_t waitMs, std::string *error) {
  // Taking a held lock again changes nothing.
  if (Held()) return true;
  std::string file;
  try {
    file = RunLockFile();
  } catch (const std::exception &e) {
    if (error) *error = std::string(e.what()) + "; nothing was changed.";
    return false;
  }
  // Closed on exec: a setup program the run starts never holds it on.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (error)
      *error = "Cannot open " + file + ", which keeps runs of the installer apart: " + std::strerror(errno) +
               "; nothing was changed.";
    return false;
  }
  constexpr int kPollMs = 100;
  // The first try is immediate: with a wait of 5000 there are 51 tries and 50 sleeps.
  for (std::int64_t waited = 0;; waited += kPollMs) {
    if (fileio::LockFile(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    // Any error other than the lock being held ends the wait at once.
    if (errno != EWOULDBLOCK || waited >= waitMs) break;
    SleepMs(kPollMs);
  }
  // Saved before close, which may change errno.
  const int err = errno;
  close(fd);
  if (error) {
    *error = err == EWOULDBLOCK
                 ? "Another install, update or uninstall is running in " + file.substr(0, file.rfind('/') + 1) +
                       "; this one ended without changing anything. Run it again when the other has ended."
                 : "Cannot lock " + file + ", which keeps runs of the installer apart: " + std::strerror(err) +
                       "; nothing was changed.";
  }
  return false;
}

void RunLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace kestrel
