// The engine's files on disk: a BlockFile over a real file that holds every
// write back in memory, and the write-ahead log through which the held
// writes of one table's files (data, memo, index) are committed together.
// The design note of the commit protocol is at the top of FileStore.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BlockFile.h"
#include "CacheBudget.h"
#include "FileIo.h"
#include "PageMap.h"

namespace c4 {

// The steady clock's time in nanoseconds, for the engine's pauses.
int64_t steadyNanos();

class Log;

// Test hook for fault injection: called before each write, flush, cut or
// growth that a commit or a checkpoint makes, with what it is about to do
// ("log write", "log sync", "file write", "file grow", ...), before each read
// of a table file's page ("file read") and before the write lock is taken
// ("write lock"). 0 lets it go on; an errno value makes that call fail with
// it. A hook may also end the process there.
extern int (*gIoHook)(const char *what);

// The order in which a checkpoint writes the sectors of a file: lower first,
// ties in file order. `bytes` are the sector's 512 new bytes.
using WriteOrder = int (*)(uint64_t sector, const char *bytes);

class PagedFile : public BlockFile, private CacheBudget::Owner {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kSector = 512;  // the unit the log holds
  static constexpr size_t kSectors = kPageSize / kSector;

  // Opens an existing file, read-write when allowed, else read-only (always
  // with `readOnly`). With `create`, a missing file is created empty.
  // nullptr and `error` on failure.
  static std::unique_ptr<PagedFile> open(const std::string &path, bool create, std::string &error,
                                         bool readOnly = false);
  // An empty file that is to replace the one at `path` (a table created over
  // another): it is written beside it under a temporary name, and place()
  // puts it there once it is whole; until then the file at `path` stays as
  // it is, and a file never placed is removed with this object.
  static std::unique_ptr<PagedFile> replacing(const std::string &path, std::string &error);
  // Takes the file's size as it is now, for a file with nothing read or
  // held yet (opened before the lock that keeps it still was taken).
  void takeSize();
  // Renames the file written beside over the one it replaces (the folder's
  // flush makes that durable). True at once for a file opened in place.
  // False and `error`.
  bool place(std::string &error);
  // Written beside the file it replaces, not yet placed.
  bool besideItsPlace() const { return !temp_.empty(); }
  // Lets the files these replaced go, together on a thread of their own:
  // freeing a file's blocks takes the file system a while. Called once the
  // folder is flushed, so that its flush does not wait for the freeing.
  static void letGoReplaced(std::initializer_list<PagedFile *> files);
  ~PagedFile() override;
  PagedFile(const PagedFile &) = delete;
  PagedFile &operator=(const PagedFile &) = delete;

  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void *out, size_t len) override;
  // Within one page: the page as held or cached (read in when it is not).
  const void *view(uint64_t offset, size_t len) override;
  void write(uint64_t offset, const void *data, size_t len) override;
  void truncate(uint64_t newSize) override;

  const std::string &path() const { return path_; }
  int fd() const { return fd_; }
  bool writable() const { return writable_; }
  // As read(), for a long range: pages not in memory are read with one
  // system call per run of them and are not kept in the cache.
  bool readAround(uint64_t offset, void *out, size_t len);
  // True when writes are held that are neither in the log nor in the file.
  bool dirty() const { return !dirty_.empty() || size_ != committedSize_; }
  // Forgets every held write (the file reads as committed again).
  void discardPending();
  // Drops cached clean pages, so the next reads go to the disk again.
  void dropCache();
  void forgetPage(uint64_t pageNo);
  // The cached clean copy of a page, nullptr when there is none.
  const char *cachedPage(uint64_t pageNo) {
    auto *c = clean_.find(pageNo);
    return c ? (*c)->buf.get() : nullptr;
  }
  // The budget its clean pages count against (it outlives the file).
  void useBudget(CacheBudget *budget);
  // Called before a write when `pages` or more pages are held, so that the
  // owner may write them ahead (Log::spill).
  void onHeld(std::function<void()> hook, size_t pages) {
    heldHook_ = std::move(hook);
    heldLimit_ = std::max<size_t>(pages, 1);
  }
  // Moves the held writes of `files` (any may be nullptr) straight to them
  // and flushes each (a table being created, which nobody else can have
  // open). All are written, and their writeback started, before the first
  // flush. `meanwhile` runs while the disk takes the writes of those written
  // beside the files they replace, before a file written in place is
  // touched: when it throws, nothing in place has changed. False and
  // `error`: then none counts as written.
  static bool writeThrough(std::initializer_list<PagedFile *> files, std::string &error,
                           const std::function<void()> &meanwhile = {});
  // Set when a page a write needed could not be read: the held writes stand
  // on zeros there, so no commit may take them (Log::append refuses).
  const std::string &failure() const { return failure_; }
  // How a checkpoint orders this file's sectors (default: the first
  // `headBytes` bytes last, where the headers of the data and memo files
  // live, and the rest in file order).
  void setWriteOrder(WriteOrder order) { order_ = order; }
  // The data file's header ends where its first row begins: the rows that
  // share its sector go with the rest, so that none is ever half written.
  void setHeadBytes(uint64_t bytes) { headBytes_ = std::max<uint64_t>(bytes, 1); }
  int writeOrder(uint64_t sector, const char *bytes) const;

 private:
  friend class Log;
  struct Held {
    std::unique_ptr<char[]> buf;
    uint8_t sectors = 0;  // which sectors of the page were written
  };
  struct Clean {
    std::unique_ptr<char[]> buf;
    CacheBudget::Item item;
  };
  PagedFile(std::string path, int fd, bool writable, uint64_t size);
  const char *page(uint64_t pageNo);  // nullptr on a read error
  char *heldPage(uint64_t pageNo, size_t from, size_t to);
  bool fill(uint64_t pageNo, char *buf);
  void keepClean(uint64_t pageNo, std::unique_ptr<char[]> buf);
  void evict(uint64_t pageNo) override;
  // Page buffers of pages that went, for the next pages read: the cache's
  // turnover of a large file allocates little.
  std::unique_ptr<char[]> newPage();
  void recycle(std::unique_ptr<Clean> &c);
  void clearHeld();
  bool writeOut(std::string &error);
  std::vector<std::unique_ptr<char[]>> spare_;

  std::string path_;
  std::string temp_;  // where a replacing file is written until placed
  int replaced_ = -1;  // the file it replaced, held until let go
  int fd_ = -1;
  bool writable_ = false;
  uint64_t size_ = 0;           // logical size, held writes included
  uint64_t committedSize_ = 0;  // as of the last commit (log or file)
  uint64_t baseSize_ = 0;       // what the file on disk holds
  uint64_t highWater_ = 0;      // the largest size bytes may lie behind
  std::string failure_;
  WriteOrder order_ = nullptr;
  uint64_t headBytes_ = kSector;
  Log *log_ = nullptr;
  int slot_ = 0;
  std::unordered_map<uint64_t, Held> dirty_;
  PageMap<std::unique_ptr<Clean>> clean_;
  std::function<void()> heldHook_;
  size_t heldLimit_ = 0;
  CacheBudget ownBudget_{size_t(8) << 20};
  CacheBudget *budget_ = &ownBudget_;
};

// The write-ahead log beside a table ("<table>.j"): see FileStore.cpp.
class Log {
 public:
  // The log of the data file `dataPath`.
  static std::string pathFor(const std::string &dataPath);

  // Attaches the log to the table's files (slot 0 data, 1 memo, 2 index;
  // any may be nullptr). When no other handle has the table open, a log
  // left over is folded into the files first. nullptr without an error when
  // the folder cannot hold a log (read-only): the table is then read-only.
  static std::unique_ptr<Log> open(const std::string &dataPath, const std::vector<PagedFile *> &files,
                                   std::string &error);
  // The same in two steps, for an open that takes its view of the files
  // only under the log's lock: lockFor takes the lock (making the log when
  // missing; `dataWritable`: the data file can be written), so that no
  // fold-in changes the files until the handle closes, and returns nullptr
  // as open does; attachFiles then attaches the files, opened since, and
  // takes in the log. False: nullptr from open (`error` says which), and the
  // log must be let go.
  static std::unique_ptr<Log> lockFor(const std::string &dataPath, bool dataWritable, std::string &error);
  // `viewAgain`: the files were read before the lock was held, and their
  // view (sizes, pages) is taken again.
  bool attachFiles(const std::vector<PagedFile *> &files, bool viewAgain, std::string &error);
  // Detaches; when this was the last handle, folds the log into the files
  // and removes it.
  ~Log();
  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;

  // Pages changed by commits that were taken in.
  struct Changes {
    bool any = false;
    bool reset = false;  // the log was folded in by another handle: everything may have changed
    bool lost = false;   // another writer wrote over this handle's pieces written ahead
    std::array<std::vector<uint64_t>, 3> pages;
  };
  // True when another handle committed since this one last looked (a read
  // of shared memory, no system call).
  bool behind() const { return resetSeen_ || (shared_ && shared_[2] != pos_); }
  // True when no other handle has the table open (a hint).
  bool alone() const;
  // Takes in the commits of other handles. With `writer` (the caller holds
  // the table's write lock) every record is verified and a torn tail cut,
  // and this handle's pieces written ahead are looked at (Changes::lost).
  Changes catchUp(bool writer);
  // Writes the held pages of all files as one commit record (ending the
  // pieces written ahead by spill()); flushed to disk when `durable`. The
  // caller holds the write lock. On failure the log is cut back, so the
  // commit never counts, and `error` says why.
  bool append(bool durable, std::string &error);
  // Writes the held pages ahead, as a piece of the commit append() will end,
  // and lets them go from memory; they read from the log from then on. The
  // caller holds the write lock. False and `error`: the caller discards.
  bool spill(std::string &error);
  bool spilled() const { return spillSeq_ > 0; }
  // Forgets the pieces written ahead (the commit they were for is dropped);
  // `locked`: the caller holds the write lock.
  void discardSpill(bool locked);
  // Pages held in memory by the attached files.
  size_t heldPages() const;
  // Flushes records written without a flush. False and `error`.
  bool sync(std::string &error);
  bool unsynced() const { return unsynced_; }
  // While no other handle has the table open, writes the commits not yet in
  // the files into them (other engines then read them there), and past the
  // log's size limit folds the whole log in and starts it afresh; not more
  // often than four times a second (foldDue says when it is due). What
  // other handles committed meanwhile (taken in on the way) is returned for
  // the caller to absorb. Call with nothing held and without the write lock.
  Changes foldIn();
  // True when commits are not all in the files and foldIn would write them.
  bool foldDue() const { return filesBehind_ && foldDueNow(); }
  bool filesBehind() const { return filesBehind_; }
  // `*flag` is set whenever commits taken in are not all in the files.
  void tellFilesBehind(bool *flag) {
    told_ = flag;
    if (filesBehind_ && told_) *told_ = true;
  }
  uint64_t bytes() const { return pos_; }
  // This handle's commits, counted; how many of them the files held after
  // the last fold-in that wrote every commit into them, and how many the
  // files may hold parts of (a fold-in that failed may have written some).
  uint64_t commitsMade() const { return made_; }
  uint64_t commitsInFiles() const { return inFiles_; }
  uint64_t commitsTouchingFiles() const { return touched_; }
  // A failure left this handle unable to tell what the log holds. A
  // writer's catchUp first tries to mend that (see recover()).
  bool broken() const { return broken_; }

  // True when the log holds sectors of page `pageNo` of file `slot`.
  bool holds(int slot, uint64_t pageNo) const;
  // Copies the logged sectors of page `pageNo` of file `slot` into `buf`.
  bool overlay(int slot, uint64_t pageNo, char *buf);

 private:
  Log() = default;
  bool attach(std::string &error);
  bool takeLock(bool dataWritable, std::string &error);
  bool takeIn(bool viewAgain, std::string &error);
  std::string notALog() const;
  void abandon();
  bool scan(bool cut, Changes *changes, std::string &error);
  bool writeRecord(bool continued, bool durable, std::string &error);
  bool checkpoint(std::string &error);
  bool apply(bool flush, std::string &error);
  bool applyFile(int slot, bool flush, std::string &error);
  bool resetLog(std::string &error);
  // Clears the start of a record at `at`; `flushed` tells whether the flush
  // after it held too. False when the clearing write failed.
  bool spoil(uint64_t at, bool *flushed = nullptr);
  bool recover();
  bool ownPieces(const char *head) const;
  bool restorePieces();
  // The header's mark of a record that must never count (0: none).
  uint64_t doubtful() const {
    return shared_ ? __atomic_load_n(const_cast<const uint64_t *>(shared_ + 5), __ATOMIC_SEQ_CST) : doubtAtOpen_;
  }
  void markDoubtful(uint64_t at);
  // Makes the record at pos_ never count: marks it, clears its start (and
  // `also`'s, a record ending pieces written ahead), and lifts the mark once
  // the clearing is flushed; when the clearing fails the handle is broken
  // (in doubt until recover() mends it).
  void disown(uint64_t also);
  // The end of the last record, for the other handles (in the shared header).
  void publish(uint64_t end);
  void forgetSpilled(int slot);
  // Set before a record is written past the published end, cleared once
  // the end covers it (or a writer verified what lies there).
  void markWriting(bool on);
  bool grow(uint64_t end);
  void forgetAll();
  void forgetLog();
  void viewFiles();
  void startFromFiles();
  bool relock();
  bool foldPending() const;
  bool foldDueNow() const;
  void behindFiles();

  std::string path_;
  std::string lockPath_;  // the data file, for the write lock
  int fd_ = -1;
  bool writable_ = false;
  volatile uint64_t *shared_ = nullptr;  // the mapped header page
  std::array<PagedFile *, 3> files_{};
  uint64_t generation_ = 0;
  uint64_t pos_ = 0;  // end of the last record taken in
  uint64_t seq_ = 0;
  uint64_t allocated_ = 0;  // the log file's size
  uint64_t doubtAtOpen_ = 0;  // the mark as read before the header is mapped
  uint64_t made_ = 0, inFiles_ = 0, touched_ = 0;
  bool unsynced_ = false;
  bool broken_ = false;
  bool resetSeen_ = false;  // relock() found a new generation
  // Taking the lock found the log to this handle alone (held exclusively
  // until the files are attached), and whether it had a header.
  bool alone_ = false, valid_ = false;
  bool attached_ = false;  // the files are attached and the header mapped
  uint64_t foundSize_ = 0;  // the log's size when its lock was taken
  // False while the log is one this handle started afresh and nothing has
  // been written to it since: removing it then needs no flush of the folder.
  bool mayHoldRecords_ = true;
  // Where each logged sector lives in the log, per file and page (0: not logged).
  std::array<std::unordered_map<uint64_t, std::array<uint64_t, PagedFile::kSectors>>, 3> map_;
  std::array<uint64_t, 3> sizes_{};
  // Pages of commits taken in but not yet written to the files, and when
  // foldIn last ran (steady clock, nanoseconds).
  std::array<std::unordered_set<uint64_t>, 3> unapplied_;
  bool filesBehind_ = false;  // some commit taken in is not in the files yet
  std::array<bool, 3> unflushed_{};  // written by a fold-in since the file was last flushed
  bool *told_ = nullptr;
  int64_t lastFold_ = 0;
  // Pieces of a commit written ahead: where they end, how many, the first
  // one's head and checksum (to know it again), and where each of their
  // sectors lives.
  uint64_t spillEnd_ = 0;
  uint64_t spillSeq_ = 0;
  char spillHead_[56] = {};
  uint64_t spillSum_ = 0;
  uint64_t spillStart_ = 0;
  bool spillLost_ = false;  // a writer's scan found them written over
  std::array<std::unordered_map<uint64_t, std::array<uint64_t, PagedFile::kSectors>>, 3> spill_;
};

// An flock held for a scope (EINTR retried); the test hook may refuse it.
// held() says whether it was taken, error() why not (an errno value).
class FileLock {
 public:
  FileLock(int fd, int op);
  bool held() const { return lock_ && lock_->held(); }
  int error() const { return error_; }

 private:
  std::optional<kestrel::fileio::ScopedLock> lock_;
  int error_ = 0;
};

}  // namespace c4
