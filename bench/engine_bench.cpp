// Benchmarks of the engine library through its C interface: appending rows
// with three tags (one commit at the end, and one commit per row), seeks by
// numeric and by character key, passes in tag order (counting rows by the
// numeric and by the character tag, and reading a field), deleting every
// tenth row, pack, opening a closed table and creating a table over one.
// The tables have 100,000 rows, or as many as KESTREL_BENCH_ROWS says; each
// benchmark reports the process's peak memory.
// bench/run-engine.sh runs these beside the same work done with python3-dbf,
// or (--sizes) at 10,000, 100,000 and 1,000,000 rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "c4dstand.h"
#include "c4extra.h"

namespace {

const int kRows = [] {
  const char *n = std::getenv("KESTREL_BENCH_ROWS");
  int rows = n ? std::atoi(n) : 0;
  return rows > 0 ? rows : 100000;
}();

void peakMemory(benchmark::State &state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MB"] = double(u.ru_maxrss) / 1024.0;
}

const FieldInfo kFields[] = {{"ID", 'N', 9, 0, 0},     {"NAME", 'C', 20, 0, 0}, {"PARENTID", 'N', 9, 0, 0},
                             {"AMOUNT", 'N', 12, 2, 0}, {"NOTE", 'M', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
const TagInfo kTags[] = {{"ID", "ID", ".NOT. DELETED()", 0, 0},
                         {"NAME", "NAME", ".NOT. DELETED()", 0, 0},
                         {"PID_ID", "PARENTID + ID", "", 0, 0},
                         {nullptr, nullptr, nullptr, 0, 0}};

// The benchmark's scratch folder, removed at exit.
std::string folder() {
  static std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    return t + "/";
  }();
  static struct Remove {
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove;
  return dir;
}

int idOf(int i) { return int((uint64_t(i) * 48271) % 1000003); }
std::string nameOf(int i) { return "name" + std::to_string(idOf(i) * 7 % 1000003); }

TableHandle build(EngineContext ctx, const std::string &name) {
  TableHandle t = d4create(ctx, (folder() + name).c_str(), kFields, kTags);
  if (!t) std::abort();
  FieldHandle id = d4field(t, "ID"), nm = d4field(t, "NAME"), parent = d4field(t, "PARENTID"),
              amount = d4field(t, "AMOUNT"), note = d4field(t, "NOTE");
  for (int i = 1; i <= kRows; ++i) {
    d4appendBlank(t);
    f4assignLong(id, idOf(i));
    f4assign(nm, nameOf(i).c_str());
    f4assignLong(parent, i % 100);
    f4assignDouble(amount, i * 0.25);
    if (i % 10 == 0) f4memoAssign(note, "a note for this row");
  }
  d4unlock(t);
  return t;
}

struct Shared {
  EngineContext ctx = code4initP();
  TableHandle table = nullptr;
  Shared() {
    code4safety(ctx, 0);
    table = build(ctx, "shared");
  }
};

Shared &shared() {
  static Shared s;
  return s;
}

void BM_Append100kRowsThreeTags(benchmark::State &state) {
  EngineContext ctx = code4initP();
  code4safety(ctx, 0);
  for (auto _ : state) {
    TableHandle t = build(ctx, "append");
    state.PauseTiming();
    d4close(t);
    std::filesystem::remove(folder() + "append.dbf");
    std::filesystem::remove(folder() + "append.fpt");
    std::filesystem::remove(folder() + "append.cdx");
    state.ResumeTiming();
  }
  state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
  peakMemory(state);
  code4initUndoP(ctx);
}
BENCHMARK(BM_Append100kRowsThreeTags)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SeekNumeric(benchmark::State &state) {
  TableHandle t = shared().table;
  d4tagSelect(t, d4tag(t, "ID"));
  std::mt19937 rng(1);
  for (auto _ : state) {
    int i = int(rng() % kRows) + 1;
    if (d4seekDouble(t, idOf(i)) != 0) state.SkipWithError("not found");
  }
  peakMemory(state);
}
BENCHMARK(BM_SeekNumeric)->Unit(benchmark::kMicrosecond);

void BM_SeekCharacter(benchmark::State &state) {
  TableHandle t = shared().table;
  d4tagSelect(t, d4tag(t, "NAME"));
  std::mt19937 rng(2);
  for (auto _ : state) {
    int i = int(rng() % kRows) + 1;
    if (d4seek(t, nameOf(i).c_str()) != 0) state.SkipWithError("not found");
  }
  peakMemory(state);
}
BENCHMARK(BM_SeekCharacter)->Unit(benchmark::kMicrosecond);

void BM_FullPassInTagOrder(benchmark::State &state) {
  TableHandle t = shared().table;
  FieldHandle id = d4field(t, "ID");
  for (auto _ : state) {
    d4tagSelect(t, d4tag(t, "NAME"));
    long sum = 0, n = 0;
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++n) sum += f4long(id);
    if (n != kRows) state.SkipWithError("short pass");
    benchmark::DoNotOptimize(sum);
  }
  peakMemory(state);
}
BENCHMARK(BM_FullPassInTagOrder)->Unit(benchmark::kMillisecond);

// A pass that reads no field of the rows it steps over.
void BM_PassCountingRows(benchmark::State &state, const char *tag) {
  TableHandle t = shared().table;
  for (auto _ : state) {
    d4tagSelect(t, d4tag(t, tag));
    long n = 0;
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) ++n;
    if (n != kRows) state.SkipWithError("short pass");
  }
  peakMemory(state);
}
BENCHMARK_CAPTURE(BM_PassCountingRows, ID, "ID")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PassCountingRows, NAME, "NAME")->Unit(benchmark::kMillisecond);

// What a table class does for each new row: append, assign, unlock (a
// durable commit per row), on a table that already holds the shared rows'
// layout.
void BM_AppendCommitPerRow(benchmark::State &state) {
  EngineContext ctx = code4initP();
  code4safety(ctx, 0);
  TableHandle t = d4create(ctx, (folder() + "perrow").c_str(), kFields, kTags);
  if (!t) std::abort();
  FieldHandle id = d4field(t, "ID"), nm = d4field(t, "NAME"), parent = d4field(t, "PARENTID"),
              amount = d4field(t, "AMOUNT"), note = d4field(t, "NOTE");
  int i = 0;
  for (auto _ : state) {
    ++i;
    d4appendBlank(t);
    f4assignLong(id, idOf(i));
    f4assign(nm, nameOf(i).c_str());
    f4assignLong(parent, i % 100);
    f4assignDouble(amount, i * 0.25);
    if (i % 10 == 0) f4memoAssign(note, "a note for this row");
    if (d4unlock(t) != 0) state.SkipWithError("commit failed");
  }
  peakMemory(state);
  d4close(t);
  code4initUndoP(ctx);
}
BENCHMARK(BM_AppendCommitPerRow)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Marks every tenth row deleted in record order (the filtered tags lose
// their entries) and commits, on a freshly built table each time.
void BM_DeleteEveryTenthRow(benchmark::State &state) {
  EngineContext ctx = shared().ctx;
  for (auto _ : state) {
    state.PauseTiming();
    TableHandle t = build(ctx, "delete");
    d4tagSelect(t, nullptr);
    state.ResumeTiming();
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
      if (d4recNo(t) % 10 == 0) d4delete(t);
    if (d4unlock(t) != 0) state.SkipWithError("commit failed");
    state.PauseTiming();
    d4close(t);
    state.ResumeTiming();
  }
  peakMemory(state);
}
BENCHMARK(BM_DeleteEveryTenthRow)->Unit(benchmark::kMillisecond)->Iterations(kRows >= 1000000 ? 1 : 3);

// A closed table of the benchmark's rows, for opening and for copies to
// create over.
const std::string &closedTable() {
  static std::string name = [] {
    d4close(build(shared().ctx, "closed"));
    return folder() + "closed";
  }();
  return name;
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Opening a table that no other handle has open, as the player does at
// start-up (the close after it is timed apart: close_ms).
void BM_OpenTable(benchmark::State &state) {
  const std::string &name = closedTable();
  EngineContext ctx = shared().ctx;
  double closing = 0;
  for (auto _ : state) {
    TableHandle t = d4open(ctx, name.c_str());
    if (!t) state.SkipWithError("open failed");
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    d4close(t);
    closing += msSince(start);
    state.ResumeTiming();
  }
  state.counters["close_ms"] = closing / double(state.iterations());
  peakMemory(state);
}
BENCHMARK(BM_OpenTable)->Unit(benchmark::kMillisecond)->Iterations(200);

// Creating a table over an existing one of the benchmark's rows (a copy of
// the closed table, on disk before the clock starts; the close after it is
// timed apart: close_ms).
void BM_CreateOverTable(benchmark::State &state) {
  const std::string &from = closedTable();
  const std::string to = folder() + "replaced";
  EngineContext ctx = shared().ctx;
  double closing = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char *ext : {".dbf", ".fpt", ".cdx"}) {
      std::filesystem::copy_file(from + ext, to + ext, std::filesystem::copy_options::overwrite_existing);
      FILE *f = std::fopen((to + ext).c_str(), "r+");
      if (!f || fsync(fileno(f)) != 0) state.SkipWithError("copy failed");
      if (f) std::fclose(f);
    }
    state.ResumeTiming();
    TableHandle t = d4create(ctx, to.c_str(), kFields, kTags);
    if (!t) state.SkipWithError("create failed");
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    d4close(t);
    closing += msSince(start);
    state.ResumeTiming();
  }
  state.counters["close_ms"] = closing / double(state.iterations());
  peakMemory(state);
}
BENCHMARK(BM_CreateOverTable)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PackAfterDeletingEveryTenth(benchmark::State &state) {
  EngineContext ctx = code4initP();
  code4safety(ctx, 0);
  for (auto _ : state) {
    state.PauseTiming();
    TableHandle t = build(ctx, "pack");
    d4tagSelect(t, nullptr);
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1))
      if (d4recNo(t) % 10 == 0) d4delete(t);
    d4unlock(t);
    state.ResumeTiming();
    d4pack(t);
    d4memoCompress(t);
    state.PauseTiming();
    d4close(t);
    state.ResumeTiming();
  }
  code4initUndoP(ctx);
}
BENCHMARK(BM_PackAfterDeletingEveryTenth)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
