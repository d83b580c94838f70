// The engine's files on disk: a BlockFile over a real file that holds every
// write back in memory, and the commit that moves the held writes of one
// table's files (data, memo, index) to disk together.
//
// A commit first writes all held pages of all three files to a redo journal
// beside the table ("<table>.j", with a checksum), flushes it, then applies
// the pages to the files, flushes them and removes the journal. A crash
// before the journal is complete leaves the files as they were (the partial
// journal is discarded on the next open); a crash after it leaves a complete
// journal that the next open replays. Either way no file is left half
// updated. Commits of two processes are kept apart by an flock on the data
// file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BlockFile.h"

namespace c4 {

class PagedFile : public BlockFile {
 public:
  static constexpr size_t kPageSize = 4096;

  // Opens an existing file, read-write when allowed, else read-only. With
  // `create`, a missing file is created empty. nullptr and `error` on failure.
  static std::unique_ptr<PagedFile> open(const std::string &path, bool create, std::string &error);
  ~PagedFile() override;
  PagedFile(const PagedFile &) = delete;
  PagedFile &operator=(const PagedFile &) = delete;

  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void *out, size_t len) override;
  void write(uint64_t offset, const void *data, size_t len) override;
  void truncate(uint64_t newSize) override;

  const std::string &path() const { return path_; }
  int fd() const { return fd_; }
  bool writable() const { return writable_; }
  // True when writes are held that the disk does not have yet.
  bool dirty() const { return !dirty_.empty() || size_ != diskSize_; }
  // Forgets every held write (the file reads as on disk again).
  void discardPending();
  // Drops cached clean pages, so the next reads go to the disk again.
  void dropCache() { clean_.clear(); }
  // Size of the file on disk (as of the last commit or open).
  uint64_t diskSize() const { return diskSize_; }

 private:
  friend class Commit;
  PagedFile(std::string path, int fd, bool writable, uint64_t size);
  const char *page(uint64_t pageNo);  // nullptr on a read error
  char *dirtyPage(uint64_t pageNo);

  std::string path_;
  int fd_ = -1;
  bool writable_ = false;
  uint64_t size_ = 0;      // logical size, held writes included
  uint64_t diskSize_ = 0;  // size on disk
  std::unordered_map<uint64_t, std::unique_ptr<char[]>> dirty_;
  std::unordered_map<uint64_t, std::unique_ptr<char[]>> clean_;
};

// Commits held writes of one table's files through the journal.
class Commit {
 public:
  // The journal of the data file `dataPath`.
  static std::string journalPath(const std::string &dataPath);

  // Moves the held writes of `files` (any may be nullptr) to disk. `lockFd`
  // is flocked for the duration. False and `error` on failure; the journal
  // is then left for the next open when it was complete.
  static bool run(const std::string &dataPath, const std::vector<PagedFile *> &files, int lockFd,
                  std::string &error);

  // Before a table opens: replays a complete journal beside `dataPath` and
  // removes it, or removes an incomplete one. False and `error` when a
  // complete journal cannot be applied (the files are then left alone).
  static bool recover(const std::string &dataPath, std::string &error);

  // Test hook: called with the journal's path once it is complete on disk
  // and before any file is touched (a crash at that point leaves exactly
  // what the hook sees).
  static void (*afterJournal)(const char *journalPath);
};

}  // namespace c4
