// A map from the page numbers of one file to owning pointers (unique_ptr or
// shared_ptr), for the engine's caches: slots in chunks of 1024 made as
// first needed, so a lookup is two loads and no hashing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace c4 {

template <class P>
class PageMap {
 public:
  // The slot of `page` when it holds something, else nullptr.
  P *find(uint64_t page) {
    uint64_t chunk = page / kChunk;
    if (chunk >= chunks_.size() || !chunks_[chunk]) return nullptr;
    P &p = (*chunks_[chunk])[page % kChunk];
    return p ? &p : nullptr;
  }
  P &slot(uint64_t page) {
    uint64_t chunk = page / kChunk;
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<std::array<P, kChunk>>();
    return (*chunks_[chunk])[page % kChunk];
  }
  void erase(uint64_t page) {
    if (P *p = find(page)) p->reset();
  }
  // f(page, pointer) for every slot that holds something.
  template <class F>
  void forEach(F &&f) {
    for (size_t c = 0; c < chunks_.size(); ++c)
      if (chunks_[c])
        for (size_t i = 0; i < kChunk; ++i)
          if (P &p = (*chunks_[c])[i]) f(uint64_t(c) * kChunk + i, p);
  }
  void clear() { chunks_.clear(); }

 private:
  static constexpr uint64_t kChunk = 1024;
  std::vector<std::unique_ptr<std::array<P, kChunk>>> chunks_;
};

}  // namespace c4
