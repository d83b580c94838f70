// The commit protocol.
//
// Files: a table's data, memo and index files (in the format every xBase
// engine reads) and its write-ahead log "<table>.j" beside them. The log
// holds a header page and then commit records:
//
//   header page  0 "KESWAL01", 8 generation, 16 end of the last whole record
//                (a hint other handles read through shared memory), 24 how
//                many handles have the table open (a hint), 32 non-zero
//                while a writer may have left bytes past that end (a hint,
//                see Log::catchUp), 40 where a record lies that must never
//                count (0: none, see invariant 4), 4096 bytes
//   record       0 "KWR1", 4 sector count, 8 generation, 16 sequence number,
//                24 the three files' sizes, 48 flags, 56 (file << 56 |
//                sector) per sector, then the sectors' 512 bytes each, then
//                a checksum of all that and "KWRE" + 4 zero bytes.
//
// A record counts when it is whole: its checksum (over every byte before
// it: head, sector list and sectors) holds, its generation is the header's
// and its sequence number follows the record before it. Every path that
// takes records in checks that: a reader catching up, a writer before it
// commits, an open after a crash, the last close; the files only ever take
// records so taken in, or a handle's own from its memory. A record flagged
// "continued" (flag 1) holds pages that a commit too large to hold in memory
// wrote ahead (a spill); it counts only together with the whole records that
// follow it up to one without the flag, which ends that commit. The first
// record that does not count ends the log, and with it a commit whose last
// record is missing. The write lock is let go between the pieces, so
// another writer may meanwhile take them for a torn record and clear the
// first one's start, or write its own record over them (it then counts, or
// its failure clears it). So each piece and the record ending the commit
// are written only after the handle has found its first piece as written,
// under the write lock: when only its start was cleared, the handle writes
// it again; else the commit is refused (r4changed), and a handle that drops
// its pieces clears their start only under the write lock and while they
// are still its own.
//
// Locks: every handle holds a shared flock on the log for as long as it is
// open; committing needs the exclusive flock on the data file (the write
// lock); writing commits into the files needs the exclusive flock on the log
// too, so it only happens when no other handle of this engine has the table
// open (their reads would mix states), and none can open meanwhile.
//
// Invariants:
//  1. The table's state is the files overlaid with every record that
//     counts, in order. A handle reads a sector from the log when a record
//     it has taken in holds it, else from the file.
//  2. The files only ever take what records that count hold, and only from
//     a handle that has the log to itself. It writes them in an order that
//     keeps each file readable by other engines at every step (Log::apply):
//     the memo file, then the data file, then the index (the index before
//     the data file when that shrinks), each grown to its new size first
//     and within it what is named before what names it, the headers last.
//     A changed memo goes into blocks no row in the files names
//     (Table::writeMemo), and a run of changed sectors goes in one write
//     (the data file's header, written last, only up to its first row), so
//     each row a reader of the files sees is wholly the old or the new one.
//     Writing records in is idempotent, so a crash or a full disk anywhere
//     leaves files that the log, still whole, brings to the same state.
//  3. The log is started afresh (a checkpoint: header rewritten with a new
//     generation) only after every record is in the files and the files
//     are flushed; the next commit's flush makes the new header durable.
//     Only records already flushed in the log go into the files, so after
//     a power loss the log still holds whatever the files took. The log is
//     only ever appended to, under the write lock, at the end of the last
//     record that counts; it is cut back only to that end (a torn record of
//     a crashed writer, or a record whose write or flush failed).
//  4. A commit is acknowledged only after its record is flushed, and other
//     handles take in only records up to the published end, which a writer
//     moves past its record once it is flushed. Before the failure of a
//     record's write or flush is reported, the header's mark (offset 40) is
//     set to where its commit begins (a store in the shared header page,
//     which cannot fail), and the record is cut away (its commit's start
//     cleared, and its own when it ends pieces). No path takes in a
//     record at the mark: a reader, a writer, an open after a crash, the
//     last close; so the record never counts, also when the cut fails too.
//     Only a writer that has cleared the record's start and flushed that
//     clears the mark (a scan that meets it, Log::recover); a handle whose
//     cut failed is in doubt until its next commit so mends it, and fails
//     while it cannot.
//  5. Each record holds the data file's header sector, so the commit counter
//     and the record count change exactly when a whole record counts.
//
// Steps of a commit (Table::commitWork): take the write lock; take in the
// records of other handles, verifying them and cutting a torn tail; apply
// the handle's row changes on that state; write the record at the log's end;
// flush it (a durable commit) and publish the new end in the header; drop
// the write lock. Readers compare that published end with their own at each
// operation and take in new records before they read (Log::behind,
// Log::catchUp), so each operation sees one committed state. A row that a
// step of a pass leaves changed is committed so on its own, except while the
// handle is the table's only one: then the pass holds such rows in its pages
// and commits them as one at its end, at the next other operation, unlock or
// close, and at least four times a second (Table::holdLeftRow), also while
// the program makes no call (the fold-in timer does it then); a run of
// appends is held so too (Table::appendBlank, Table::commitHeldIfDue).
//
// Fold-in (Log::foldIn): other engines read only the files, and the
// programs keep their tables open for hours. So while a handle is the
// table's only one, it writes its commits into the files: right after a
// commit when the last fold-in of the table was at least a quarter of a
// second ago (a commit made by a person's action reaches the files at
// once), else once that time has passed: at the next engine call on any
// table of the context that positions, writes, opens or closes, or from the
// engine's fold-in timer when the program makes none (a program writing row
// after row pays for a fold-in four times a second, not per row; one that
// goes quiet after its commits, waiting for its user, has them in the files
// within a second), and at close. Only records flushed in the log go in
// (others are flushed first). The files are not flushed: the log still
// holds the records and is the durable copy. Past a size limit (256 KB) the
// log is checkpointed and starts afresh. A handle tells it is alone by
// taking the log's flock exclusively without waiting; when another handle
// has the table open nothing is written, and the last one to close folds
// everything in.
//
// The fold-in timer (c4dstand.cpp): one thread per process, started by the
// first call that leaves a context with commits not yet in its files or
// with changes held back. A
// context is used by one thread at a time, and the timer keeps that: while
// a context is in the timer's queue, every entry point of the interface
// takes its turn for the call's length (a flag set, the timer's flag looked
// at: a store and a load, the timer's side orders them with membarrier; out
// of the queue the timer never touches the context and a call takes no
// turn: only the context's own calls queue it), and the timer takes it too,
// only when nobody holds it (without waiting: when the caller is in the
// engine it comes back 20 ms later), and then runs what the next call would
// have run (the context's due fold-ins, and the commit of what a table
// held back once it is due), so the caller's thread and the
// timer never run engine code of one context at once, and a caller that
// comes meanwhile waits for the fold-in to end. A context is queued on the way out of the
// call that left its files behind, looked at again a quarter of a second
// after each look (sooner when something held back is due), and leaves the
// queue once its files hold every commit and nothing is held back, or when
// it is released (code4initUndoP takes it out under the timer's mutex
// before freeing it). A fold-in that fails (a full disk), the timer's or a
// call's, fails no call: the commits stay in the log, durable as before,
// and every handle and a reopen see them; the next fold-in (the timer's a
// quarter of a second later, a call's, the last close's, else the next
// open's) writes them, and until one succeeds readers of the files stay
// behind. The log grows meanwhile, past its limit, and the first commit it
// cannot take fails with r4write (Log::append). A commit of held changes
// that the timer makes and that fails is told by the table's next
// operation (c4dstand.cpp keeps it for that). fork waits for the timer
// to be between contexts; the child has no timer thread and an empty queue,
// and starts its own when one of its calls leaves files behind. The
// process's exit and the library's unloading stop the thread and join it.
//
// Opening: take the log's flock exclusively if nobody else holds it (then
// fold in what a crashed program left and start a clean generation), else
// shared, and take in the records. The view of the files (their sizes, and
// every page) is taken only once the flock is held, when no fold-in can
// run: an open takes the flock before it reads the table's files
// (Log::lockFor, then Log::attachFiles), and a handle that read them
// before (a create, a handle whose log another program removed) takes
// that view again. Read before, it could be older than the log: another
// program's last close may have folded its commits in and removed its log
// meanwhile. Only then is the data file's record count judged: a
// checkpoint cut short may have grown the file but not yet written its
// header. Closing the last handle folds the log in and removes it, so
// other engines see the committed state in the files.
//
// Room: the log's header page is written whole before it is mapped (the
// handles share it through that mapping), never made as a hole: a page the
// file system cannot give is a signal when a mapping touches it. A handle
// that cannot write a new log's header (a full disk) removes the file and
// opens the table for reading only; the next open makes the log. The files
// grow by blocks set aside before they are written (Log::applyFile).
#include "FileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "FileIo.h"

namespace c4 {

int (*gIoHook)(const char *what) = nullptr;

namespace {

namespace io = kestrel::fileio;

constexpr char kLogMagic[8] = {'K', 'E', 'S', 'W', 'A', 'L', '0', '1'};
constexpr uint32_t kRecMagic = 0x3152574Bu;  // "KWR1"
constexpr uint32_t kRecEnd = 0x4552574Bu;    // "KWRE"
constexpr uint64_t kHeader = 4096;
constexpr size_t kRecHead = 56;
constexpr uint64_t kCheckpointBytes = 256u << 10;  // past this the log is folded in and started afresh
constexpr int64_t kFoldPause = 250 * 1000 * 1000;  // ns: the least time between two fold-ins of a table
constexpr size_t kSector = PagedFile::kSector;
constexpr uint64_t kGrowth = 1u << 18;  // the log grows by zeroed steps: flushes then write data only

std::string errnoText(const std::string &what, int err = errno) { return what + ": " + std::strerror(err); }

// Runs the fault-injection hook; false with errno set when it says fail.
bool allowed(const char *what) {
  if (!gIoHook) return true;
  int err = gIoHook(what);
  if (err == 0) return true;
  errno = err;
  return false;
}

bool hookedPwrite(const char *what, int fd, const void *data, size_t len, uint64_t off) {
  return allowed(what) && io::PwriteAll(fd, data, len, off);
}
bool hookedSync(const char *what, int fd) { return allowed(what) && ::fdatasync(fd) == 0; }
bool hookedCut(const char *what, int fd, uint64_t size) { return allowed(what) && ::ftruncate(fd, off_t(size)) == 0; }

// Grows a file from `from` to `to` bytes with blocks the file system has
// set aside, so that a full disk is met here and not by a write halfway
// through; where it cannot set blocks aside, the size alone. 0 or an errno.
int growFile(int fd, uint64_t from, uint64_t to) {
  if (::fallocate(fd, 0, off_t(from), off_t(to - from)) == 0) return 0;
  int err = errno;
  if (err != EOPNOTSUPP && err != ENOSYS) {
    (void)!::ftruncate(fd, off_t(from));  // what a failed attempt took is given back
    return err;
  }
  return ::ftruncate(fd, off_t(to)) == 0 ? 0 : errno;
}

// A 64-bit checksum over 8-byte words: enough to tell a torn record from a
// whole one, and fast on the commit path. Fed in pieces whose lengths are
// multiples of 8, but for the last.
class Checksum {
 public:
  explicit Checksum(uint64_t len) : h_(0x9E3779B97F4A7C15ull ^ len) {}
  void add(const char *p, size_t len) {
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      h_ = (h_ ^ w) * 0xFF51AFD7ED558CCDull;
      h_ ^= h_ >> 32;
    }
    for (; i < len; ++i) h_ = (h_ ^ uint8_t(p[i])) * 0x100000001B3ull;
  }
  uint64_t value() const {
    uint64_t h = h_ ^ (h_ >> 29);
    return h * 0xC4CEB9FE1A85EC53ull;
  }

 private:
  uint64_t h_;
};

constexpr size_t kChunk = size_t(1) << 20;  // records are written and verified in pieces of this size
constexpr uint64_t kContinued = 1;         // record flag: part of a commit that a later record completes

uint64_t recordLength(uint32_t count) { return kRecHead + uint64_t(count) * (8 + kSector) + 16; }

}  // namespace

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------

FileLock::FileLock(int fd, int op) {
  if (fd < 0) {
    error_ = EBADF;
  } else if (!allowed("write lock")) {
    error_ = errno;
  } else {
    lock_.emplace(fd, op);
    if (!lock_->held()) error_ = lock_->error();
  }
}

// ---------------------------------------------------------------------------

PagedFile::PagedFile(std::string path, int fd, bool writable, uint64_t size)
    : path_(std::move(path)),
      fd_(fd),
      writable_(writable),
      size_(size),
      committedSize_(size),
      baseSize_(size),
      highWater_(size) {}

PagedFile::~PagedFile() {
  dropCache();
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  letGoReplaced({this});
}

std::unique_ptr<PagedFile> PagedFile::replacing(const std::string &path, std::string &error) {
  // A plain file of this user's with bytes in it is replaced so (cutting a
  // file in place costs the file system as much as the folder's flush the
  // rename needs), and so is a link: the new file takes the link's place,
  // and whatever it leads to is never written (a link put in a folder others
  // can write could lead to any file of the user's). Any other (none yet, an
  // empty one, another user's file) is written in place and stays what it is.
  struct stat st {};
  bool there = ::lstat(path.c_str(), &st) == 0, link = there && S_ISLNK(st.st_mode);
  if (link) {
    // A link's own mode and group are no file's.
    st.st_mode = S_IFREG | 0644;
    st.st_gid = ::getegid();
  }
  if (!link && (!there || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() || st.st_size == 0))
    return open(path, true, error);
  // One left by a create that was cut short is removed, and the file made
  // anew: nothing else is written through a name planted there.
  std::string temp = path + ".new~";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return open(path, true, error);
  // The new file gets the old one's permissions and group.
  if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return open(path, true, error);
  }
  std::unique_ptr<PagedFile> f(new PagedFile(path, fd, true, 0));
  f->temp_ = temp;
  return f;
}

void PagedFile::takeSize() {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) baseSize_ = size_ = committedSize_ = highWater_ = uint64_t(st.st_size);
}

bool PagedFile::place(std::string &error) {
  if (temp_.empty()) return true;
  // Held open past the rename, the file replaced keeps its blocks until
  // letGoReplaced().
  int old = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    error = errnoText("cannot replace " + path_);
    if (old >= 0) ::close(old);
    return false;
  }
  temp_.clear();
  replaced_ = old;
  return true;
}

void PagedFile::letGoReplaced(std::initializer_list<PagedFile *> files) {
  std::vector<int> old;
  for (PagedFile *f : files)
    if (f && f->replaced_ >= 0) {
      old.push_back(f->replaced_);
      f->replaced_ = -1;
    }
  if (old.empty()) return;
  auto closeAll = [](const std::vector<int> &fds) {
    for (int fd : fds) ::close(fd);
  };
  try {
    std::thread(closeAll, old).detach();
  } catch (const std::system_error &) {
    closeAll(old);
  }
}

std::unique_ptr<PagedFile> PagedFile::open(const std::string &path, bool create, std::string &error,
                                           bool readOnly) {
  bool writable = !readOnly;
  // A file made here is never made through a link.
  int fd = readOnly ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_NOFOLLOW : 0), 0644);
  if (readOnly || (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) && !create)) {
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

bool PagedFile::fill(uint64_t pageNo, char *buf) {
  std::memset(buf, 0, kPageSize);
  uint64_t start = pageNo * kPageSize;
  if (start < baseSize_) {
    size_t len = size_t(std::min<uint64_t>(kPageSize, baseSize_ - start));
    if (!allowed("file read") || !io::PreadAll(fd_, buf, len, start)) return false;
  }
  return !log_ || log_->overlay(slot_, pageNo, buf);
}

int PagedFile::writeOrder(uint64_t sector, const char *bytes) const {
  if (order_) return order_(sector, bytes);
  return sector * kSector < headBytes_ ? 1 : 0;
}

void PagedFile::keepClean(uint64_t pageNo, std::unique_ptr<char[]> buf) {
  forgetPage(pageNo);
  auto &c = clean_.slot(pageNo);
  c = std::make_unique<Clean>();
  c->buf = std::move(buf);
  budget_->add(c->item, this, pageNo, kPageSize + 96, false);
}

std::unique_ptr<char[]> PagedFile::newPage() {
  if (spare_.empty()) return std::make_unique<char[]>(kPageSize);
  std::unique_ptr<char[]> buf = std::move(spare_.back());
  spare_.pop_back();
  return buf;
}

void PagedFile::recycle(std::unique_ptr<Clean> &c) {
  if (c->buf && spare_.size() < 64) spare_.push_back(std::move(c->buf));
  c.reset();
}

void PagedFile::evict(uint64_t pageNo) {
  if (auto *c = clean_.find(pageNo)) recycle(*c);
}

void PagedFile::forgetPage(uint64_t pageNo) {
  auto *c = clean_.find(pageNo);
  if (!c) return;
  budget_->remove((*c)->item);
  recycle(*c);
}

void PagedFile::dropCache() {
  clean_.forEach([&](uint64_t, std::unique_ptr<Clean> &c) {
    budget_->remove(c->item);
    recycle(c);
  });
  clean_.clear();
}

void PagedFile::useBudget(CacheBudget *budget) {
  dropCache();
  budget_ = budget ? budget : &ownBudget_;
}

const char *PagedFile::page(uint64_t pageNo) {
  // (An empty map is not asked: its lookup costs a division.)
  if (!dirty_.empty())
    if (auto it = dirty_.find(pageNo); it != dirty_.end()) return it->second.buf.get();
  if (auto *c = clean_.find(pageNo)) {
    budget_->touch((*c)->item);
    return (*c)->buf.get();
  }
  auto buf = newPage();
  if (!fill(pageNo, buf.get())) return nullptr;
  const char *p = buf.get();
  keepClean(pageNo, std::move(buf));
  return p;
}

// The held copy of a page, sectors [from, to) of its bytes marked written.
char *PagedFile::heldPage(uint64_t pageNo, size_t from, size_t to) {
  auto it = dirty_.find(pageNo);
  if (it == dirty_.end()) {
    std::unique_ptr<char[]> buf;
    if (auto *c = clean_.find(pageNo)) {
      // The clean copy becomes the held one.
      budget_->remove((*c)->item);
      buf = std::move((*c)->buf);
      c->reset();
    } else if (buf = newPage(); (from == 0 && to == kPageSize) || pageNo * kPageSize >= size_) {
      // The write covers the page, or the page lies past the end (zeros, below):
      // nothing of it needs reading.
    } else if (!fill(pageNo, buf.get()) && failure_.empty()) {
      // The write goes on over zeros, but no commit may take it.
      failure_ = errnoText("cannot read " + path_);
    }
    uint64_t start = pageNo * kPageSize;
    uint8_t mask = 0;
    // Bytes past the logical end read as zero (the file may have been cut);
    // when older bytes lie behind them, those sectors must be logged too.
    if (size_ < start + kPageSize) {
      size_t keep = size_ > start ? size_t(size_ - start) : 0;
      std::memset(buf.get() + keep, 0, kPageSize - keep);
      if (highWater_ > start + keep)
        for (size_t s = keep / kSector; s < kSectors; ++s) mask |= uint8_t(1u << s);
    }
    it = dirty_.emplace(pageNo, Held{std::move(buf), mask}).first;
  }
  if (to > from)
    for (size_t s = from / kSector; s <= (to - 1) / kSector; ++s) it->second.sectors |= uint8_t(1u << s);
  return it->second.buf.get();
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

const void *PagedFile::view(uint64_t offset, size_t len) {
  if (offset > size_ || len > size_ - offset || offset % kPageSize + len > kPageSize) return nullptr;
  const char *p = page(offset / kPageSize);
  return p ? p + offset % kPageSize : nullptr;
}

bool PagedFile::readAround(uint64_t offset, void *out, size_t len) {
  if (offset > size_ || len > size_ - offset) return false;
  auto *dst = static_cast<char *>(out);
  uint64_t end = offset + len;
  auto known = [&](uint64_t no) -> const char * {
    if (auto it = dirty_.find(no); it != dirty_.end()) return it->second.buf.get();
    if (auto *c = clean_.find(no)) return (*c)->buf.get();
    return nullptr;
  };
  // The part of page `no` within the range, copied from a whole page.
  auto copyPart = [&](uint64_t no, const char *page) {
    uint64_t from = std::max(offset, no * kPageSize), to = std::min(end, (no + 1) * kPageSize);
    std::memcpy(dst + (from - offset), page + (from - no * kPageSize), size_t(to - from));
  };
  for (uint64_t no = offset / kPageSize; no * kPageSize < end;) {
    if (const char *p = known(no)) {
      copyPart(no, p);
      ++no;
      continue;
    }
    uint64_t stop = no + 1;
    while (stop * kPageSize < end && !known(stop)) ++stop;
    // The run straight from the file, zeros past its end, then the pages
    // the log holds parts of.
    uint64_t from = std::max(offset, no * kPageSize), to = std::min(end, stop * kPageSize);
    uint64_t inFile = std::min(to, std::max(from, baseSize_));
    if (inFile > from && !io::PreadAll(fd_, dst + (from - offset), size_t(inFile - from), from)) return false;
    if (to > inFile) std::memset(dst + (inFile - offset), 0, size_t(to - inFile));
    if (log_)
      for (uint64_t p = no; p < stop; ++p)
        if (log_->holds(slot_, p)) {
          char page[kPageSize];
          if (!fill(p, page)) return false;
          copyPart(p, page);
        }
    no = stop;
  }
  return true;
}

void PagedFile::write(uint64_t offset, const void *data, size_t len) {
  if (heldHook_ && dirty_.size() >= heldLimit_) heldHook_();
  auto *src = static_cast<const char *>(data);
  if (offset > size_) truncate(offset);
  while (len > 0) {
    uint64_t pageNo = offset / kPageSize;
    size_t in = size_t(offset % kPageSize);
    size_t n = std::min(len, kPageSize - in);
    char *p = heldPage(pageNo, in, in + n);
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
          std::memset(it->second.buf.get() + keep, 0, kPageSize - keep);
          for (size_t s = keep / kSector; s < kSectors; ++s) it->second.sectors |= uint8_t(1u << s);
        }
        ++it;
      }
    }
    for (uint64_t p = newSize / kPageSize; p * kPageSize < size_; ++p) forgetPage(p);
    // A page that straddles the new end must read zeros past it once the
    // file grows again: make it a held page.
    size_ = newSize;
    if (newSize % kPageSize && newSize < highWater_) heldPage(newSize / kPageSize, 0, 0);
  } else if (newSize > size_) {
    uint64_t old = size_;
    if (old % kPageSize) heldPage(old / kPageSize, 0, 0);  // clears the tail past `old`
    size_ = newSize;
    // Pages wholly past the old end that hold older bytes (after an earlier
    // cut) must read zeros too.
    for (uint64_t p = (old + kPageSize - 1) / kPageSize; p * kPageSize < std::min(newSize, highWater_); ++p) {
      auto &h = dirty_[p];
      if (!h.buf) h.buf = newPage();
      std::memset(h.buf.get(), 0, kPageSize);
      h.sectors = 0xFF;
      forgetPage(p);
    }
  }
}

// After a large commit the map keeps its many buckets, which every clear
// walks: it starts small again instead.
void PagedFile::clearHeld() {
  if (dirty_.bucket_count() > 64)
    std::unordered_map<uint64_t, Held>().swap(dirty_);
  else
    dirty_.clear();
}

void PagedFile::discardPending() {
  clearHeld();
  size_ = committedSize_;
  failure_.clear();
}

// Each file's held pages go to it and its size is set; its writeback starts
// at once, so that the disk takes the writes of all the files together
// before the first of them is flushed.
bool PagedFile::writeOut(std::string &error) {
  std::vector<uint64_t> pages;
  for (auto &[no, h] : dirty_) pages.push_back(no);
  std::sort(pages.begin(), pages.end());
  for (uint64_t no : pages) {
    uint64_t off = no * kPageSize;
    if (off >= size_) continue;
    size_t len = size_t(std::min<uint64_t>(kPageSize, size_ - off));
    if (!hookedPwrite("file write", fd_, dirty_[no].buf.get(), len, off)) {
      error = errnoText("cannot write " + path_);
      return false;
    }
  }
  if (!hookedCut("file cut", fd_, size_)) {
    error = errnoText("cannot write " + path_);
    return false;
  }
  // Only a start: the flush below waits for it and reports what failed.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool PagedFile::writeThrough(std::initializer_list<PagedFile *> files, std::string &error,
                             const std::function<void()> &meanwhile) {
  for (PagedFile *f : files)
    if (f && f->besideItsPlace() && !f->writeOut(error)) return false;
  if (meanwhile) meanwhile();
  for (PagedFile *f : files)
    if (f && !f->besideItsPlace() && !f->writeOut(error)) return false;
  // Each file flushed on its own (its data and what finds it: size and
  // blocks); by the time they are flushed their data is on its way.
  std::vector<PagedFile *> all;
  for (PagedFile *f : files)
    if (f) all.push_back(f);
  std::vector<int> errs(all.size(), 0);
  for (size_t i = 0; i < all.size(); ++i)
    if (!allowed("file sync")) errs[i] = errno;
  // The flushes side by side: the disk's cache is flushed for them together
  // rather than once after another. Without a thread, one after another.
  auto flush = [&](size_t i) {
    if (!errs[i] && ::fsync(all[i]->fd_) != 0) errs[i] = errno;
  };
  std::vector<std::thread> others;
  others.reserve(all.size());
  size_t next = 1;
  for (; next < all.size(); ++next) {
    try {
      others.emplace_back(flush, next);
    } catch (const std::system_error &) {
      break;
    }
  }
  flush(0);
  for (size_t i = next; i < all.size(); ++i) flush(i);
  for (auto &t : others) t.join();
  for (size_t i = 0; i < all.size(); ++i)
    if (errs[i]) {
      error = errnoText("cannot write " + all[i]->path_, errs[i]);
      return false;
    }
  for (PagedFile *f : files) {
    if (!f) continue;
    std::vector<uint64_t> pages;
    for (auto &[no, h] : f->dirty_) pages.push_back(no);
    for (uint64_t no : pages) f->keepClean(no, std::move(f->dirty_[no].buf));
    f->clearHeld();
    f->committedSize_ = f->baseSize_ = f->highWater_ = f->size_;
  }
  return true;
}

// ---------------------------------------------------------------------------

std::string Log::pathFor(const std::string &dataPath) {
  std::filesystem::path p(dataPath);
  return (p.parent_path() / (p.stem().string() + ".j")).string();
}

std::unique_ptr<Log> Log::open(const std::string &dataPath, const std::vector<PagedFile *> &files,
                               std::string &error) {
  std::unique_ptr<Log> log = lockFor(dataPath, !files.empty() && files[0] && files[0]->writable(), error);
  // The files were opened and read before the lock was held.
  if (!log || !log->attachFiles(files, true, error)) return nullptr;
  return log;
}

std::unique_ptr<Log> Log::lockFor(const std::string &dataPath, bool dataWritable, std::string &error) {
  std::unique_ptr<Log> log(new Log());
  log->path_ = pathFor(dataPath);
  log->lockPath_ = dataPath;
  if (!log->takeLock(dataWritable, error)) {
    log->abandon();  // neither folded in nor removed: it may hold commits
    return nullptr;  // with `error` empty: read-only, no log
  }
  return log;
}

bool Log::attachFiles(const std::vector<PagedFile *> &files, bool viewAgain, std::string &error) {
  for (size_t i = 0; i < files.size() && i < 3; ++i) {
    files_[i] = files[i];
    if (files[i]) {
      files[i]->log_ = this;
      files[i]->slot_ = int(i);
      sizes_[i] = files[i]->baseSize_;
    }
  }
  if (takeIn(viewAgain, error)) return true;
  for (PagedFile *f : files_)
    if (f) f->dropCache();
  abandon();
  return false;
}

std::string Log::notALog() const {
  return path_ + " is a link, a second name of another file or no plain file, not this table's log: the table "
                 "was not opened (remove it, and the table opens with a log of its own)";
}

// Opens the log (creating it), takes its flock and takes in what it holds
// (see takeLock, takeIn), with the files attached to it already.
bool Log::attach(std::string &error) {
  return takeLock(files_[0] && files_[0]->writable(), error) && takeIn(true, error);
}

// Opens the log (creating it when the data file can be written) and takes
// its flock: exclusively when nobody else holds it, else shared. Writes
// nothing: the files are attached and the log taken in by takeIn.
bool Log::takeLock(bool dataWritable, std::string &error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    writable_ = dataWritable;
    // The log is the engine's own file, never a link: one planted in a
    // shared folder would have the log written into the file it names.
    fd_ = dataWritable ? ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644) : -1;
    if (fd_ < 0 && errno != ELOOP) {
      writable_ = false;
      fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd_ < 0 && (errno == ENOENT || errno == EACCES || errno == EROFS)) return false;  // read-only, no log
    }
    if (fd_ < 0) {
      error = errno == ELOOP ? notALog() : errnoText("cannot open the log " + path_);
      return false;
    }
    bool alone = writable_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    if (!alone && io::LockFile(fd_, LOCK_SH) != 0) {
      error = errnoText("cannot lock the log " + path_);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    // The last handle of another program may have removed the file between
    // our open and our lock: then start again with the one there now.
    struct stat mine {}, there {};
    if (::fstat(fd_, &mine) != 0 || ::lstat(path_.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
        mine.st_dev != there.st_dev) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    // Nor another file under a second name (a hard link), nor a device or pipe.
    if (!S_ISREG(mine.st_mode) || mine.st_nlink != 1) {
      error = notALog();
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    char head[48] = {};
    bool valid = uint64_t(mine.st_size) >= kHeader && io::PreadAll(fd_, head, sizeof head, 0) &&
                 std::memcmp(head, kLogMagic, 8) == 0;
    if (!alone && !valid) {
      // A log another program is creating right now, or one whose creator
      // died before writing its header (it held the log exclusively until
      // then): try again; alone, this handle starts the log afresh.
      ::close(fd_);
      fd_ = -1;
      ::usleep(1000);
      continue;
    }
    alone_ = alone;
    valid_ = valid;
    foundSize_ = uint64_t(mine.st_size);
    if (valid) {
      generation_ = io::GetLE64(head + 8);
      doubtAtOpen_ = io::GetLE64(head + 40);
    } else {
      generation_ = uint64_t(mine.st_ino) ^ uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return true;
  }
  error = "cannot open the log " + path_ + ": it keeps being replaced";
  return false;
}

// With the lock held and the files attached: alone, folds in a log left
// over (or starts a new one) and lets others in; then maps the header and
// takes in the records. `viewAgain`: the files were read before the lock
// was held, and their view (sizes, pages) is taken again.
bool Log::takeIn(bool viewAgain, std::string &error) {
  // With the log's lock held nobody folds commits in, so the files stand
  // still from here on but for what the log holds. What was read of them
  // before may be older: a program's last close may have folded its
  // commits in and removed its log meanwhile.
  if (viewAgain) viewFiles();
  if (alone_) {
    // Nobody else has the table open: what a log holds now was left by a
    // program that ended without folding it in.
    FileLock write(files_[0]->fd(), LOCK_EX);
    if (!write.held()) {
      error = errnoText("cannot lock " + lockPath_, write.error());
      return false;
    }
    if (valid_) {
      pos_ = kHeader;
      bool scanned = scan(false, nullptr, error);
      doubtAtOpen_ = 0;
      if (!scanned) return false;
      if (pos_ > kHeader && !checkpoint(error)) {
        // The files could not take it (a full disk): the log stays and
        // this handle reads through it.
        error.clear();
      }
    }
    allocated_ = std::max(allocated_, foundSize_);
    if (!valid_) {
      if (!resetLog(error)) {
        // Without a sound log nothing can be committed; reading still
        // works, without the log. The file that could not become one
        // goes (it holds nothing): the next open makes its own.
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
        error.clear();
        return false;
      }
      valid_ = true;
      mayHoldRecords_ = false;
    }
    io::LockFile(fd_, LOCK_SH);  // from exclusive to shared: others may come now
  }
  // The header page is mapped only once it is known written: a page the
  // file system never took (a log whose creator met a full disk) cannot be
  // given when the mapping is touched, and touching it is a signal. Alone,
  // this handle wrote the header itself or read it whole; else it read it
  // as its creator wrote it before letting others in.
  void *m = ::mmap(nullptr, kHeader, writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) {
    error = errnoText("cannot map the log " + path_);
    return false;
  }
  shared_ = static_cast<volatile uint64_t *>(m);
  attached_ = true;
  // How many handles have the table open: a hint that lets a lone writer
  // hold a run of appends back (left too high by a program that died, it
  // is put right by the next handle that finds itself alone).
  if (writable_) {
    if (alone_)
      __atomic_store_n(const_cast<uint64_t *>(shared_ + 3), uint64_t(1), __ATOMIC_SEQ_CST);
    else
      __atomic_fetch_add(const_cast<uint64_t *>(shared_ + 3), uint64_t(1), __ATOMIC_SEQ_CST);
  }
  if (!alone_) {
    pos_ = kHeader;
    Changes ignored;
    if (!scan(false, &ignored, error)) return false;
  }
  return true;
}

// Lets the log go without touching it; a file this handle held alone that
// never became a log (no header: it holds nothing) goes.
void Log::abandon() {
  if (shared_) {
    if (writable_) __atomic_fetch_sub(const_cast<uint64_t *>(shared_ + 3), uint64_t(1), __ATOMIC_SEQ_CST);
    ::munmap(const_cast<uint64_t *>(shared_), kHeader);
    shared_ = nullptr;
  }
  if (fd_ >= 0) {
    if (alone_ && !valid_) ::unlink(path_.c_str());
    ::close(fd_);
  }
  fd_ = -1;
}

Log::~Log() {
  struct Detach {
    Log *log;
    ~Detach() {
      for (PagedFile *f : log->files_)
        if (f && f->log_ == log) f->log_ = nullptr;
    }
  } detach{this};
  if (fd_ < 0) return;
  if (!attached_) {
    abandon();  // locked, but the table was never read through it
    return;
  }
  if (writable_ && shared_) __atomic_fetch_sub(const_cast<uint64_t *>(shared_ + 3), uint64_t(1), __ATOMIC_SEQ_CST);
  if (writable_ && shared_ && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    // The last handle: the files take the log in and the log goes.
    std::string error;
    bool folded = true;
    if (pos_ > kHeader || uint64_t(shared_[2]) > kHeader || broken_) {
      mayHoldRecords_ = true;
      FileLock write(files_[0]->fd(), LOCK_EX);
      Changes ignored;
      // A log in doubt is mended first, or left as it is for the next open.
      folded = write.held() && (!broken_ || recover()) && scan(true, &ignored, error) && checkpoint(error);
    }
    // The removal is flushed so that a log holding records never comes back
    // after the files have moved on (other engines may write them); one that
    // never held any is harmless if it does.
    if (folded && !broken_ && ::unlink(path_.c_str()) == 0 && mayHoldRecords_) io::SyncFolderOf(path_);
  }
  if (shared_) ::munmap(const_cast<uint64_t *>(shared_), kHeader);
  ::close(fd_);
}

bool Log::alone() const {
  return writable_ && shared_ && __atomic_load_n(const_cast<const uint64_t *>(shared_ + 3), __ATOMIC_SEQ_CST) == 1;
}


// Reads records from pos_ on, each verified against its checksum; with
// `cut` (the caller holds the write lock), what does not count is cut. The
// records of a commit written in pieces are taken in when its last is read.
bool Log::scan(bool cut, Changes *changes, std::string &error) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = errnoText("cannot read the log " + path_);
    return false;
  }
  uint64_t fileEnd = uint64_t(st.st_size);
  // A reader takes in nothing past the published end: what lies there is
  // not flushed yet, and its flush may fail.
  uint64_t end = fileEnd;
  if (!cut && shared_) end = std::min(end, uint64_t(shared_[2]));
  uint64_t doubt = doubtful();
  struct Sector {
    int slot;
    uint64_t sector, at;
  };
  std::vector<Sector> pending;  // of the commit being read, in order
  std::array<uint64_t, 3> sizes{};
  uint64_t at = pos_, seq = seq_;
  std::string dir, chunk;
  while (at + kRecHead + 16 <= end && at != doubt) {
    char head[kRecHead];
    if (!io::PreadAll(fd_, head, kRecHead, at)) break;
    // This handle's own pieces of a commit still open: nobody committed
    // since (a commit would have been written over them).
    if (at == pos_ && spilled() && ownPieces(head)) return true;
    uint32_t count = io::GetLE32(head + 4);
    if (io::GetLE32(head) != kRecMagic || io::GetLE64(head + 8) != generation_ || io::GetLE64(head + 16) != seq + 1 ||
        count > (1u << 24))
      break;
    uint64_t len = recordLength(count);
    if (at + len > end) break;
    dir.resize(size_t(8) * count);
    if (count && !io::PreadAll(fd_, dir.data(), dir.size(), at + kRecHead)) break;
    // Every byte that decides what is written (head, sector list, sectors)
    // is under the checksum; a record that fails it ends the log.
    Checksum sum(len - 16);
    bool read = true;
    for (uint64_t off = 0; off < len - 16 && read;) {
      size_t n = size_t(std::min<uint64_t>(kChunk, len - 16 - off));
      chunk.resize(n);
      read = io::PreadAll(fd_, chunk.data(), n, at + off);
      sum.add(chunk.data(), n);
      off += n;
    }
    char tail[16];
    if (!read || !io::PreadAll(fd_, tail, 16, at + len - 16) || io::GetLE64(tail) != sum.value() ||
        io::GetLE32(tail + 8) != kRecEnd)
      break;
    uint64_t payload = at + kRecHead + uint64_t(count) * 8;
    bool sound = true;
    for (uint32_t i = 0; i < count && sound; ++i) {
      uint64_t entry = io::GetLE64(dir.data() + 8 * i);
      int slot = int(entry >> 56);
      sound = slot <= 2;
      pending.push_back({slot, entry & ((uint64_t(1) << 56) - 1), payload + uint64_t(i) * kSector});
    }
    if (!sound) break;  // no writer of this engine makes such a record
    for (int s = 0; s < 3; ++s) sizes[size_t(s)] = io::GetLE64(head + 24 + 8 * s);
    at += len;
    ++seq;
    if (io::GetLE64(head + 48) & kContinued) continue;
    // A whole commit: take it in.
    for (const Sector &e : pending) {
      uint64_t pageNo = e.sector / PagedFile::kSectors;
      // A cached copy of the page is older now (the caller's caches above
      // the file learn it from `changes`).
      if (PagedFile *f = files_[size_t(e.slot)]) f->forgetPage(pageNo);
      map_[size_t(e.slot)][pageNo][e.sector % PagedFile::kSectors] = e.at;
      unapplied_[size_t(e.slot)].insert(pageNo);
      behindFiles();
      if (changes) changes->pages[size_t(e.slot)].push_back(pageNo);
    }
    pending.clear();
    for (int s = 0; s < 3; ++s) {
      sizes_[size_t(s)] = sizes[size_t(s)];
      if (PagedFile *f = files_[size_t(s)]) {
        f->size_ = f->committedSize_ = sizes[size_t(s)];
        f->highWater_ = std::max(f->highWater_, sizes[size_t(s)]);
      }
    }
    if (changes) changes->any = true;
    pos_ = at;
    seq_ = seq;
  }
  allocated_ = std::max(allocated_, fileEnd);
  if (cut && writable_ && doubt >= pos_) {
    // The record of a commit whose failure was told: its start is cleared
    // and flushed before the mark goes, so that a record written there
    // later counts.
    bool flushed = false;
    if (!spoil(doubt, &flushed) || !flushed) {
      error = errnoText("cannot clear a failed commit's record in the log " + path_);
      broken_ = true;
      return false;
    }
    markDoubtful(0);
  }
  if (cut && writable_ && pos_ + 4 <= fileEnd) {
    // A torn record of a writer that died, or one whose commit failed or
    // never ended: it never counted; its start is cleared so it cannot be
    // taken for one later, and the next record goes where it began. One of
    // an earlier generation (the log is written over after a checkpoint)
    // can never count: it is left for the next record to write over.
    char head[16];
    if (io::PreadAll(fd_, head, sizeof head, pos_) && io::GetLE32(head) == kRecMagic &&
        io::GetLE64(head + 8) >= generation_ && !spoil(pos_)) {
      error = errnoText("cannot clear a torn record in the log " + path_);
      broken_ = true;
      return false;
    }
  }
  if (cut && spilled() && pos_ == spillStart_ && !restorePieces()) spillLost_ = true;
  return true;
}

// Whether the record whose head is `head` (read at pos_) is the first of
// this handle's pieces written ahead, as written.
bool Log::ownPieces(const char *head) const {
  if (std::memcmp(head, spillHead_, kRecHead) != 0) return false;
  char tail[8];
  return io::PreadAll(fd_, tail, 8, pos_ + recordLength(io::GetLE32(spillHead_ + 4)) - 16) &&
         io::GetLE64(tail) == spillSum_;
}

// Another writer took this handle's pieces written ahead for a torn record
// and cleared the first one's start (its scan, a clean-up after a failure),
// or wrote its own record over them (which then failed and was cleared, or
// it would count). When only the start was cleared, the rest of the piece
// is as written: its head is written again and the commit goes on; else
// the pieces are gone. The caller holds the write lock.
bool Log::restorePieces() {
  char head[kRecHead];
  if (!io::PreadAll(fd_, head, kRecHead, pos_)) return false;
  if (ownPieces(head)) return true;
  uint64_t len = recordLength(io::GetLE32(spillHead_ + 4));
  char tail[16];
  if (!io::PreadAll(fd_, tail, 16, pos_ + len - 16) || io::GetLE64(tail) != spillSum_ ||
      io::GetLE32(tail + 8) != kRecEnd)
    return false;
  Checksum sum(len - 16);
  sum.add(spillHead_, kRecHead);
  std::string chunk;
  for (uint64_t off = kRecHead; off < len - 16;) {
    size_t n = size_t(std::min<uint64_t>(kChunk, len - 16 - off));
    chunk.resize(n);
    if (!io::PreadAll(fd_, chunk.data(), n, pos_ + off)) return false;
    sum.add(chunk.data(), n);
    off += n;
  }
  return sum.value() == spillSum_ && hookedPwrite("log write", fd_, spillHead_, kRecHead, pos_);
}

Log::Changes Log::catchUp(bool writer) {
  Changes changes;
  if (fd_ < 0) return changes;
  std::string error;
  if (resetSeen_) {
    // Folded in by a handle that had the log to itself for a moment (this
    // one had let go of its lock): everything is in the files now.
    resetSeen_ = false;
    changes.any = changes.reset = true;
  }
  // A log in doubt is mended first, else nothing is taken in.
  if (writer && broken_ && !recover()) return changes;
  // A writer verifies what lies past the last record it knows, and cuts a
  // torn one. When the published end is that record's and no writer has
  // written past it since a writer last looked (a killed one leaves the mark
  // set), there is nothing to verify: the next record goes there.
  bool quiet = writer && writable_ && shared_ && !changes.reset && !spilled() && shared_[2] == pos_ &&
               __atomic_load_n(const_cast<const uint64_t *>(shared_ + 4), __ATOMIC_SEQ_CST) == 0 && doubtful() == 0;
  if (quiet) return changes;
  if (!scan(writer, &changes, error)) {
    broken_ = true;
  } else if (writer && writable_ && shared_) {
    if (shared_[2] != pos_) publish(pos_);
    if (!spilled()) markWriting(false);  // its own pieces lie there still
  }
  changes.lost = spillLost_;
  spillLost_ = false;
  return changes;
}

bool Log::overlay(int slot, uint64_t pageNo, char *buf) {
  for (auto *m : {&map_[size_t(slot)], &spill_[size_t(slot)]}) {
    if (m->empty()) continue;
    auto it = m->find(pageNo);
    if (it == m->end()) continue;
    const auto &at = it->second;
    for (size_t s = 0; s < PagedFile::kSectors;) {
      if (!at[s]) {
        ++s;
        continue;
      }
      size_t run = 1;
      while (s + run < PagedFile::kSectors && at[s + run] == at[s] + run * kSector) ++run;
      if (!io::PreadAll(fd_, buf + s * kSector, run * kSector, at[s])) return false;
      s += run;
    }
  }
  return true;
}

bool Log::holds(int slot, uint64_t pageNo) const {
  return map_[size_t(slot)].count(pageNo) || spill_[size_t(slot)].count(pageNo);
}

size_t Log::heldPages() const {
  size_t n = 0;
  for (PagedFile *f : files_)
    if (f) n += f->dirty_.size();
  return n;
}


bool Log::spill(std::string &error) { return writeRecord(true, false, error); }

bool Log::append(bool durable, std::string &error) { return writeRecord(false, durable, error); }

void Log::discardSpill(bool locked) {
  if (!spilled()) return;
  for (int s = 0; s < 3; ++s) {
    if (PagedFile *f = files_[size_t(s)])
      for (auto &[no, at] : spill_[size_t(s)]) f->forgetPage(no);
    forgetSpilled(s);
  }
  // What was written ahead never counts: no record ends it, and the next
  // one goes where it began. Its start is cleared only under the write
  // lock and while it is still this handle's: another writer may have
  // written there meanwhile, or be writing there now. Left, it is cut as a
  // torn record by the next writer.
  char head[kRecHead];
  if (locked && pos_ == spillStart_ && io::PreadAll(fd_, head, kRecHead, pos_) && ownPieces(head)) disown(pos_);
  spillSeq_ = 0;
}

void Log::disown(uint64_t also) {
  markDoubtful(pos_);
  bool flushed = false;
  const bool cleared = also == pos_ ? spoil(pos_, &flushed) : spoil(pos_) && spoil(also, &flushed);
  if (!cleared)
    broken_ = true;
  else if (flushed)
    markDoubtful(0);
}

// Writes the held pages of all files as one record at the end of what was
// written ahead; `continued` makes it a piece of a commit still to end.
bool Log::writeRecord(bool continued, bool durable, std::string &error) {
  mayHoldRecords_ = true;
  if (!writable_ || broken_) {
    error = broken_ ? path_ + ": an earlier failure left the log in doubt; close and open the table again"
                    : path_ + " cannot be written";
    return false;
  }
  for (PagedFile *f : files_)
    if (f && !f->failure().empty()) {
      error = f->failure() + ", so these changes were not written";
      return false;
    }
  struct Entry {
    int slot;
    uint64_t pageNo;
    size_t sector;
  };
  std::vector<Entry> entries;
  for (int s = 0; s < 3; ++s) {
    PagedFile *f = files_[size_t(s)];
    if (!f) continue;
    std::vector<uint64_t> pages;
    pages.reserve(f->dirty_.size());
    for (auto &[no, h] : f->dirty_)
      if (no * PagedFile::kPageSize < f->size_) pages.push_back(no);
    std::sort(pages.begin(), pages.end());
    for (uint64_t no : pages) {
      uint8_t mask = f->dirty_[no].sectors;
      for (size_t k = 0; k < PagedFile::kSectors; ++k)
        if ((mask >> k & 1) && no * PagedFile::kPageSize + k * kSector < f->size_) entries.push_back({s, no, k});
    }
  }
  uint32_t count = uint32_t(entries.size());
  uint64_t len = recordLength(count);
  uint64_t start = spilled() ? spillEnd_ : pos_;
  markWriting(true);  // growing the log writes past the end too
  if (!grow(start + len)) {
    error = errnoText("cannot write the log " + path_);
    return false;
  }
  std::string buf;
  buf.reserve(size_t(std::min<uint64_t>(len, kChunk + kSector)));
  buf.resize(kRecHead);
  char *p = buf.data();
  io::PutLE32(p, kRecMagic);
  io::PutLE32(p + 4, count);
  io::PutLE64(p + 8, generation_);
  io::PutLE64(p + 16, seq_ + spillSeq_ + 1);
  for (int s = 0; s < 3; ++s) io::PutLE64(p + 24 + 8 * s, files_[size_t(s)] ? files_[size_t(s)]->size_ : 0);
  io::PutLE64(p + 48, continued ? kContinued : 0);
  char first[kRecHead];
  std::memcpy(first, p, kRecHead);
  for (uint32_t i = 0; i < count; ++i) {
    const Entry &e = entries[i];
    char d[8];
    io::PutLE64(d, uint64_t(e.slot) << 56 | (e.pageNo * PagedFile::kSectors + e.sector));
    buf.append(d, 8);
  }
  Checksum sum(len - 16);
  uint64_t at = start;
  bool ok = true;
  auto emit = [&](bool last) {
    if (!ok || (!last && buf.size() < kChunk)) return;
    sum.add(buf.data(), buf.size());
    if (last) {
      char tail[16] = {};
      io::PutLE64(tail, sum.value());
      io::PutLE32(tail + 8, kRecEnd);
      buf.append(tail, 16);
    }
    ok = hookedPwrite("log write", fd_, buf.data(), buf.size(), at);
    at += buf.size();
    buf.clear();
  };
  for (uint32_t i = 0; i < count; ++i) {
    emit(false);
    const Entry &e = entries[i];
    buf.append(files_[size_t(e.slot)]->dirty_[e.pageNo].buf.get() + e.sector * kSector, kSector);
  }
  emit(true);
  if (!ok || (durable && !hookedSync("log sync", fd_))) {
    int err = errno;
    error = errnoText("cannot write the log " + path_, err);
    // The record must never count: the header marks it and the start of
    // the commit is cleared before the failure is told. The mark stays
    // until the cleared start is flushed; when even the clearing fails,
    // this handle is in doubt until recover() mends it. A record ending
    // pieces written ahead is cleared too: pieces written there again later
    // (as long as these, from the same state) would otherwise be ended by it.
    disown(start);
    return false;
  }
  allocated_ = std::max(allocated_, start + len);
  uint64_t payloadAt = start + kRecHead + 8 * uint64_t(count);
  auto &target = continued ? spill_ : map_;
  if (!continued) {
    // The pieces written ahead count from now on, under what this record holds.
    for (int s = 0; s < 3; ++s) {
      if (spill_[size_t(s)].empty()) continue;
      for (auto &[no, sectors] : spill_[size_t(s)]) {
        auto &m = map_[size_t(s)][no];
        for (size_t k = 0; k < PagedFile::kSectors; ++k)
          if (sectors[k]) m[k] = sectors[k];
        unapplied_[size_t(s)].insert(no);
      }
      forgetSpilled(s);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const Entry &e = entries[i];
    target[size_t(e.slot)][e.pageNo][e.sector] = payloadAt + uint64_t(i) * kSector;
    if (!continued) unapplied_[size_t(e.slot)].insert(e.pageNo);
  }
  spillEnd_ = start + len;
  for (int s = 0; s < 3; ++s) {
    PagedFile *f = files_[size_t(s)];
    if (!f) continue;
    for (auto &[no, h] : f->dirty_) f->keepClean(no, std::move(h.buf));
    f->clearHeld();
  }
  if (continued) {
    if (spillSeq_++ == 0) {
      std::memcpy(spillHead_, first, kRecHead);
      spillSum_ = sum.value();
      spillStart_ = start;
    }
    return true;
  }
  pos_ = spillEnd_;
  seq_ += spillSeq_ + 1;
  spillSeq_ = 0;
  ++made_;
  unsynced_ = !durable;
  behindFiles();
  // Publish the new end for the other handles (a hint: they read no further).
  publish(pos_);
  markWriting(false);
  for (int s = 0; s < 3; ++s) {
    PagedFile *f = files_[size_t(s)];
    if (!f) continue;
    sizes_[size_t(s)] = f->size_;
    f->committedSize_ = f->size_;
    f->highWater_ = std::max(f->highWater_, f->size_);
  }
  return true;
}

// Empties the map of the pieces written ahead of file `slot`; the buckets
// of a long run of them go too, as every commit would walk them.
void Log::forgetSpilled(int slot) {
  std::unordered_map<uint64_t, std::array<uint64_t, PagedFile::kSectors>>().swap(spill_[size_t(slot)]);
}

void Log::publish(uint64_t end) {
  if (shared_ && writable_) io::PwriteAll(fd_, &end, 8, 16);
}

void Log::markWriting(bool on) {
  if (shared_ && writable_) __atomic_store_n(const_cast<uint64_t *>(shared_ + 4), uint64_t(on), __ATOMIC_SEQ_CST);
}

// Clears the start of a record that must not count. Once cleared in the
// page cache no handle can take it for one; the flush that follows may fail
// on a disk in trouble (the record's own flush failed just before).
bool Log::spoil(uint64_t at, bool *flushed) {
  char zero[kRecHead] = {};
  if (!hookedPwrite("log cut", fd_, zero, sizeof zero, at)) return false;
  bool synced = hookedSync("log sync", fd_);
  if (flushed) *flushed = synced;
  return true;
}

void Log::markDoubtful(uint64_t at) {
  if (shared_ && writable_) __atomic_store_n(const_cast<uint64_t *>(shared_ + 5), at, __ATOMIC_SEQ_CST);
}

// A log left in doubt by a failure whose clean-up failed too (a write and
// then the cut of what it left, on a full disk): the caller holds the write
// lock. The handle stands on its last good state, the records up to pos_;
// what lies at pos_ is the failed write's, never acknowledged. When the log
// is still the one of that state (its header and generation, and no other
// writer has published past pos_: one that took in what lies there would
// have), that start is cleared and flushed, so it can never count, and the
// log is sound again; the caller's scan then verifies from pos_ as ever.
// Otherwise it stays in doubt and writes keep failing until the table is
// opened again.
bool Log::recover() {
  if (!writable_ || fd_ < 0 || !shared_ || spilled() || resetSeen_) return false;
  char head[16];
  if (!io::PreadAll(fd_, head, sizeof head, 0) || std::memcmp(head, kLogMagic, 8) != 0 ||
      io::GetLE64(head + 8) != generation_ || shared_[2] != pos_)
    return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  if (uint64_t(st.st_size) > pos_) {
    char zero[kRecHead] = {};
    size_t n = size_t(std::min<uint64_t>(kRecHead, uint64_t(st.st_size) - pos_));
    if (!hookedPwrite("log cut", fd_, zero, n, pos_) || !hookedSync("log sync", fd_)) return false;
  }
  if (doubtful() == pos_) markDoubtful(0);
  broken_ = false;
  return true;
}

// Makes room for the log to reach `end` with zeroed space, so the flush of
// a commit has only data to write.
bool Log::grow(uint64_t end) {
  if (end <= allocated_) return true;
  uint64_t to = (end + kGrowth - 1) / kGrowth * kGrowth;
  static const std::vector<char> zeros(1u << 16, '\0');
  for (uint64_t at = allocated_; at < to; at += zeros.size()) {
    size_t n = size_t(std::min<uint64_t>(zeros.size(), to - at));
    if (!hookedPwrite("log grow", fd_, zeros.data(), n, at)) {
      // Give back what was taken: the disk is full.
      ::ftruncate(fd_, off_t(allocated_));
      return false;
    }
  }
  allocated_ = to;
  return true;
}

bool Log::sync(std::string &error) {
  if (!unsynced_) return true;
  if (!hookedSync("log sync", fd_)) {
    error = errnoText("cannot flush the log " + path_);
    return false;
  }
  unsynced_ = false;
  return true;
}

// Folds the whole log into the files and starts a new generation. The
// caller has the log to itself and holds the write lock.
bool Log::checkpoint(std::string &error) {
  if (!writable_) return true;
  if (spilled()) {
    error = path_ + ": a commit is still being written";
    return false;
  }
  // Every record was checked when it was taken in (or came from this
  // handle's own memory); what is not in the files yet goes there now.
  return apply(true, error) && resetLog(error);
}

// Writes the pages of the commits taken in that are not in the files yet.
// The order keeps each file readable by other
// engines at every step: the memo file first, as rows name its blocks;
// then the data file, as index entries name its rows (the index first when
// the data file shrinks, so that no entry names a row gone); within each
// file what is named before what names it (the headers last). With `flush`
// each file written since it was last flushed is flushed before the next
// is written. The caller has the log to itself and holds the write lock.
bool Log::apply(bool flush, std::string &error) {
  touched_ = made_;
  bool shrinks = files_[0] && sizes_[0] < files_[0]->baseSize_;
  const int order[3] = {1, shrinks ? 2 : 0, shrinks ? 0 : 2};
  for (int slot : order)
    if (files_[size_t(slot)] && !applyFile(slot, flush, error)) return false;
  inFiles_ = made_;
  return true;
}

bool Log::applyFile(int slot, bool flush, std::string &error) {
  PagedFile *f = files_[size_t(slot)];
  auto &logged = map_[size_t(slot)];
  uint64_t size = sizes_[size_t(slot)];
  struct stat st {};
  if (::fstat(f->fd(), &st) != 0) {
    error = errnoText("cannot write " + f->path());
    return false;
  }
  uint64_t onDisk = uint64_t(st.st_size);
  std::vector<uint64_t> pages(unapplied_[size_t(slot)].begin(), unapplied_[size_t(slot)].end());
  std::sort(pages.begin(), pages.end());
  auto failed = [&](const char *what) {
    error = errnoText(std::string(what) + " " + f->path());
    return false;
  };
  auto flushed = [&] {
    if (flush && unflushed_[size_t(slot)]) {
      if (!allowed("file sync") || ::fsync(f->fd()) != 0) return failed("cannot flush");
      unflushed_[size_t(slot)] = false;
    }
    return true;
  };
  if (pages.empty() && size == onDisk) {
    f->baseSize_ = size;
    return flushed();
  }
  unflushed_[size_t(slot)] = true;
  // Room first: a full disk stops the work here, before anything changed.
  if (size > onDisk) {
    int rc = allowed("file grow") ? growFile(f->fd(), onDisk, size) : errno;
    if (rc != 0) {
      errno = rc;
      return failed("cannot grow");
    }
  }
  // The sectors to write, in the file's order.
  struct Sector {
    int rank;
    uint64_t no;
    uint32_t from = 0, to = uint32_t(kSector);  // the part of it written
  };
  std::vector<Sector> sectors;
  std::vector<char> page(PagedFile::kPageSize);
  uint64_t filled = ~uint64_t(0);
  // A page as committed: the cached copy when there is one (clean pages
  // are the committed state: held writes are kept apart, and a commit of
  // another handle drops the copy when it is taken in), else the file's
  // bytes overlaid with the log's.
  const char *bytes = nullptr;
  auto fill = [&](uint64_t no) {
    if (no == filled) return true;
    filled = ~uint64_t(0);
    if (!(bytes = f->cachedPage(no))) {
      if (!f->fill(no, page.data())) return false;
      bytes = page.data();
    }
    filled = no;
    return true;
  };
  for (uint64_t no : pages) {
    auto it = logged.find(no);
    if (it == logged.end()) continue;
    // Only an order of the file's own (the index's) needs the bytes.
    if (f->order_ && !fill(no)) return failed("cannot read the log for");
    for (size_t k = 0; k < PagedFile::kSectors; ++k) {
      uint64_t sector = no * PagedFile::kSectors + k;
      if (!it->second[k] || sector * kSector >= size) continue;
      uint64_t at = sector * kSector;
      if (!f->order_ && at < f->headBytes_ && f->headBytes_ < at + kSector) {
        // The sector the head ends in: its rest goes in file order, the
        // head's part last.
        uint32_t cut = uint32_t(f->headBytes_ - at);
        sectors.push_back({1, sector, 0, cut});
        sectors.push_back({0, sector, cut, uint32_t(kSector)});
      } else {
        sectors.push_back({f->writeOrder(sector, f->order_ ? bytes + k * kSector : nullptr), sector});
      }
    }
  }
  std::stable_sort(sectors.begin(), sectors.end(), [](const Sector &a, const Sector &b) {
    return a.rank != b.rank ? a.rank < b.rank : a.no < b.no;
  });
  std::string run;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i;
    run.clear();
    // A run of whole sectors one after another goes in one write, so a row
    // within it is never half written.
    do {
      uint64_t no = sectors[j].no / PagedFile::kSectors;
      if (!fill(no)) return failed("cannot read the log for");
      run.append(bytes + sectors[j].no % PagedFile::kSectors * kSector + sectors[j].from,
                 sectors[j].to - sectors[j].from);
      ++j;
    } while (j < sectors.size() && sectors[j].rank == sectors[i].rank && sectors[j].no == sectors[j - 1].no + 1 &&
             sectors[j - 1].to == kSector && sectors[j].from == 0 && run.size() < kChunk);
    uint64_t off = sectors[i].no * kSector + sectors[i].from;
    size_t len = off < size ? size_t(std::min<uint64_t>(run.size(), size - off)) : 0;
    if (len && !hookedPwrite("file write", f->fd(), run.data(), len, off)) return failed("cannot write");
    i = j;
  }
  if (onDisk > size && !hookedCut("file cut", f->fd(), size)) return failed("cannot write");
  f->baseSize_ = size;
  unapplied_[size_t(slot)].clear();
  return flushed();
}

// A new generation: header rewritten, the file cut to it. The header is
// not flushed here: the next commit's flush takes it along, and until then
// the old generation, if it came back, holds only records the flushed files
// already hold (writing them in again changes nothing).
bool Log::resetLog(std::string &error) {
  mayHoldRecords_ = true;  // the blocks of the generation before stay
  char head[kHeader] = {};
  std::memcpy(head, kLogMagic, 8);
  io::PutLE64(head + 8, generation_ + 1);
  io::PutLE64(head + 16, kHeader);
  // The count of handles stays (the new header is written while this handle
  // holds the log exclusively, so none comes or goes meanwhile): zeroed, it
  // would tell a lone handle that it is not alone.
  if (shared_) io::PutLE64(head + 24, __atomic_load_n(const_cast<const uint64_t *>(shared_ + 3), __ATOMIC_SEQ_CST));
  // The file keeps its size: the next generation writes over the blocks of
  // the last one, whose records its generation number tells apart. A new
  // log gets its header page by this write, whose blocks the file system
  // must give (never a hole, which the mapping could not be backed by).
  if (!hookedPwrite("log reset", fd_, head, sizeof head, 0)) {
    error = errnoText("cannot write the log " + path_);
    return false;
  }
  allocated_ = std::max(allocated_, kHeader);
  ++generation_;
  forgetLog();
  unsynced_ = false;
  return true;
}

void Log::forgetAll() {
  for (auto &m : map_) m.clear();
  for (auto &u : unapplied_) u.clear();
  filesBehind_ = false;
  for (int s = 0; s < 3; ++s)
    if (PagedFile *f = files_[size_t(s)]) f->highWater_ = std::max(f->baseSize_, f->size_);
}

// No record taken in: the next one read or written is the first.
void Log::forgetLog() {
  forgetAll();
  pos_ = kHeader;
  seq_ = 0;
}

// The files as they are now, before any record is taken in: their sizes,
// and no page read before.
void Log::viewFiles() {
  for (int s = 0; s < 3; ++s)
    if (PagedFile *f = files_[size_t(s)]) {
      f->dropCache();
      f->takeSize();
      sizes_[size_t(s)] = f->baseSize_;
    }
}

// Another handle folded the log in: the files hold every commit.
void Log::startFromFiles() {
  forgetLog();
  viewFiles();
}

// After the lock was let go and taken again: start from the log as it is.
bool Log::relock() {
  io::LockFile(fd_, LOCK_SH);
  struct stat mine {}, there {};
  if (::fstat(fd_, &mine) != 0 || ::stat(path_.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
      mine.st_dev != there.st_dev) {
    // While this handle held no lock, the last other handle folded the log
    // in and removed it: go on from the files with the log there now.
    ::munmap(const_cast<uint64_t *>(shared_), kHeader);
    shared_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    forgetLog();  // attach views the files again, under the new lock
    resetSeen_ = true;
    std::string error;
    if (!attach(error)) {
      abandon();
      broken_ = true;
      return false;
    }
    return true;
  }
  char head[16];
  if (!io::PreadAll(fd_, head, sizeof head, 0) || std::memcmp(head, kLogMagic, 8) != 0) {
    broken_ = true;
    return false;
  }
  uint64_t gen = io::GetLE64(head + 8);
  if (gen != generation_) {
    resetSeen_ = true;
    generation_ = gen;
    startFromFiles();
  }
  return true;
}

void Log::behindFiles() {
  filesBehind_ = true;
  if (told_) *told_ = true;
}

bool Log::foldPending() const {
  if (pos_ >= kCheckpointBytes) return true;
  for (int s = 0; s < 3; ++s)
    if (files_[size_t(s)] && (!unapplied_[size_t(s)].empty() || sizes_[size_t(s)] != files_[size_t(s)]->baseSize_))
      return true;
  return false;
}

bool Log::foldDueNow() const {
  return writable_ && !broken_ && !spilled() && fd_ >= 0 && steadyNanos() - lastFold_ >= kFoldPause;
}

Log::Changes Log::foldIn() {
  Changes changes;
  if (!filesBehind_ || !foldDueNow()) return changes;
  for (PagedFile *f : files_)
    if (f && f->dirty()) return changes;
  lastFold_ = steadyNanos();
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    // Alone: the count of handles is put right (one that died leaves it high).
    __atomic_store_n(const_cast<uint64_t *>(shared_ + 3), uint64_t(1), __ATOMIC_SEQ_CST);
    FileLock write(files_[0]->fd(), LOCK_EX);
    std::string error;
    // Only records flushed to the log go into the files: after a power
    // loss the log must still hold whatever the files took. A failure
    // leaves the commits in the log; the next fold-in writes them.
    if (write.held() && scan(true, &changes, error) && sync(error) &&
        (pos_ >= kCheckpointBytes ? checkpoint(error) : apply(false, error)))
      filesBehind_ = foldPending();
  }
  // Shared again (a failed attempt may have let the shared lock go too).
  relock();
  if (resetSeen_) {
    resetSeen_ = false;
    changes.any = changes.reset = true;
  }
  return changes;
}

}  // namespace c4
