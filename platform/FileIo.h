// Small file helpers shared by the engine, the registry and the INI layers:
// a scoped flock retried on interruption, whole reads and writes, folders
// made with their parents, atomic
// replacement of a file with a flush of its folder, and byte accessors for
// little- and big-endian integers in file formats.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fileio {

// An flock (LOCK_SH or LOCK_EX, optionally | LOCK_NB) held until the end of
// the scope. With `duplicate`, the lock is taken on a duplicate of `fd`, so
// it stays valid when the caller closes or reopens its own descriptor.
class ScopedLock {
 public:
  ScopedLock(int fd, int op, bool duplicate = false);
  ~ScopedLock();
  ScopedLock(const ScopedLock &) = delete;
  ScopedLock &operator=(const ScopedLock &) = delete;
  // False when the lock could not be taken; error() then holds errno.
  bool held() const { return held_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool held_ = false;
  int error_ = 0;
};

// flock retried on EINTR: 0, or -1 with errno.
int LockFile(int fd, int op);

// The whole buffer written (EINTR and short writes retried); false with errno.
bool WriteAll(int fd, const void *data, size_t len);
bool PwriteAll(int fd, const void *data, size_t len, uint64_t offset);
// Exactly `len` bytes read at `offset`; false on an error or the end of the file.
bool PreadAll(int fd, void *out, size_t len, uint64_t offset);

// Flushes the folder that holds `path`, so a file created, renamed or
// removed there stays so after a crash. False with errno.
bool SyncFolderOf(const std::string &path);

// Makes `path` and each missing folder above it, the new ones with `mode`
// (less the umask). False when one cannot be made: `failed` names it and
// `reason` says why (the system's text, or that a file of that name is in
// the way).
bool MakeFolders(const std::string &path, mode_t mode, std::string &failed, std::string &reason);

// Replaces `file` with `data`: a temporary file beside it is written,
// flushed and renamed over it, then the folder is flushed. Either the old
// or the new contents remain, whatever happens. A file replaced keeps its
// permissions; a new one gets `mode` (less the umask). False with `error` set.
// `beforeRename`, when given, is told the state the file will have (the
// written temporary's) just before it gets the name; when it returns false
// (errno set) nothing is renamed and the temporary goes.
bool ReplaceFile(const std::string &file, std::string_view data, mode_t mode, std::string *error,
                 const std::function<bool(const struct stat &)> &beforeRename = {});

// Makes `file` with `data` unless a file of that name is there, also one
// made by another program in the meantime: a temporary file beside it is
// written and flushed, then given the name only when the name is free, and
// the folder is flushed. The new file has `mode` (less the umask). Existed
// leaves the file there untouched; Failed sets `error`. Either way nothing
// else is left behind.
enum class NewFile { Written, Existed, Failed };
NewFile CreateNewFile(const std::string &file, std::string_view data, mode_t mode, std::string *error);

// The temporaries ReplaceFile and CreateNewFile write are named
// `file`.tmp.<process id>.<number>. Removes those beside `file` that a
// program ended while writing left there: only names of that form whose
// process is gone (a running one may still be writing; another program's
// file never has such a name). Returns each one that stayed, with why.
std::vector<std::string> RemoveLeftTemporaries(const std::string &file);

// Removes the entries of `folder` whose names `pick` picks; returns each
// one that stayed, with why.
std::vector<std::string> RemoveEntries(const std::string &folder, const std::function<bool(const std::string &)> &pick);

// Whether a process of that id runs (or runs as another user).
bool ProcessRuns(long pid);

// The process id a temporary's name carries after `prefix` (digits up to
// the next "." or "-" or the end); 0 when the name is not `prefix` followed
// by digits so ended.
long TemporaryOwner(const std::string &name, const std::string &prefix);

inline uint16_t GetLE16(const void *p) {
  auto *b = static_cast<const unsigned char *>(p);
  return uint16_t(b[0] | b[1] << 8);
}
inline uint32_t GetLE32(const void *p) {
  auto *b = static_cast<const unsigned char *>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
// The 8-byte reads are one load (and a byte swap where needed): searches of
// index pages make one per key.
inline uint64_t GetLE64(const void *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline uint16_t GetBE16(const void *p) {
  auto *b = static_cast<const unsigned char *>(p);
  return uint16_t(b[0] << 8 | b[1]);
}
inline uint32_t GetBE32(const void *p) {
  auto *b = static_cast<const unsigned char *>(p);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
inline uint64_t GetBE64(const void *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
inline void PutLE16(void *p, uint16_t v) {
  auto *b = static_cast<unsigned char *>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
inline void PutLE32(void *p, uint32_t v) {
  auto *b = static_cast<unsigned char *>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void PutLE64(void *p, uint64_t v) {
  auto *b = static_cast<unsigned char *>(p);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void PutBE16(void *p, uint16_t v) {
  auto *b = static_cast<unsigned char *>(p);
  b[0] = uint8_t(v >> 8);
  b[1] = uint8_t(v);
}
inline void PutBE32(void *p, uint32_t v) {
  auto *b = static_cast<unsigned char *>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
}
inline void PutBE64(void *p, uint64_t v) {
  auto *b = static_cast<unsigned char *>(p);
  b[0] = uint8_t(v >> 56);
  b[1] = uint8_t(v >> 48);
  b[2] = uint8_t(v >> 40);
  b[3] = uint8_t(v >> 32);
  b[4] = uint8_t(v >> 24);
  b[5] = uint8_t(v >> 16);
  b[6] = uint8_t(v >> 8);
  b[7] = uint8_t(v);
}

}  // namespace kestrel::fileio
