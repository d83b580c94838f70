/*
 * Wraps POSIX calls for flock, whole reads and writes, making folders, and writes that survive a
 * crash. ReplaceFile and CreateNewFile share one path. WriteTemporary writes and fsyncs a
 * temporary beside the target, and a rename gives it the target's name: over an old file, or
 * through RenameNoReplace only when the name is free. SyncFolderOf then flushes the folder.
 * RemoveLeftTemporaries later parses the temporary's name to find the ones whose writer has ended.
 */
#include "FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kestrel::fileio {

int LockFile(int fd, int op) {
  int rc;
  // Only an interrupted flock is retried; any other failure, EWOULDBLOCK under LOCK_NB among them,
  // returns -1 with errno.
  while ((rc = ::flock(fd, op)) != 0 && errno == EINTR) {
  }
  return rc;
}

ScopedLock::ScopedLock(int fd, int op, bool duplicate) {
  // The destructor closes fd_ only when owned_; a failed duplicate leaves fd_ negative, so nothing
  // is locked, unlocked or closed.
  fd_ = duplicate ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
  owned_ = duplicate;
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  held_ = LockFile(fd_, op) == 0;
  if (!held_) error_ = errno;
}

ScopedLock::~ScopedLock() {
  if (fd_ < 0) return;
  if (held_) ::flock(fd_, LOCK_UN);
  if (owned_) ::close(fd_);
}

namespace {

// Calls `step(done, left)` until `len` bytes have moved: a call a signal
// interrupted is made again, one that moves nothing is an I/O error.
template <class Step>
bool MoveAll(size_t len, Step step) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = step(done, len - done);
    if (n < 0 && errno == EINTR) continue;
    // A count of 0 (end of file for pread) would loop forever, so it fails as EIO; a negative one
    // keeps the call's errno.
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void *data, size_t len) {
  auto *p = static_cast<const char *>(data);
  return MoveAll(len, [&](size_t done, size_t left) { return ::write(fd, p + done, left); });
}

bool PwriteAll(int fd, const void *data, size_t len, uint64_t offset) {
  auto *p = static_cast<const char *>(data);
  // The offset advances with `done`, so a short pwrite resumes where it stopped without moving the
  // descriptor's own offset.
  return MoveAll(len, [&](size_t done, size_t left) { return ::pwrite(fd, p + done, left, off_t(offset + done)); });
}

bool PreadAll(int fd, void *out, size_t len, uint64_t offset) {
  auto *p = static_cast<char *>(out);
  return MoveAll(len, [&](size_t done, size_t left) { return ::pread(fd, p + done, left, off_t(offset + done)); });
}

bool SyncFolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  // For example "a/b/c.ini" flushes "a/b", "c.ini" flushes "." and "/c.ini" flushes "/".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool MakeFolders(const std::string &path, mode_t mode, std::string &failed, std::string &reason) {
  // Each prefix that ends before a slash is made in turn, then the whole path: "/x/y" tries "/x"
  // and then "/x/y". Starting at 1 skips the empty name before a leading slash, and EEXIST passes
  // here.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      failed = part;
      reason = std::strerror(errno);
      return false;
    }
  }
  struct stat st{};
  // mkdir gives EEXIST for a plain file too, so this stat is what finds a file standing where the
  // last folder should be.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    failed = path;
    reason = "a file of that name is in the way";
    return false;
  }
  return true;
}

namespace {

bool Failed(std::string *error, const std::string &what, const std::string &name) {
  if (error) *error = what + " " + name + ": " + std::strerror(errno);
  return false;
}

// Writes `data` to a file made anew beside `file` and flushes it; its name
// goes to `temp`. With `likeFile` it takes the permissions of a `file`
// already there, else it has `mode` (less the umask). False with `error` set
// and nothing left behind.
bool WriteTemporary(const std::string &file, std::string_view data, mode_t mode, bool likeFile, std::string &temp,
                    std::string *error) {
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep writers apart: pid 412's third call writes
  // "x.ini.tmp.412.2".
  temp = file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  // Made anew: a name planted there (a link, a second name of another
  // file) goes, and nothing is written through it.
  ::unlink(temp.c_str());
  // O_EXCL and O_NOFOLLOW refuse any name that reappeared there after the unlink.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Failed(error, "cannot write", temp);
  struct stat st {};
  // Only the permission bits are copied; with no file there the created `mode` stands.
  if (likeFile && ::stat(file.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  bool ok = WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  int saved = errno;
  // A close error counts only when all before it succeeded, so the first failure's errno is the
  // one reported.
  if (::close(fd) != 0 && ok) ok = false, saved = errno;
  if (ok) return true;
  ::unlink(temp.c_str());
  errno = saved;
  return Failed(error, "cannot write", temp);
}

// Gives `temp` the name `file` unless a file of that name is there: 0, or
// EEXIST, or another errno. The rename that keeps an existing file is not
// had on every file system; a second name made and the first removed does
// the same.
int RenameNoReplace(const std::string &temp, const std::string &file) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL or ENOSYS, where the flag is not supported, fall back to link, which itself fails
  // with EEXIST on a taken name.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temp.c_str(), file.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

bool ReplaceFile(const std::string &file, std::string_view data, mode_t mode, std::string *error,
                 const std::function<bool(const struct stat &)> &beforeRename) {
  std::string temp;
  if (!WriteTemporary(file, data, mode, true, temp, error)) return false;
  if (beforeRename) {
    struct stat st {};
    // lstat describes the temporary itself, the inode the name will point to after the rename.
    if (::lstat(temp.c_str(), &st) != 0 || !beforeRename(st)) {
      const int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      return Failed(error, "cannot record", file);
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return Failed(error, "cannot replace", file);
  }
  // The rename has already put the new contents in place; false here says only that they may not
  // survive a crash.
  if (!SyncFolderOf(file)) return Failed(error, "cannot flush the folder of", file);
  return true;
}

NewFile CreateNewFile(const std::string &file, std::string_view data, mode_t mode, std::string *error) {
  std::string temp;
  if (!WriteTemporary(file, data, mode, false, temp, error)) return NewFile::Failed;
  if (int rc = RenameNoReplace(temp, file); rc != 0) {
    ::unlink(temp.c_str());
    if (rc == EEXIST) return NewFile::Existed;
    errno = rc;
    Failed(error, "cannot make", file);
    return NewFile::Failed;
  }
  if (!SyncFolderOf(file)) {
    Failed(error, "cannot flush the folder of", file);
    return NewFile::Failed;
  }
  return NewFile::Written;
}

bool ProcessRuns(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

long TemporaryOwner(const std::string &name, const std::string &prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  size_t end = prefix.size();
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  // Refuses no digits, more than nine digits (keeping stol in range), or digits followed by
  // anything but "." or "-". With prefix "a.tmp.", "a.tmp.412.3" gives 412 and "a.tmp.412x" gives
  // 0.
  if (end == prefix.size() || end - prefix.size() > 9 || (end < name.size() && name[end] != '.' && name[end] != '-'))
    return 0;
  return std::stol(name.substr(prefix.size(), end - prefix.size()));
}

std::vector<std::string> RemoveEntries(const std::string &folder,
                                       const std::function<bool(const std::string &)> &pick) {
  std::vector<std::string> stayed;
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return stayed;
  // Names are gathered first and unlinked after closedir, so removals do not disturb the stream
  // being read.
  std::vector<std::string> picked;
  while (const dirent *entry = ::readdir(dir))
    if (pick(entry->d_name)) picked.push_back(entry->d_name);
  ::closedir(dir);
  const std::string within = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string &name : picked) {
    const std::string path = within + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) stayed.push_back(path + ": " + std::strerror(errno));
  }
  return stayed;
}

std::vector<std::string> RemoveLeftTemporaries(const std::string &file) {
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const std::string prefix = file.substr(slash + 1) + ".tmp.";
  return RemoveEntries(folder, [&](const std::string &name) {
    const long owner = TemporaryOwner(name, prefix);
    if (owner == 0) return false;
    // The rest is the writer's own number.
    const std::string rest = name.substr(prefix.size() + std::to_string(owner).size());
    if (rest.size() < 2 || rest[0] != '.' || rest.find_first_not_of("0123456789", 1) != std::string::npos) return false;
    return !ProcessRuns(owner);
  });
}

}  // namespace kestrel::fileio
