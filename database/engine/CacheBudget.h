// The memory the engine's caches may hold, shared by every table of one
// engine context: clean file pages and decoded index pages. Each cached
// item carries a CacheBudget::Item; the budget keeps them in the order they
// came in and, when a new item would pass the limit, asks the owners of the
// oldest to drop them, except that an item used since it came in (or since
// it last came up) goes to the front instead: close to least recently used,
// and a use costs one store. Upper index levels ("high" items) go only when
// nothing else is left, so a long pass never pushes them out.
//
// Not thread-safe: the tables of one context are used from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace c4 {

class CacheBudget {
 public:
  static constexpr size_t kDefaultBytes = size_t(16) << 20;

  class Owner;
  struct Item {
    Item *prev = nullptr, *next = nullptr;
    Owner *owner = nullptr;
    uint64_t key = 0;
    size_t bytes = 0;
    bool high = false;
    bool used = false;
    bool linked() const { return owner != nullptr; }
  };
  class Owner {
   public:
    // Drops the item of `key` from the owner's map; the budget has already
    // unlinked it.
    virtual void evict(uint64_t key) = 0;

   protected:
    ~Owner() = default;
  };

  explicit CacheBudget(size_t bytes = kDefaultBytes) : limit_(bytes) {}
  CacheBudget(const CacheBudget &) = delete;
  CacheBudget &operator=(const CacheBudget &) = delete;

  size_t limit() const { return limit_; }
  size_t held() const { return held_; }
  // The largest number of bytes held at once since the last reset.
  size_t peak() const { return peak_; }
  void resetPeak() { peak_ = held_; }

  void setLimit(size_t bytes) {
    limit_ = bytes;
    trim(nullptr);
  }

  // Takes in an item (most recent), dropping the oldest others as needed.
  void add(Item &item, Owner *owner, uint64_t key, size_t bytes, bool high) {
    item.owner = owner;
    item.key = key;
    item.bytes = bytes;
    item.high = high;
    item.used = false;
    pushFront(item);
    held_ += bytes;
    trim(&item);
    if (held_ > peak_) peak_ = held_;
  }

  void touch(Item &item) { item.used = true; }

  // The owner drops an item itself.
  void remove(Item &item) {
    if (!item.linked()) return;
    unlink(item);
    held_ -= item.bytes;
    item.owner = nullptr;
  }

 private:
  struct List {
    Item *head = nullptr, *tail = nullptr;
  };
  List &list(const Item &item) { return item.high ? high_ : low_; }

  void pushFront(Item &item) {
    List &l = list(item);
    item.prev = nullptr;
    item.next = l.head;
    if (l.head) l.head->prev = &item;
    l.head = &item;
    if (!l.tail) l.tail = &item;
  }

  void unlink(Item &item) {
    List &l = list(item);
    (item.prev ? item.prev->next : l.head) = item.next;
    (item.next ? item.next->prev : l.tail) = item.prev;
    item.prev = item.next = nullptr;
  }

  // Drops the oldest items, low ones first, until the limit holds; `keep`
  // (the item just added) stays even when it alone is over the limit.
  void trim(Item *keep) {
    while (held_ > limit_) {
      Item *victim = oldest(low_, keep);
      if (!victim) victim = oldest(high_, keep);
      if (!victim) return;
      Owner *owner = victim->owner;
      uint64_t key = victim->key;
      remove(*victim);
      owner->evict(key);
    }
  }

  // The oldest item of `l` but `keep` that was not used since it came in or
  // last came up here; the used ones met on the way go to the front.
  Item *oldest(List &l, Item *keep) {
    for (;;) {
      Item *v = l.tail;
      if (v && v == keep) v = v->prev;
      if (!v || !v->used) return v;
      v->used = false;
      unlink(*v);
      pushFront(*v);
    }
  }

  size_t limit_;
  size_t held_ = 0, peak_ = 0;
  List low_, high_;
};

}  // namespace c4
