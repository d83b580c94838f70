// Loading a course's movie index: the tree alone, and the whole TIndex
// creation through the engine from index.dbf. Run the 500- and 5,000-row
// cases side by side: a linear load takes about ten times as long for ten
// times the rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Codebase2.h"
#include "DynLib.h"
#include "uTIndex.h"

namespace {

using namespace kestrel::db;

struct Row {
  int id, parent, index, type;
};

// A course of n rows: pages of 10 buttons with 4 clips each, in the order
// the PARENTID tag hands them to the loader, siblings shuffled.
std::vector<Row> CourseRows(int n) {
  std::vector<Row> rows;
  int id = 0;
  const int pages = std::max(1, n / 51);
  std::vector<int> pageIds;
  for (int p = 1; p <= pages; ++p) {
    rows.push_back({++id, 0, p, 0});
    pageIds.push_back(id);
  }
  std::vector<Row> buttons, clips;
  for (int pageId : pageIds)
    for (int b = 1; b <= 10; ++b) buttons.push_back({++id, pageId, b, 1});
  for (const Row &b : buttons)
    for (int c = 1; c <= 4; ++c) clips.push_back({++id, b.id, c, 2});
  rows.insert(rows.end(), buttons.begin(), buttons.end());
  rows.insert(rows.end(), clips.begin(), clips.end());
  rows.resize(std::min<size_t>(rows.size(), n));
  std::mt19937 rng(1);
  // Shuffle within each run of equal PARENTID, as a scrambled table gives.
  std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.parent < b.parent; });
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j < rows.size() && rows[j].parent == rows[i].parent) ++j;
    std::shuffle(rows.begin() + i, rows.begin() + j, rng);
    i = j;
  }
  return rows;
}

void BM_TreeLoad(benchmark::State &state) {
  const auto rows = CourseRows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TMoviePageControl tree;
    for (const Row &r : rows) tree.Add(r.id, r.parent, r.index, r.type, 256, 1, "Title", "FILE", "", "", "", "");
    benchmark::DoNotOptimize(tree.PageCount());
  }
  state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_TreeLoad)->Arg(500)->Arg(5000);

// Writes index.dbf for n rows into a fresh folder through the engine.
std::string WriteCourse(kestrel::ModuleHandle dll, EngineContext ctx, int n) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / ("kestrel-index-bench-" + std::to_string(n))).string() + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  TIndex ix(dll, ctx, dir);
  auto rows = CourseRows(n);
  std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
  for (const Row &r : rows) {
    if (r.type == 0) ix.AddPage("Page");
    if (r.type == 1) ix.AddButton("Button", r.parent);
    if (r.type == 2) ix.AddClip("Clip", "", "", "", "", "FILE", r.parent, 1, 256);
  }
  return dir;
}

void BM_IndexCreate(benchmark::State &state) {
  kestrel::ModuleHandle dll = kestrel::LoadLibrary(EngineLibraryName);
  if (!dll) {
    state.SkipWithError("engine library not found");
    return;
  }
  auto init = reinterpret_cast<decltype(&::code4initP)>(kestrel::GetProcAddress(dll, "code4initP"));
  auto undo = reinterpret_cast<decltype(&::code4initUndoP)>(kestrel::GetProcAddress(dll, "code4initUndoP"));
  EngineContext ctx = init();
  const std::string dir = WriteCourse(dll, ctx, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TIndex ix(dll, ctx, dir);
    benchmark::DoNotOptimize(ix.PageCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  undo(ctx);
  std::filesystem::remove_all(dir);
  kestrel::FreeLibrary(dll);
}
BENCHMARK(BM_IndexCreate)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
