// The engine's C interface over c4::Table.
#include "c4dstand.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Table.h"
#include "c4extra.h"

#ifdef KESTREL_HAVE_PATHS
#include "Paths.h"
#endif

#define C4_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Whose turn it is to run engine code of a context: its caller's (a call of
// the interface takes it for its length while the context is in the timer's
// queue: see Entry), the fold-in timer's, or nobody's. Each side says it
// wants the turn, then looks whether the other
// has it (Dekker's way): a caller that finds the timer there steps back and
// waits for it; the timer never waits for a caller, it comes back a little
// later. The caller's side is a store and a load, no locked instruction:
// the timer's side makes every thread of the process pass a full memory
// barrier (membarrier) between its store and its load, which orders the
// caller's too. Where the system lacks that, both sides use a full fence.
bool gCallerFenceFree = [] {
  return ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}();

class Turn {
 public:
  void enter() {
    if (!tryEnter()) [[unlikely]]
      waitAndEnter();
  }
  void leave() { caller_.store(false, std::memory_order_release); }
  bool timerEnters() {
    timer_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool ordered = !gCallerFenceFree || ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
    if (ordered && !caller_.load(std::memory_order_acquire)) return true;
    timerLeaves();
    return false;
  }
  void timerLeaves() {
    timer_.store(false, std::memory_order_release);
    timer_.notify_all();
  }

 private:
  bool tryEnter() {
    caller_.store(true, std::memory_order_relaxed);
    if (gCallerFenceFree)
      std::atomic_signal_fence(std::memory_order_seq_cst);
    else
      std::atomic_thread_fence(std::memory_order_seq_cst);
    return !timer_.load(std::memory_order_acquire);
  }
  // The timer has the turn: step back until it leaves (out of the callers'
  // way, which is every call's).
  [[gnu::noinline, gnu::cold]] void waitAndEnter() {
    do {
      caller_.store(false, std::memory_order_release);
      timer_.wait(true, std::memory_order_acquire);
    } while (!tryEnter());
  }
  std::atomic<bool> caller_{false}, timer_{false};
};

}  // namespace

struct CODE4_ {
  int32_t errOff = 0, errOpen = 1, safety = 1, readOnly = 0;
  // The caches of all the context's tables share it.
  std::shared_ptr<c4::CacheBudget> budget = std::make_shared<c4::CacheBudget>();
  int32_t errorCode = 0;
  std::string errorText;
  std::set<DATA4_ *> tables;
  bool foldsPending = false;  // some table has commits not yet in its files
  bool heldBack = false;      // some table may hold changes back (Table::holdsBack)
  Turn turn;
  // Set (under the turn and the timer's mutex) while the context is in the
  // timer's queue; `timed` once it has been; `foldAt` (steady clock, ns;
  // under the timer's mutex) when the timer is to look at it next. Only the
  // context's own calls put it in the queue, and the timer clears `queued`
  // (release) after its last fold there: a call that finds it clear needs
  // no turn (see Entry).
  std::atomic<bool> queued{false};
  bool timed = false;
  int64_t foldAt = 0;
};

struct FIELD4_ {
  DATA4_ *data;
  size_t index;
  std::string buf;
};

struct TAG4_ {
  DATA4_ *data;
  int index;
};

struct DATA4_ {
  CODE4_ *ctx;
  std::unique_ptr<c4::Table> table;
  std::vector<std::unique_ptr<FIELD4_>> fields;
  std::vector<std::unique_ptr<TAG4_>> tags;
  std::string report;
  // A commit the fold-in timer made of what the table held back failed:
  // the table's next operation tells it (code and text).
  int32_t heldFailure = 0;
  std::string heldFailureText;
};

namespace {

// The fold-in timer has work on the context (see foldDue).
inline bool timerWanted(const CODE4_ *ctx) { return ctx->foldsPending || ctx->heldBack; }

void setError(CODE4_ *ctx, int code, const std::string &text) {
  if (!ctx) return;
  ctx->errorCode = code;
  ctx->errorText = text;
}

// Runs an operation, turning engine errors into the context's error code and
// the operation's result.
template <class F>
[[gnu::always_inline]] inline auto guarded(CODE4_ *ctx, decltype(std::declval<F>()()) onFailure, F &&body) -> decltype(body()) {
  try {
    return body();
  } catch (const c4::EngineError &e) {
    setError(ctx, e.code, e.text);
  } catch (const std::bad_alloc &) {
    setError(ctx, r4memory, "out of memory");
  } catch (const std::exception &e) {
    setError(ctx, r4badFile, e.what());
  }
  return onFailure;
}

// The result is the code that happened: the one code4errorCode then gives.
// The caller holds the context's turn.
template <class F>
[[gnu::always_inline]] inline int32_t runOnTable(TableHandle t, F &&body) {
  int32_t rc = guarded(t->ctx, int32_t(INT32_MIN), [&]() -> int32_t { return body(*t->table); });
  if (rc == INT32_MIN) return t->ctx ? t->ctx->errorCode : int32_t(r4badFile);
  return rc;
}

// The commits of the context's tables that are due to reach their files
// (see Log::foldIn) go there now: at each call that positions, writes, opens
// or closes, and from the fold-in timer below when the program makes no
// such call. A failure leaves the commits in the log, durable, for the next
// fold-in; the files stay behind until one succeeds. From the timer
// (`timer`), what the tables hold back is committed too once it is due
// (Table::commitHeldIfDue), and a failure of that commit is told by the
// table's next operation. Returns when the timer is to look again for what
// is held back (steady clock, ns; INT64_MAX: nothing is).
int64_t foldDue(CODE4_ *ctx, bool timer = false) {
  if (!ctx || !(ctx->foldsPending || (timer && ctx->heldBack))) return INT64_MAX;
  bool pending = false, held = false;
  int64_t next = INT64_MAX;
  for (DATA4_ *d : ctx->tables) {
    if (!d->table) continue;
    if (timer) {
      try {
        next = std::min(next, d->table->commitHeldIfDue(c4::steadyNanos()));
      } catch (const c4::EngineError &e) {
        d->heldFailure = e.code;
        d->heldFailureText = e.text;
      } catch (const std::bad_alloc &) {
        d->heldFailure = r4memory;
        d->heldFailureText = "out of memory";
      } catch (const std::exception &e) {
        d->heldFailure = r4badFile;
        d->heldFailureText = e.what();
      }
    }
    try {
      d->table->foldIfDue();
    } catch (...) {
    }
    pending = pending || d->table->filesBehind();
    held = held || d->table->holdsBack();
  }
  ctx->foldsPending = pending;
  if (timer) ctx->heldBack = held;
  return next;
}

// The failure of a commit the timer made for the table, told as the
// result of the table's next operation.
[[gnu::noinline, gnu::cold]] int32_t tellHeldFailure(TableHandle t) {
  int32_t code = t->heldFailure;
  setError(t->ctx, code, t->heldFailureText);
  t->heldFailure = 0;
  t->heldFailureText.clear();
  return code;
}

// The fold-in timer (see the commit protocol's note in FileStore.cpp): a
// queue of contexts whose files are behind their logs or whose tables hold
// changes back, and one thread that runs foldDue on each in its turn. Its
// mutex is taken inside a turn, never the other way round: the thread only
// tries turns.
struct FoldTimer {
  std::mutex m;
  std::condition_variable wake;  // a context queued, or the stop
  std::condition_variable idle;  // the thread left a context's turn
  std::vector<CODE4_ *> queue;
  bool running = false, busy = false, stop = false;
  pthread_t thread{};
};

constexpr int64_t kFoldLook = 250 * 1000 * 1000;  // ns: the fold-in pause (Log::foldIn)
constexpr int64_t kBusyLook = 20 * 1000 * 1000;   // ns: again after a caller held the turn

FoldTimer &foldTimer();
std::atomic<bool> gFoldTimerMade{false};

void beforeFork() {
  FoldTimer &tm = foldTimer();
  std::unique_lock g(tm.m);
  tm.idle.wait(g, [&] { return !tm.busy; });
  g.release();  // held across the fork
}

void afterForkInParent() { foldTimer().m.unlock(); }

void afterForkInChild() {
  FoldTimer &tm = foldTimer();
  for (CODE4_ *c : tm.queue) c->queued.store(false, std::memory_order_relaxed);
  tm.queue.clear();
  tm.running = tm.busy = tm.stop = false;
  // The parent's thread may have been waiting on them: fresh ones.
  new (&tm.wake) std::condition_variable;
  new (&tm.idle) std::condition_variable;
  tm.m.unlock();
}

// Never destroyed: a fork child's copy may be in use while the parent's
// thread is still running.
FoldTimer &foldTimer() {
  static FoldTimer *tm = [] {
    auto *t = new FoldTimer;
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    gFoldTimerMade = true;
    return t;
  }();
  return *tm;
}

void *foldTimerMain(void *) {
  FoldTimer &tm = foldTimer();
  std::unique_lock g(tm.m);
  while (!tm.stop) {
    int64_t next = INT64_MAX;
    for (size_t i = 0; i < tm.queue.size() && !tm.stop;) {
      CODE4_ *c = tm.queue[i];
      int64_t now = c4::steadyNanos();
      if (c->foldAt > now) {
        next = std::min(next, c->foldAt);
        ++i;
        continue;
      }
      if (!c->turn.timerEnters()) {
        next = std::min(next, now + kBusyLook);
        ++i;
        continue;
      }
      tm.busy = true;
      g.unlock();
      int64_t held = foldDue(c, true);
      g.lock();
      // Still queued: it leaves the queue here or in code4initUndoP, which
      // needs its turn and then this mutex.
      i = size_t(std::find(tm.queue.begin(), tm.queue.end(), c) - tm.queue.begin());
      if (timerWanted(c)) {
        c->foldAt = std::min(c4::steadyNanos() + kFoldLook, held);
        next = std::min(next, c->foldAt);
        ++i;
      } else {
        tm.queue.erase(tm.queue.begin() + long(i));
        c->queued.store(false, std::memory_order_release);
      }
      tm.busy = false;
      c->turn.timerLeaves();
      tm.idle.notify_all();
    }
    if (tm.stop) break;
    if (tm.queue.empty())
      tm.wake.wait(g);
    else
      tm.wake.wait_until(g, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
  }
  return nullptr;
}

// Queues a context whose files are behind its log or that holds changes
// back (from the end of one of its calls: once it is queued, the timer may
// take its turn). Without a thread (none could be started) the context's
// next call folds, as it always does.
void queueFolds(CODE4_ *ctx) noexcept {
  try {
    FoldTimer &tm = foldTimer();
    std::lock_guard g(tm.m);
    if (!tm.running && !tm.stop) {
      // The thread takes no signals: they go to the program's own threads.
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);
      tm.running = pthread_create(&tm.thread, nullptr, foldTimerMain, nullptr) == 0;
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    if (!tm.running) return;
    tm.queue.push_back(ctx);
    ctx->queued.store(true, std::memory_order_relaxed);
    ctx->timed = true;
    ctx->foldAt = 0;
    tm.wake.notify_one();
  } catch (...) {
  }
}

// Takes a context out of the timer's queue before it goes (the caller holds
// its turn); once this returns the thread no longer touches it.
void unqueueFolds(CODE4_ *ctx) {
  if (!ctx->timed) return;
  FoldTimer &tm = foldTimer();
  std::lock_guard g(tm.m);
  if (ctx->queued.load(std::memory_order_relaxed)) tm.queue.erase(std::find(tm.queue.begin(), tm.queue.end(), ctx));
  ctx->queued.store(false, std::memory_order_relaxed);
}

struct StopFoldTimer {
  ~StopFoldTimer() {
    if (!gFoldTimerMade) return;
    FoldTimer &tm = foldTimer();
    std::unique_lock g(tm.m);
    if (!tm.running) return;
    tm.stop = true;
    tm.wake.notify_all();
    pthread_t thread = tm.thread;
    g.unlock();
    if (!pthread_equal(thread, pthread_self())) pthread_join(thread, nullptr);
  }
} gStopFoldTimer;

// A call's turn on its context: taken for the call's length while the
// context is in the timer's queue; on the way out a context left with
// commits not yet in its files, or with changes held back, is queued for
// the timer. Out of the queue the timer never touches the context, and only
// this call could put it there, which it does last: such a call takes no
// turn (a pass over rows is one call a row, and the turn's store-load-store
// is a tenth of one).
class Entry {
 public:
  explicit Entry(CODE4_ *ctx) : ctx_(ctx) {
    if (ctx_ && ctx_->queued.load(std::memory_order_acquire)) {
      ctx_->turn.enter();
      entered_ = true;
    }
  }
  ~Entry() {
    if (!ctx_) return;
    bool queued = ctx_->queued.load(std::memory_order_relaxed);
    if (timerWanted(ctx_) && !queued)
      queueFolds(ctx_);
    else if (!timerWanted(ctx_) && queued)
      unqueueFolds(ctx_);  // the call's own fold-in left the timer nothing to do
    if (entered_) ctx_->turn.leave();
  }
  Entry(const Entry &) = delete;
  Entry &operator=(const Entry &) = delete;

 private:
  CODE4_ *ctx_;
  bool entered_ = false;
};

// Runs one call's `body` as Entry does, with the usual case, a context out
// of the timer's queue (which takes no turn), in line: the steps of a pass
// and the reads of its fields take a few nanoseconds each. The bodies are
// lambdas marked always_inline, so the usual case has no call of its own.
template <class F>
[[gnu::noinline, gnu::cold]] auto inQueuedTurn(CODE4_ *ctx, F body) -> decltype(body()) {
  Entry entry(ctx);
  return body();
}
template <class F>
[[gnu::always_inline]] inline auto inTurn(CODE4_ *ctx, F &&body) -> decltype(body()) {
  if (!ctx || ctx->queued.load(std::memory_order_acquire)) [[unlikely]]
    return inQueuedTurn(ctx, body);
  auto result = body();
  if (timerWanted(ctx)) [[unlikely]]
    queueFolds(ctx);  // (out of the queue: see Entry)
  return result;
}

// An operation on a table, in its context's turn; after foldDue when
// `Folding`.
template <bool Folding = false, class F>
int32_t onTable(TableHandle t, F &&body) {
  if (!t || !t->table) return r4param;
  // The body is held by value (its captures are a few words): taken by
  // reference it would have to live in memory for the queued case, and the
  // usual case would read its arguments back from there.
  return inTurn(t->ctx, [t, body]() __attribute__((always_inline)) {
    if constexpr (Folding) foldDue(t->ctx);
    if (t->heldFailure != 0) [[unlikely]]
      return tellHeldFailure(t);
    return runOnTable(t, body);
  });
}
template <class F>
int32_t onTableFolding(TableHandle t, F &&body) {
  return onTable<true>(t, std::forward<F>(body));
}

// d4close in the context's turn.
int32_t closeTable(TableHandle t) {
  int32_t rc = r4param;
  if (t->table) {
    foldDue(t->ctx);
    rc = runOnTable(t, [](c4::Table &tb) { return tb.commit(); });
    if (t->heldFailure != 0 && rc == 0) rc = tellHeldFailure(t);
  }
  if (t->ctx) t->ctx->tables.erase(t);
  delete t;
  return rc;
}

bool endsWithDbf(const std::string &s) {
  if (s.size() < 4) return false;
  std::string e = s.substr(s.size() - 4);
  for (char &c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e == ".dbf";
}

// The native path of a table name: the folder and base name as the caller
// wrote it, ".dbf" added unless given, each component matched without
// regard to case.
std::string tablePath(const char *name) {
  std::string n = name ? name : "";
  if (n.empty()) throw c4::EngineError{r4param, "no table name"};
  if (!endsWithDbf(n)) n += ".dbf";
#ifdef KESTREL_HAVE_PATHS
  std::string error;
  auto native = kestrel::TryNativePath(n, &error);
  if (!native) throw c4::EngineError{r4noOpen, error};
  return *native;
#else
  std::replace(n.begin(), n.end(), '\\', '/');
  return n;
#endif
}

DATA4_ *wrap(CODE4_ *ctx, std::unique_ptr<c4::Table> table) {
  auto d = std::make_unique<DATA4_>();
  d->ctx = ctx;
  d->table = std::move(table);
  for (size_t i = 0; i < d->table->fields().size(); ++i)
    d->fields.push_back(std::unique_ptr<FIELD4_>(new FIELD4_{d.get(), i, {}}));
  for (size_t i = 0; i < d->table->tagCount(); ++i) d->tags.push_back(std::unique_ptr<TAG4_>(new TAG4_{d.get(), int(i)}));
  d->table->tellFilesBehind(&ctx->foldsPending, &ctx->heldBack);
  ctx->tables.insert(d.get());
  return d.release();
}

bool fieldOk(FieldHandle f) { return f && f->data && f->data->table; }

int32_t clampLong(double x) {
  if (!std::isfinite(x)) return 0;
  if (x >= double(INT32_MAX)) return INT32_MAX;
  if (x <= double(INT32_MIN)) return INT32_MIN;
  return int32_t(x);
}

}  // namespace

// ---------------------------------------------------------------------------
// Context

C4_EXPORT EngineContext code4initP(void) { return new (std::nothrow) CODE4_(); }

C4_EXPORT int32_t code4initUndoP(EngineContext ctx) {
  if (!ctx) return r4param;
  int32_t rc = 0;
  ctx->turn.enter();
  for (DATA4_ *d : std::vector<DATA4_ *>(ctx->tables.begin(), ctx->tables.end())) {
    int32_t r = closeTable(d);
    if (r != 0) rc = r;
  }
  unqueueFolds(ctx);
  ctx->turn.leave();
  delete ctx;
  return rc;
}

namespace {

// Sets one of the context's flags; the flag as it was before.
int32_t setFlag(EngineContext ctx, int32_t CODE4_::*which, int32_t flag) {
  if (!ctx) return r4param;
  Entry entry(ctx);
  return std::exchange(ctx->*which, flag);
}

}  // namespace

C4_EXPORT int32_t code4errOff(EngineContext ctx, int32_t flag) { return setFlag(ctx, &CODE4_::errOff, flag); }
C4_EXPORT int32_t code4errOpen(EngineContext ctx, int32_t flag) { return setFlag(ctx, &CODE4_::errOpen, flag); }
C4_EXPORT int32_t code4safety(EngineContext ctx, int32_t flag) { return setFlag(ctx, &CODE4_::safety, flag); }
C4_EXPORT int32_t code4readOnly(EngineContext ctx, int32_t flag) { return setFlag(ctx, &CODE4_::readOnly, flag); }

C4_EXPORT int32_t code4connect(EngineContext ctx, const char *, const char *, const char *, const char *,
                               const char *) {
  Entry entry(ctx);
  setError(ctx, r4remote, "this engine has no server support");
  return r4remote;
}

C4_EXPORT int32_t code4errorCode(EngineContext ctx, int32_t newCode) {
  if (!ctx) return r4param;
  Entry entry(ctx);
  int32_t old = ctx->errorCode;
  ctx->errorCode = newCode;
  if (newCode == 0) ctx->errorText.clear();
  return old;
}

C4_EXPORT const char *code4errorText(EngineContext ctx) {
  if (!ctx) return "";
  Entry entry(ctx);
  return ctx->errorText.c_str();
}

C4_EXPORT int32_t code4cacheBudget(EngineContext ctx, int32_t kilobytes) {
  if (!ctx) return r4param;
  Entry entry(ctx);
  auto old = int32_t(std::min<size_t>(ctx->budget->limit() / 1024, INT32_MAX));
  if (kilobytes > 0) ctx->budget->setLimit(size_t(kilobytes) * 1024);
  return old;
}

C4_EXPORT uint64_t code4cacheHeld(EngineContext ctx, int32_t peak) {
  if (!ctx) return 0;
  Entry entry(ctx);
  uint64_t held = peak ? ctx->budget->peak() : ctx->budget->held();
  if (peak) ctx->budget->resetPeak();
  return held;
}

// ---------------------------------------------------------------------------
// Tables

C4_EXPORT TableHandle d4open(EngineContext ctx, const char *name) {
  if (!ctx) return nullptr;
  Entry entry(ctx);
  foldDue(ctx);
  setError(ctx, 0, std::string());  // the code tells of this open or create
  return guarded(ctx, static_cast<TableHandle>(nullptr), [&]() -> TableHandle {
    std::string path = tablePath(name);
    try {
      return wrap(ctx, c4::Table::open(path, ctx->budget, ctx->readOnly != 0));
    } catch (const c4::EngineError &) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) throw;
    }
    // A missing table is reported only when the context asks for it.
    if (ctx->errOpen) setError(ctx, r4noOpen, path + " does not exist");
    return nullptr;
  });
}

C4_EXPORT TableHandle d4create(EngineContext ctx, const char *name, const FieldInfo *fields, const TagInfo *tags) {
  if (!ctx) return nullptr;
  Entry entry(ctx);
  foldDue(ctx);
  setError(ctx, 0, std::string());  // the code tells of this open or create
  return guarded(ctx, static_cast<TableHandle>(nullptr), [&]() -> TableHandle {
    if (!fields) throw c4::EngineError{r4noCreate, "no fields"};
    std::vector<c4::NewField> fs;
    for (const FieldInfo *f = fields; f->Name; ++f)
      fs.push_back({f->Name, char(f->FieldType), f->Len, f->Dec});
    std::vector<c4::NewTag> ts;
    for (const TagInfo *t = tags; t && t->Name; ++t)
      ts.push_back({t->Name, t->Expression ? t->Expression : "", t->Filter ? t->Filter : "", t->Unique != 0,
                    t->Descending != 0});
    std::string path = tablePath(name);
    if (ctx->readOnly) throw c4::EngineError{r4noCreate, path + " was not made: tables are opened for reading only"};
    return wrap(ctx, c4::Table::create(path, fs, ts, ctx->safety == 0, ctx->budget));
  });
}

C4_EXPORT int32_t d4close(TableHandle t) {
  if (!t) return r4param;
  Entry entry(t->ctx);
  return closeTable(t);
}

C4_EXPORT FieldHandle d4field(TableHandle t, const char *name) {
  if (!t || !t->table || !name) return nullptr;
  Entry entry(t->ctx);
  int i = t->table->findField(name);
  return i < 0 ? nullptr : t->fields[size_t(i)].get();
}

C4_EXPORT TagHandle d4tag(TableHandle t, const char *name) {
  if (!t || !t->table || !name) return nullptr;
  Entry entry(t->ctx);
  int i = t->table->findTag(name);
  return i < 0 ? nullptr : t->tags[size_t(i)].get();
}

C4_EXPORT void d4tagSelect(TableHandle t, TagHandle tag) {
  if (!t || !t->table) return;
  Entry entry(t->ctx);
  t->table->select(tag && tag->data == t ? tag->index : -1);
}

C4_EXPORT int32_t d4top(TableHandle t) {
  return onTableFolding(t, [](c4::Table &tb) { return tb.top(); });
}
C4_EXPORT int32_t d4bottom(TableHandle t) {
  return onTableFolding(t, [](c4::Table &tb) { return tb.bottom(); });
}
C4_EXPORT int32_t d4skip(TableHandle t, int32_t n) {
  return onTable(t, [n](c4::Table &tb) { return tb.skip(n); });
}
C4_EXPORT int32_t d4seek(TableHandle t, const char *key) {
  return onTableFolding(t, [key](c4::Table &tb) { return tb.seekKey(key ? key : ""); });
}
C4_EXPORT int32_t d4seekDouble(TableHandle t, double key) {
  return onTableFolding(t, [key](c4::Table &tb) { return tb.seekNumber(key); });
}
C4_EXPORT int32_t d4appendBlank(TableHandle t) {
  return onTableFolding(t, [](c4::Table &tb) { return tb.appendBlank(); });
}
C4_EXPORT int32_t d4delete(TableHandle t) {
  return onTable(t, [](c4::Table &tb) { return tb.markDeleted(); });
}
C4_EXPORT int32_t d4unlock(TableHandle t) {
  return onTableFolding(t, [](c4::Table &tb) { return tb.commit(); });
}
C4_EXPORT int32_t d4pack(TableHandle t) {
  return onTableFolding(t, [](c4::Table &tb) { return tb.pack(); });
}
C4_EXPORT int32_t d4memoCompress(TableHandle t) {
  return onTableFolding(t, [](c4::Table &tb) { return tb.memoCompress(); });
}
C4_EXPORT int32_t d4zap(TableHandle t, int32_t first, int32_t last) {
  return onTableFolding(t, [=](c4::Table &tb) {
    if (last < first || last < 1) return int32_t(0);
    return int32_t(tb.zap(uint32_t(std::max(first, 1)), uint32_t(last)));
  });
}
C4_EXPORT int32_t d4recCountDo(TableHandle t) {
  if (!t || !t->table) return -1;
  Entry entry(t->ctx);
  return int32_t(std::min<uint32_t>(t->table->recCount(), INT32_MAX));
}

// ---------------------------------------------------------------------------
// Fields

C4_EXPORT int32_t f4assign(FieldHandle f, const char *text) {
  if (!fieldOk(f)) return r4param;
  return onTable(f->data, [&](c4::Table &tb) { return tb.assignText(f->index, text ? text : ""); });
}

C4_EXPORT int32_t f4assignLong(FieldHandle f, int32_t n) {
  if (!fieldOk(f)) return r4param;
  return onTable(f->data, [&](c4::Table &tb) { return tb.assignNumber(f->index, double(n), true); });
}

C4_EXPORT int32_t f4assignInt(FieldHandle f, int32_t n) { return f4assignLong(f, n); }

C4_EXPORT int32_t f4assignDouble(FieldHandle f, double x) {
  if (!fieldOk(f)) return r4param;
  return onTable(f->data, [&](c4::Table &tb) { return tb.assignNumber(f->index, x, false); });
}

C4_EXPORT int32_t f4memoAssign(FieldHandle f, const char *text) {
  if (!fieldOk(f)) return r4param;
  return onTable(f->data, [&](c4::Table &tb) { return tb.assignMemo(f->index, text ? text : ""); });
}

C4_EXPORT int32_t f4memoAssignN(FieldHandle f, const char *bytes, uint32_t len) {
  if (!fieldOk(f)) return r4param;
  if (!bytes) len = 0;
  return onTable(f->data,
                 [&](c4::Table &tb) { return tb.assignMemo(f->index, std::string_view(bytes ? bytes : "", len)); });
}

C4_EXPORT const char *f4str(FieldHandle f) {
  if (!fieldOk(f)) return "";
  return inTurn(f->data->ctx, [f]() __attribute__((always_inline)) {
    f->buf.assign(f->data->table->raw(f->index));
    return f->buf.c_str();
  });
}

namespace {
void readMemo(FieldHandle f) {
  c4::Table &tb = *f->data->table;
  if (tb.fields()[f->index].type != 'M') {
    f->buf.assign(tb.raw(f->index));
    return;
  }
  if (!tb.memo(f->index, f->buf)) {
    f->buf.clear();
    setError(f->data->ctx, r4memo,
             tb.path() + ": damaged memo " + tb.fields()[f->index].name + " in record " + std::to_string(tb.recNo()));
  }
}
}  // namespace

C4_EXPORT const char *f4memoStr(FieldHandle f) {
  if (!fieldOk(f)) return "";
  Entry entry(f->data->ctx);
  readMemo(f);
  return f->buf.c_str();
}

C4_EXPORT uint32_t f4memoLen(FieldHandle f) {
  if (!fieldOk(f)) return 0;
  Entry entry(f->data->ctx);
  readMemo(f);
  return uint32_t(f->buf.size());
}

C4_EXPORT int32_t f4long(FieldHandle f) {
  if (!fieldOk(f)) return 0;
  return inTurn(f->data->ctx,
                [f]() __attribute__((always_inline)) { return clampLong(f->data->table->number(f->index)); });
}

C4_EXPORT int32_t f4int(FieldHandle f) { return f4long(f); }

// ---------------------------------------------------------------------------
// Dates

C4_EXPORT void date4today(char *buffer8) {
  if (!buffer8) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1, tm.tm_mday);
  std::memcpy(buffer8, buf, 8);
}

// Picture letters: C century, Y year (YY two digits, YYYY four), M month
// (MM digits, MMM and longer the month's name), D day; anything else is
// copied. A blank or unreadable date gives blanks. Writes the picture's
// length plus a NUL.
C4_EXPORT void date4format(const char *date, char *buffer, const char *picture) {
  if (!buffer) return;
  std::string pic = picture ? picture : "";
  std::string d = date ? std::string(date, strnlen(date, 8)) : std::string();
  bool valid = d.size() == 8 && c4::julianDay(d) != 0;
  std::string out;
  if (!valid) {
    out.assign(pic.size(), ' ');
  } else {
    static const char *months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    for (size_t i = 0; i < pic.size();) {
      char c = pic[i];
      size_t n = 1;
      while (i + n < pic.size() && pic[i + n] == c) ++n;
      std::string part;
      switch (c) {
        case 'C': part = d.substr(0, 2); break;
        case 'Y': part = n >= 4 ? d.substr(0, 4) : d.substr(2, 2); break;
        case 'M':
          if (n >= 3) {
            part = months[std::stoi(d.substr(4, 2)) - 1];
            part.resize(n, ' ');
          } else {
            part = d.substr(4, 2);
          }
          break;
        case 'D': part = d.substr(6, 2); break;
        default: part.assign(n, c);
      }
      if (part.size() > n) part = part.substr(part.size() - n);
      while (part.size() < n) part.insert(part.begin(), part.empty() ? ' ' : '0');
      out += part;
      i += n;
    }
  }
  std::memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = '\0';
}

// ---------------------------------------------------------------------------
// Extras for tests and tools

C4_EXPORT int32_t d4recNo(TableHandle t) {
  if (!t || !t->table) return 0;
  Entry entry(t->ctx);
  return int32_t(t->table->recNo());
}

C4_EXPORT int32_t d4go(TableHandle t, int32_t recno) {
  return onTableFolding(t, [recno](c4::Table &tb) { return tb.go(recno < 1 ? 0u : uint32_t(recno)); });
}

C4_EXPORT int32_t d4deleted(TableHandle t) {
  if (!t || !t->table) return 0;
  Entry entry(t->ctx);
  return t->table->deleted() ? 1 : 0;
}

C4_EXPORT const char *d4check(TableHandle t) {
  if (!t || !t->table) return "no table";
  Entry entry(t->ctx);
  bool ok = guarded(t->ctx, false, [&] { return t->table->check(t->report); });
  if (ok) return nullptr;
  if (t->report.empty()) t->report = t->ctx ? t->ctx->errorText : "check failed";
  return t->report.c_str();
}

C4_EXPORT uint64_t d4pageReads(TableHandle t) {
  if (!t || !t->table) return 0;
  Entry entry(t->ctx);
  return t->table->pageReads();
}

C4_EXPORT void d4resetPageReads(TableHandle t) {
  if (!t || !t->table) return;
  Entry entry(t->ctx);
  t->table->resetPageReads();
}

C4_EXPORT void code4testIoHook(int (*hook)(const char *what)) { c4::gIoHook = hook; }

C4_EXPORT int32_t d4reindex(TableHandle t) {
  return onTable(t, [](c4::Table &tb) { return tb.reindex(); });
}
