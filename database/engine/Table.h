// One open table of the engine: the data file (.dbf), its memo file (.fpt)
// and its structural compound index (.cdx), with the current row.
//
// Field assignments change the row buffer only; the changed row (record,
// memos, index entries) is committed through the log when the row is left
// (a move, an append), flushed to disk at commit() (unlock) and close. Each
// operation first takes in what other handles committed, so it works on one
// committed state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Cdx.h"
#include "FileStore.h"
#include "KeyExpr.h"
#include "c4dstand.h"  // the result codes

namespace c4 {

struct FieldDef {
  std::string name;  // upper case as stored
  char type = 'C';
  uint16_t len = 0;
  uint8_t dec = 0;
  uint32_t offset = 0;  // within the record (after the deleted mark)
};

struct NewField {
  std::string name;
  char type;
  uint16_t len, dec;
};

struct NewTag {
  std::string name, expression, filter;
  bool unique = false, descending = false;
};

// Thrown inside the engine for an error with its code; the C layer turns it
// into the context's error code.
struct EngineError {
  int code;
  std::string text;
};

struct PackedRows;

class Table final : private CacheBudget::Owner {
 public:
  // Opens the table at the native path `dataPath`; throws EngineError. Its
  // caches count against `budget`, shared with other tables (nil: its own).
  // `readOnly`: for reading only, writing no file (nor making a log).
  static std::unique_ptr<Table> open(const std::string &dataPath, std::shared_ptr<CacheBudget> budget = nullptr,
                                     bool readOnly = false);
  // Creates it (replacing files where `replace`); throws EngineError.
  static std::unique_ptr<Table> create(const std::string &dataPath, const std::vector<NewField> &fields,
                                       const std::vector<NewTag> &tags, bool replace,
                                       std::shared_ptr<CacheBudget> budget = nullptr);
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  const std::string &path() const { return dataPath_; }
  const std::vector<FieldDef> &fields() const { return fields_; }
  int findField(std::string_view name) const;  // -1 when absent
  size_t tagCount() const { return tags_.size(); }
  const std::string &tagName(size_t i) const { return tags_[i].def.name; }
  int findTag(std::string_view name) const;

  // Order: -1 record order, else a tag.
  void select(int tag);
  int selected() const { return tag_; }

  int top();
  int bottom();
  int skip(int32_t n);
  int seekKey(std::string_view text);
  int seekNumber(double x);
  int go(uint32_t recno);
  int appendBlank();
  int markDeleted();
  int commit();
  int pack();
  int memoCompress();
  int zap(uint32_t first, uint32_t last);
  uint32_t recCount() const { return recCount_; }
  uint32_t recNo() const { return state_ == State::Row ? recno_ : 0; }
  bool deleted() const { return state_ == State::Row && (ensureRow(), row_[0] == '*'); }
  bool onRow() const { return state_ == State::Row; }

  // Fields of the current row (blank when there is none).
  std::string_view raw(size_t field) const;
  void assignRaw(size_t field, std::string_view bytes);  // padded or cut
  int assignText(size_t field, std::string_view text);
  int assignNumber(size_t field, double x, bool integral);
  double number(size_t field) const;
  // The memo's bytes; false (and empty) when the memo block is damaged.
  bool memo(size_t field, std::string &out);
  int assignMemo(size_t field, std::string_view bytes);

  // Every memo pointer names a memo in the memo file; every tag sound and
  // holding exactly its rows.
  bool check(std::string &report);
  uint64_t pageReads() const;
  void resetPageReads();
  // Writes commits due to reach the files there, unless the handle holds
  // changes (the engine's calls on other tables ask for it).
  void foldIfDue();
  // Commits taken in are not all in the files yet; `*flag` is set whenever
  // that becomes so, and `*held` whenever the handle starts holding changes
  // back.
  bool filesBehind() const { return log_ && log_->filesBehind(); }
  void tellFilesBehind(bool *flag, bool *held) {
    heldFlag_ = held;
    if (log_) log_->tellFilesBehind(flag);
  }
  // Changes left behind by the program's calls are held back uncommitted:
  // the rows a pass left (holdLeftRow) or a run of appends (appendBlank).
  bool holdsBack() const { return heldPassSince_ != 0 || pagesHeld(); }
  // For the engine's timer, while the program makes no call: commits what
  // is held back once its time is up, as the program's next call would,
  // keeping the current row's own changes for when it is left. A pass's
  // rows are due a quarter of a second after it began to hold them; a run
  // of appends once the program appended none for an eighth of a second. Returns when to
  // look again (steady clock, ns; INT64_MAX: nothing held). Throws
  // EngineError as any commit, which then leaves nothing of itself.
  int64_t commitHeldIfDue(int64_t now);
  int reindex();

 private:
  enum class State { None, Row, Eof, Bof };
  struct Key {
    std::shared_ptr<KeyExpr> expr;
    bool numeric = false, date = false, notDeleted = false;
    // A tag whose expression or filter this engine does not evaluate: read
    // in its stored order, never changed (`why` says what is unknown).
    bool unknown = false;
    bool filterKnown = true;  // false: the filter is what is unknown
    std::string why;
    size_t index = 0;  // tag number in the CdxIndex
    CdxTagDef def;
  };

  Table() = default;
  void readHeader();
  // As open(); without `withLog` the files alone, no log made or read.
  static std::unique_ptr<Table> openFiles(const std::string &dataPath, std::shared_ptr<CacheBudget> budget,
                                          bool withLog, bool readOnly);
  // `found`: the companion file's path ("" when there is none).
  void openMemo(bool create, const std::string &found);
  void openIndexFile(const std::string &found);
  void openIndex();
  void readCounts();
  void settle();
  bool holdLeftRow();
  void commitHeldAside();
  void absorb(const Log::Changes &changes);
  bool pagesHeld() const;
  void discardHeld(bool locked = false);  // `locked`: the caller holds the write lock
  std::string lostAhead() const;
  void watchHeld();
  void spillHeld();
  template <class F>
  int commitWork(bool durable, F &&work);
  void parseTag(Key &key, const CdxTagDef &def, bool strict);
  void refuseUnknownTags() const;
  bool findInTag(size_t tag, uint32_t recno, CdxPosition &p);

  bool readRecord(uint32_t recno, std::string &out);
  uint32_t readRows(uint32_t first, std::string &out);
  void load(uint32_t recno);
  void blankRow();
  int flush();
  void writeHeader();
  std::string keyOf(const Key &key, std::string_view rec) const;
  // As keyOf, made in `buf` (or, for a key that is a field's bytes as they
  // stand, read from `rec` in place) for work over many rows.
  std::string_view keyIn(const Key &key, std::string_view rec, std::string &buf) const;
  bool inTag(const Key &key, std::string_view rec) const { return !key.notDeleted || rec[0] != '*'; }
  int positionFromTag(bool found, CdxPosition &pos);
  int step(int32_t n);
  int stepTag(int32_t n);
  int stepForward();
  int seekRaw(const std::string &key);
  void indexFailed();
  template <class F>
  bool nav(F &&step);
  bool readMemoAt(uint32_t block, std::string &out, bool &ok);
  bool checkMemos(std::string &report);
  bool checkUnknownTag(const Key &k, std::string &report);
  uint32_t memoBlockOf(std::string_view rec, size_t field) const;
  void setMemoBlock(std::string &rec, size_t field, uint32_t block) const;
  uint32_t writeMemo(std::string_view bytes, uint32_t oldBlock);
  uint64_t memoBlocks(uint64_t bytes) const { return (8 + bytes + memoBlockSize_ - 1) / memoBlockSize_; }
  uint32_t takeFreeMemo(uint32_t blocks);
  void freeMemo(uint32_t block, uint32_t blocks);
  void memosCommitted();
  void forgetFreeMemos();
  void orderDataWrites();
  void rebuildAll(const PackedRows *packed = nullptr);
  bool carryOver(CdxIndex &old, size_t tag, const PackedRows &packed);
  void applyPending();
  void flushForTag();

  std::string dataPath_, memoPath_, indexPath_;
  std::shared_ptr<CacheBudget> budget_;  // before the caches that count against it
  std::unique_ptr<PagedFile> dbf_, fpt_, cdxFile_;
  std::unique_ptr<CdxIndex> cdx_;
  std::unique_ptr<Log> log_;  // after the files: it folds into them when it goes
  std::vector<FieldDef> fields_;
  std::vector<Key> tags_;
  uint8_t version_ = 0x03;
  uint8_t flags_ = 0;
  uint32_t headerLen_ = 0, recLen_ = 0, recCount_ = 0, diskRecCount_ = 0;
  uint32_t memoBlockSize_ = 64, memoNext_ = 8, memoNextWritten_ = 8;
  bool headerDirty_ = false;
  bool readOnly_ = false;  // opened for reading only: its files are never opened for writing
  bool writeLocked_ = false;  // inside commitWork, which holds the write lock
  // Rows appended since pendingFrom_ (0: none) have their index entries
  // still to make: a bulk append then builds the tags in one go.
  uint32_t pendingFrom_ = 0;
  // When the changes of the rows a pass left began to be held uncommitted
  // (steady clock, ns; 0: none are).
  int64_t heldPassSince_ = 0;
  // The record count at the timer's look at a run of appends, and when
  // (steady clock, ns) it was first seen so.
  uint32_t runSeen_ = 0;
  int64_t runSeenAt_ = 0;
  bool *heldFlag_ = nullptr;  // see tellFilesBehind

  int tag_ = -1;
  State state_ = State::None;
  uint32_t recno_ = 0;
  // The current row's bytes are read when first needed (a field read or
  // write), so moves and passes that only count rows copy nothing.
  mutable std::string row_, orig_;
  mutable bool rowLoaded_ = true;
  mutable bool rowUnread_ = false;  // reading it failed: it holds blanks
  void ensureRow() const;
  // Rows read ahead for a pass in tag order over a table larger than the
  // cache: the records of the entries that follow, read in record order.
  struct Ahead {
    std::vector<uint32_t> recnos;                   // in tag order
    std::string rows;                               // their records, in that order
    std::vector<std::pair<uint32_t, uint32_t>> at;  // (record, place), ascending
    size_t next = 0;                                // the place a pass reads next
    size_t served = 0;
    CacheBudget::Item item;                         // it counts against the budget
  };
  Ahead ahead_;
  size_t aheadSize_ = 0;      // records per batch
  uint32_t aheadStreak_ = 0;  // rows read one after another right after a step forward in a tag
  bool stepped_ = false;      // the current row was reached by a step forward in a tag
  bool rowAhead(uint32_t recno, std::string &out);
  void readAhead();
  void dropAhead();
  void evict(uint64_t) override { ahead_ = Ahead(); }
  bool rowChanged_ = false, rowNew_ = false;
  std::vector<std::pair<size_t, std::string>> pendingMemo_;
  // Memo blocks that changed memos let go, never written again while a row
  // in the files may name them: those of the changes not yet committed
  // (`commit` 0 for blocks no row in the files ever named); those of
  // commits the files may not hold yet (with this handle's count of
  // commits as of the one that let them go); and those free to take again
  // (first block -> blocks, and by size). `memoTaken_`: the blocks this
  // handle's commits took, by the count of the commit that took them, while
  // no fold-in may have written that commit into the files.
  struct MemoRun {
    uint32_t block, blocks;
    uint64_t commit;
  };
  static constexpr size_t kMemoTakenKept = 4096, kMemoWaitingKept = 65536;
  std::vector<MemoRun> memoLetGo_, memoWaiting_;
  std::map<uint32_t, uint64_t> memoTaken_;
  uint64_t memoTakenPruned_ = 0;
  std::map<uint32_t, uint32_t> memoFree_;
  std::set<std::pair<uint32_t, uint32_t>> memoFreeBySize_;
  CdxPosition pos_;
  // A seek's position until it is found, and its key: kept for their buffers.
  CdxPosition seekPos_;
  std::string seekKey_;
  bool posValid_ = false;
};

// Julian day number of a CCYYMMDD text; 0 for a blank or invalid date.
int64_t julianDay(std::string_view date);
std::string dateOfJulian(int64_t jd);
// The 8 sortable bytes of a numeric key.
std::string numericKey(double x);
// Field name: letters, digits and "_", starting with a letter, at most 10.
bool validFieldName(std::string_view name);
bool sameName(std::string_view a, std::string_view b);

}  // namespace c4
