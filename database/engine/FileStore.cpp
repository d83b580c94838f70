#include "FileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace c4 {
namespace {

constexpr size_t kCleanLimit = 2048;  // cached clean pages per file (8 MB)
constexpr char kMagic[8] = {'K', 'E', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr char kEnd[8] = {'K', 'E', 'S', 'J', 'E', 'N', 'D', '1'};

std::string errnoText(const std::string &what) { return what + ": " + std::strerror(errno); }

bool preadAll(int fd, void *out, size_t len, uint64_t off) {
  auto *p = static_cast<char *>(out);
  while (len > 0) {
    ssize_t n = ::pread(fd, p, len, off_t(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
    off += uint64_t(n);
  }
  return true;
}

bool pwriteAll(int fd, const void *data, size_t len, uint64_t off) {
  auto *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = ::pwrite(fd, p, len, off_t(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
    off += uint64_t(n);
  }
  return true;
}

void syncFolderOf(const std::string &path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// FNV-1a, 64 bits: enough to tell a torn journal from a whole one.
struct Checksum {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const void *data, size_t len) {
    auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < len; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
};

// Buffered journal writer that checksums what it writes.
class JournalWriter {
 public:
  explicit JournalWriter(int fd) : fd_(fd) {}
  void put(const void *data, size_t len) {
    sum_.add(data, len);
    raw(data, len);
  }
  void put64(uint64_t v) { put(&v, 8); }
  void raw(const void *data, size_t len) {
    auto *p = static_cast<const char *>(data);
    buf_.append(p, len);
    if (buf_.size() >= (1u << 20)) flush();
  }
  bool flush() {
    if (!buf_.empty() && ok_) ok_ = pwriteAll(fd_, buf_.data(), buf_.size(), off_);
    off_ += buf_.size();
    buf_.clear();
    return ok_;
  }
  uint64_t sum() const { return sum_.h; }

 private:
  int fd_;
  std::string buf_;
  uint64_t off_ = 0;
  Checksum sum_;
  bool ok_ = true;
};

// One file's part of a journal, as read back.
struct JournalFile {
  std::string name;
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, std::string>> pages;  // offset, bytes
};

// Reads a journal; false when it is incomplete or does not check.
bool readJournal(const std::string &path, std::vector<JournalFile> &out) {
  std::error_code ec;
  auto total = std::filesystem::file_size(path, ec);
  if (ec || total < 32) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data(total, '\0');
  bool ok = preadAll(fd, data.data(), total, 0);
  ::close(fd);
  if (!ok) return false;
  if (std::memcmp(data.data(), kMagic, 8) != 0) return false;
  if (std::memcmp(data.data() + total - 8, kEnd, 8) != 0) return false;
  Checksum sum;
  sum.add(data.data() + 8, total - 24);
  uint64_t stored;
  std::memcpy(&stored, data.data() + total - 16, 8);
  if (stored != sum.h) return false;
  size_t at = 8, end = total - 16;
  auto get64 = [&](uint64_t &v) {
    if (end - at < 8) return false;
    std::memcpy(&v, data.data() + at, 8);
    at += 8;
    return true;
  };
  uint64_t files;
  if (!get64(files) || files > 16) return false;
  for (uint64_t f = 0; f < files; ++f) {
    JournalFile jf;
    uint64_t nameLen, pages;
    if (!get64(nameLen) || nameLen > 4096 || end - at < nameLen) return false;
    jf.name.assign(data.data() + at, nameLen);
    at += nameLen;
    if (!get64(jf.size) || !get64(pages)) return false;
    for (uint64_t p = 0; p < pages; ++p) {
      uint64_t off, len;
      if (!get64(off) || !get64(len) || len > PagedFile::kPageSize || end - at < len) return false;
      jf.pages.emplace_back(off, data.substr(at, len));
      at += len;
    }
    out.push_back(std::move(jf));
  }
  return at == end;
}

}  // namespace

// ---------------------------------------------------------------------------

PagedFile::PagedFile(std::string path, int fd, bool writable, uint64_t size)
    : path_(std::move(path)), fd_(fd), writable_(writable), size_(size), diskSize_(size) {}

PagedFile::~PagedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<PagedFile> PagedFile::open(const std::string &path, bool create, std::string &error) {
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) && !create) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    error = errnoText("cannot open " + path);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<PagedFile>(new PagedFile(path, fd, writable, uint64_t(st.st_size)));
}

const char *PagedFile::page(uint64_t pageNo) {
  if (auto it = dirty_.find(pageNo); it != dirty_.end()) return it->second.get();
  if (auto it = clean_.find(pageNo); it != clean_.end()) return it->second.get();
  auto buf = std::make_unique<char[]>(kPageSize);
  std::memset(buf.get(), 0, kPageSize);
  uint64_t start = pageNo * kPageSize;
  if (start < diskSize_) {
    size_t len = size_t(std::min<uint64_t>(kPageSize, diskSize_ - start));
    if (!preadAll(fd_, buf.get(), len, start)) return nullptr;
  }
  if (clean_.size() >= kCleanLimit) clean_.clear();
  return clean_.emplace(pageNo, std::move(buf)).first->second.get();
}

char *PagedFile::dirtyPage(uint64_t pageNo) {
  if (auto it = dirty_.find(pageNo); it != dirty_.end()) return it->second.get();
  auto buf = std::make_unique<char[]>(kPageSize);
  if (auto it = clean_.find(pageNo); it != clean_.end()) {
    std::memcpy(buf.get(), it->second.get(), kPageSize);
    clean_.erase(it);
  } else {
    std::memset(buf.get(), 0, kPageSize);
    uint64_t start = pageNo * kPageSize;
    if (start < diskSize_) {
      size_t len = size_t(std::min<uint64_t>(kPageSize, diskSize_ - start));
      preadAll(fd_, buf.get(), len, start);
    }
  }
  // Bytes past the logical end read as zero (the file may have been cut).
  uint64_t start = pageNo * kPageSize;
  if (size_ < start + kPageSize) {
    size_t keep = size_ > start ? size_t(size_ - start) : 0;
    std::memset(buf.get() + keep, 0, kPageSize - keep);
  }
  return dirty_.emplace(pageNo, std::move(buf)).first->second.get();
}

bool PagedFile::read(uint64_t offset, void *out, size_t len) {
  if (offset > size_ || len > size_ - offset) return false;
  auto *dst = static_cast<char *>(out);
  while (len > 0) {
    uint64_t pageNo = offset / kPageSize;
    size_t in = size_t(offset % kPageSize);
    size_t n = std::min(len, kPageSize - in);
    const char *p = page(pageNo);
    if (!p) return false;
    std::memcpy(dst, p + in, n);
    dst += n;
    offset += n;
    len -= n;
  }
  return true;
}

void PagedFile::write(uint64_t offset, const void *data, size_t len) {
  auto *src = static_cast<const char *>(data);
  if (offset > size_) truncate(offset);
  while (len > 0) {
    uint64_t pageNo = offset / kPageSize;
    size_t in = size_t(offset % kPageSize);
    size_t n = std::min(len, kPageSize - in);
    char *p = dirtyPage(pageNo);
    std::memcpy(p + in, src, n);
    src += n;
    offset += n;
    len -= n;
    if (offset > size_) size_ = offset;
  }
}

void PagedFile::truncate(uint64_t newSize) {
  if (newSize < size_) {
    // Drop held pages past the end and clear the tail of the last one, so a
    // later extension reads zeros.
    for (auto it = dirty_.begin(); it != dirty_.end();) {
      uint64_t start = it->first * kPageSize;
      if (start >= newSize) {
        it = dirty_.erase(it);
      } else {
        if (start + kPageSize > newSize) {
          size_t keep = size_t(newSize - start);
          std::memset(it->second.get() + keep, 0, kPageSize - keep);
        }
        ++it;
      }
    }
    clean_.clear();
    // A clean page that straddles the new end must read zeros past it once
    // the file grows again: make it a held page.
    size_ = newSize;
    if (newSize % kPageSize && newSize / kPageSize * kPageSize < diskSize_) dirtyPage(newSize / kPageSize);
  } else if (newSize > size_) {
    uint64_t old = size_;
    if (old % kPageSize) dirtyPage(old / kPageSize);  // clears the tail past `old`
    size_ = newSize;
    // Pages wholly past the old end that lie on disk (after an earlier cut)
    // must read zeros too.
    for (uint64_t p = (old + kPageSize - 1) / kPageSize; p * kPageSize < std::min(newSize, diskSize_); ++p) {
      auto &buf = dirty_[p];
      if (!buf) buf = std::make_unique<char[]>(kPageSize);
      std::memset(buf.get(), 0, kPageSize);
      clean_.erase(p);
    }
  }
}

void PagedFile::discardPending() {
  dirty_.clear();
  clean_.clear();
  size_ = diskSize_;
}

// ---------------------------------------------------------------------------

void (*Commit::afterJournal)(const char *) = nullptr;

std::string Commit::journalPath(const std::string &dataPath) {
  std::filesystem::path p(dataPath);
  return (p.parent_path() / (p.stem().string() + ".j")).string();
}

bool Commit::run(const std::string &dataPath, const std::vector<PagedFile *> &files, int lockFd,
                 std::string &error) {
  std::vector<PagedFile *> work;
  for (auto *f : files)
    if (f && f->dirty()) work.push_back(f);
  if (work.empty()) return true;
  for (auto *f : work)
    if (!f->writable()) {
      error = f->path() + " is read-only";
      return false;
    }

  struct Lock {
    int fd;
    explicit Lock(int f) : fd(f) {
      if (fd >= 0)
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Lock() {
      if (fd >= 0) ::flock(fd, LOCK_UN);
    }
  } lock(lockFd);

  // 1. The journal: every held page of every file, then the checksum.
  std::string jpath = journalPath(dataPath);
  int jfd = ::open(jpath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (jfd < 0) {
    error = errnoText("cannot write the journal " + jpath);
    return false;
  }
  JournalWriter w(jfd);
  w.raw(kMagic, 8);
  w.put64(work.size());
  std::vector<std::vector<uint64_t>> order(work.size());
  for (size_t i = 0; i < work.size(); ++i) {
    PagedFile &f = *work[i];
    std::string name = std::filesystem::path(f.path()).filename().string();
    w.put64(name.size());
    w.put(name.data(), name.size());
    w.put64(f.size_);
    for (auto &[no, buf] : f.dirty_) order[i].push_back(no);
    std::sort(order[i].begin(), order[i].end());
    std::vector<uint64_t> live;
    for (uint64_t no : order[i])
      if (no * PagedFile::kPageSize < f.size_) live.push_back(no);
    order[i] = live;
    w.put64(live.size());
    for (uint64_t no : live) {
      uint64_t off = no * PagedFile::kPageSize;
      uint64_t len = std::min<uint64_t>(PagedFile::kPageSize, f.size_ - off);
      w.put64(off);
      w.put64(len);
      w.put(f.dirty_[no].get(), size_t(len));
    }
  }
  uint64_t sum = w.sum();
  w.raw(&sum, 8);
  w.raw(kEnd, 8);
  if (!w.flush() || ::fsync(jfd) != 0) {
    error = errnoText("cannot write the journal " + jpath);
    ::close(jfd);
    ::unlink(jpath.c_str());
    return false;
  }
  ::close(jfd);
  syncFolderOf(jpath);
  if (afterJournal) afterJournal(jpath.c_str());

  // 2. Apply to the files.
  for (size_t i = 0; i < work.size(); ++i) {
    PagedFile &f = *work[i];
    for (uint64_t no : order[i]) {
      uint64_t off = no * PagedFile::kPageSize;
      size_t len = size_t(std::min<uint64_t>(PagedFile::kPageSize, f.size_ - off));
      if (!pwriteAll(f.fd_, f.dirty_[no].get(), len, off)) {
        error = errnoText("cannot write " + f.path());
        return false;
      }
    }
    if (::ftruncate(f.fd_, off_t(f.size_)) != 0 || ::fsync(f.fd_) != 0) {
      error = errnoText("cannot write " + f.path());
      return false;
    }
  }
  // 3. Done: the journal goes.
  ::unlink(jpath.c_str());
  syncFolderOf(jpath);
  for (auto *f : work) {
    f->diskSize_ = f->size_;
    f->dirty_.clear();
    f->clean_.clear();
  }
  return true;
}

bool Commit::recover(const std::string &dataPath, std::string &error) {
  std::string jpath = journalPath(dataPath);
  if (::access(jpath.c_str(), F_OK) != 0) return true;
  // A journal may be one that another program is still writing or applying:
  // its commit holds the data file's lock, so wait for it before judging.
  struct Lock {
    int fd;
    explicit Lock(const std::string &path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
      if (fd >= 0)
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Lock() {
      if (fd >= 0) ::close(fd);
    }
  } lock(dataPath);
  if (::access(jpath.c_str(), F_OK) != 0) return true;
  std::vector<JournalFile> files;
  if (!readJournal(jpath, files)) {
    // Torn before it was complete: the files were never touched.
    if (::unlink(jpath.c_str()) != 0 && errno != ENOENT) {
      error = errnoText("cannot remove the incomplete journal " + jpath);
      return false;
    }
    return true;
  }
  std::filesystem::path folder = std::filesystem::path(jpath).parent_path();
  for (const auto &jf : files) {
    if (jf.name.find('/') != std::string::npos || jf.name == ".." || jf.name == ".") {
      error = "journal " + jpath + " names a file outside its folder";
      return false;
    }
    std::string path = (folder / jf.name).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = errnoText("cannot replay the journal into " + path);
      return false;
    }
    bool ok = true;
    for (const auto &[off, bytes] : jf.pages) ok = ok && pwriteAll(fd, bytes.data(), bytes.size(), off);
    ok = ok && ::ftruncate(fd, off_t(jf.size)) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      error = errnoText("cannot replay the journal into " + path);
      return false;
    }
  }
  ::unlink(jpath.c_str());
  syncFolderOf(jpath);
  return true;
}

}  // namespace c4
