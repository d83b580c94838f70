// The engine's C interface over c4::Table.
#include "c4dstand.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Table.h"
#include "c4extra.h"

#ifdef KESTREL_HAVE_PATHS
#include "Paths.h"
#endif

#define C4_EXPORT extern "C" __attribute__((visibility("default")))

struct CODE4_ {
  int32_t errOff = 0, errOpen = 1, safety = 1;
  // The caches of all the context's tables share it.
  std::shared_ptr<c4::CacheBudget> budget = std::make_shared<c4::CacheBudget>();
  int32_t errorCode = 0;
  std::string errorText;
  std::set<DATA4_ *> tables;
  bool foldsPending = false;  // some table has commits not yet in its files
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
};

namespace {

void setError(CODE4_ *ctx, int code, const std::string &text) {
  if (!ctx) return;
  ctx->errorCode = code;
  ctx->errorText = text;
}

// Runs an operation, turning engine errors into the context's error code and
// the operation's result.
template <class F>
auto guarded(CODE4_ *ctx, decltype(std::declval<F>()()) onFailure, F &&body) -> decltype(body()) {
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
template <class F>
int32_t onTable(TableHandle t, F &&body) {
  if (!t || !t->table) return r4param;
  int32_t rc = guarded(t->ctx, int32_t(INT32_MIN), [&]() -> int32_t { return body(*t->table); });
  if (rc == INT32_MIN) return t->ctx ? t->ctx->errorCode : int32_t(r4badFile);
  return rc;
}

// The commits of the context's tables that are due to reach their files
// (see Log::foldIn) go there now: the engine has no thread of its own, so
// this happens at each call that positions, writes, opens or closes. A
// failure is met again, and told, by that table's own next operation.
void foldDue(CODE4_ *ctx) {
  if (!ctx || !ctx->foldsPending) return;
  bool pending = false;
  for (DATA4_ *d : ctx->tables) {
    if (!d->table) continue;
    try {
      d->table->foldIfDue();
    } catch (...) {
    }
    pending = pending || d->table->filesBehind();
  }
  ctx->foldsPending = pending;
}

// onTable after foldDue.
template <class F>
int32_t onTableFolding(TableHandle t, F &&body) {
  if (t) foldDue(t->ctx);
  return onTable(t, std::forward<F>(body));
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
  d->table->tellFilesBehind(&ctx->foldsPending);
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
  for (DATA4_ *d : std::vector<DATA4_ *>(ctx->tables.begin(), ctx->tables.end())) {
    int32_t r = d4close(d);
    if (r != 0) rc = r;
  }
  delete ctx;
  return rc;
}

C4_EXPORT int32_t code4errOff(EngineContext ctx, int32_t flag) {
  if (!ctx) return r4param;
  int32_t old = ctx->errOff;
  ctx->errOff = flag;
  return old;
}

C4_EXPORT int32_t code4errOpen(EngineContext ctx, int32_t flag) {
  if (!ctx) return r4param;
  int32_t old = ctx->errOpen;
  ctx->errOpen = flag;
  return old;
}

C4_EXPORT int32_t code4safety(EngineContext ctx, int32_t flag) {
  if (!ctx) return r4param;
  int32_t old = ctx->safety;
  ctx->safety = flag;
  return old;
}

C4_EXPORT int32_t code4connect(EngineContext ctx, const char *, const char *, const char *, const char *,
                               const char *) {
  setError(ctx, r4remote, "this engine has no server support");
  return r4remote;
}

C4_EXPORT int32_t code4errorCode(EngineContext ctx, int32_t newCode) {
  if (!ctx) return r4param;
  int32_t old = ctx->errorCode;
  ctx->errorCode = newCode;
  if (newCode == 0) ctx->errorText.clear();
  return old;
}

C4_EXPORT const char *code4errorText(EngineContext ctx) { return ctx ? ctx->errorText.c_str() : ""; }

C4_EXPORT int32_t code4cacheBudget(EngineContext ctx, int32_t kilobytes) {
  if (!ctx) return r4param;
  auto old = int32_t(std::min<size_t>(ctx->budget->limit() / 1024, INT32_MAX));
  if (kilobytes > 0) ctx->budget->setLimit(size_t(kilobytes) * 1024);
  return old;
}

C4_EXPORT uint64_t code4cacheHeld(EngineContext ctx, int32_t peak) {
  if (!ctx) return 0;
  uint64_t held = peak ? ctx->budget->peak() : ctx->budget->held();
  if (peak) ctx->budget->resetPeak();
  return held;
}

// ---------------------------------------------------------------------------
// Tables

C4_EXPORT TableHandle d4open(EngineContext ctx, const char *name) {
  if (!ctx) return nullptr;
  foldDue(ctx);
  setError(ctx, 0, std::string());  // the code tells of this open or create
  return guarded(ctx, static_cast<TableHandle>(nullptr), [&]() -> TableHandle {
    std::string path = tablePath(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      // A missing table is reported only when the context asks for it.
      if (ctx->errOpen) setError(ctx, r4noOpen, path + " does not exist");
      return nullptr;
    }
    return wrap(ctx, c4::Table::open(path, ctx->budget));
  });
}

C4_EXPORT TableHandle d4create(EngineContext ctx, const char *name, const FieldInfo *fields, const TagInfo *tags) {
  if (!ctx) return nullptr;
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
    return wrap(ctx, c4::Table::create(path, fs, ts, ctx->safety == 0, ctx->budget));
  });
}

C4_EXPORT int32_t d4close(TableHandle t) {
  if (!t) return r4param;
  int32_t rc = onTableFolding(t, [](c4::Table &tb) { return tb.commit(); });
  if (t->ctx) t->ctx->tables.erase(t);
  delete t;
  return rc;
}

C4_EXPORT FieldHandle d4field(TableHandle t, const char *name) {
  if (!t || !t->table || !name) return nullptr;
  int i = t->table->findField(name);
  return i < 0 ? nullptr : t->fields[size_t(i)].get();
}

C4_EXPORT TagHandle d4tag(TableHandle t, const char *name) {
  if (!t || !t->table || !name) return nullptr;
  int i = t->table->findTag(name);
  return i < 0 ? nullptr : t->tags[size_t(i)].get();
}

C4_EXPORT void d4tagSelect(TableHandle t, TagHandle tag) {
  if (!t || !t->table) return;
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
  f->buf.assign(f->data->table->raw(f->index));
  return f->buf.c_str();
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
  readMemo(f);
  return f->buf.c_str();
}

C4_EXPORT uint32_t f4memoLen(FieldHandle f) {
  if (!fieldOk(f)) return 0;
  readMemo(f);
  return uint32_t(f->buf.size());
}

C4_EXPORT int32_t f4long(FieldHandle f) {
  if (!fieldOk(f)) return 0;
  return clampLong(f->data->table->number(f->index));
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
  return int32_t(t->table->recNo());
}

C4_EXPORT int32_t d4go(TableHandle t, int32_t recno) {
  return onTableFolding(t, [recno](c4::Table &tb) { return tb.go(recno < 1 ? 0u : uint32_t(recno)); });
}

C4_EXPORT int32_t d4deleted(TableHandle t) { return t && t->table && t->table->deleted() ? 1 : 0; }

C4_EXPORT const char *d4check(TableHandle t) {
  if (!t || !t->table) return "no table";
  bool ok = guarded(t->ctx, false, [&] { return t->table->check(t->report); });
  if (ok) return nullptr;
  if (t->report.empty()) t->report = t->ctx ? t->ctx->errorText : "check failed";
  return t->report.c_str();
}

C4_EXPORT uint64_t d4pageReads(TableHandle t) { return t && t->table ? t->table->pageReads() : 0; }

C4_EXPORT void d4resetPageReads(TableHandle t) {
  if (t && t->table) t->table->resetPageReads();
}

C4_EXPORT void code4testIoHook(int (*hook)(const char *what)) { c4::gIoHook = hook; }

C4_EXPORT int32_t d4reindex(TableHandle t) {
  return onTable(t, [](c4::Table &tb) { return tb.reindex(); });
}
