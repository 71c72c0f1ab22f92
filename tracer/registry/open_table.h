#pragma once
// An open-addressed table of fixed-size records held in their slots, keyed by the 32-bit word at
// the start of each record (a host address; 0 marks an empty slot, so address 0 is never held).
//
// Linear probing from the key's home slot; a removal shifts the records after it back (no
// tombstones), so a lookup stops at the first empty slot. The table grows by an eighth when an
// insertion would take it past 18/25 full and is rebuilt at 17/25 full when a removal leaves it
// below 2/5 full: right after either step it is between 0.64 and 0.72 full, so a 24-byte record
// costs at most 37.5 bytes a block, and a population that falls gives its memory back. The
// upper bound is kept low because a removal's shift and an insertion's probe each walk a run of
// records whose length grows steeply with the load (about 8 slots each at 0.77, the bulk of an
// event's cost): growing by an eighth keeps the same lower bound with a lower ceiling. Slots come
// from the plug-in's private heap (tracer/base/heap.h), never from the host's diverted operator
// new nor the C runtime's heap that the host shares (a scan must not take the table for a root). A
// table the heap will not grow keeps one slot empty and refuses new keys instead: a probe for a
// key it does not hold ends at an empty slot.
//
// Not thread-safe: its owner (tracer/registry/registry.h) keeps it under a lock, but for size(),
// which may be read without it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tracer/base/heap.h"

// Where the slots come from: the plug-in's private heap (tests put a heap of their own in its place).
struct PluginSlotHeap {
  static void* take_zeroed(std::size_t count, std::size_t size) {
    if (size && count > std::size_t(-1) / size) return nullptr;
    return plugin_heap_alloc(count * size, true);
  }
  static void give(void* slots) { plugin_heap_free(slots); }
};

template <typename Record, typename Heap = PluginSlotHeap> class OpenTable {
 public:
  static constexpr std::uint32_t kFirstCapacity = 16;
  // Load bounds as fractions of 25: grow past 18/25, shrink below 10/25, rebuild at 17/25.
  static constexpr std::uint32_t kLoadScale = 25, kGrowAt = 18, kShrinkBelow = 10, kRebuildAt = 17;

  OpenTable() = default;
  ~OpenTable() { Heap::give(slots_); }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  Record* find(std::uint32_t key) const {
    if (!slots_ || !key) return nullptr;
    for (std::uint32_t i = home(key, capacity_);; i = next(i)) {
      std::uint32_t k = key_of(slots_[i]);
      if (k == key) return &slots_[i];
      if (!k) return nullptr;
    }
  }

  // The key's record, created zeroed (but for its key) if it has none; `created` tells which.
  // Null for key 0, or when the table is full and the heap refuses to grow it.
  Record* emplace(std::uint32_t key, bool& created) {
    created = false;
    if (!key) return nullptr;
    // One probe finds the key or the empty slot it would take.
    std::uint32_t i = 0;
    if (slots_) {
      for (i = home(key, capacity_);; i = next(i)) {
        std::uint32_t k = key_of(slots_[i]);
        if (k == key) return &slots_[i];
        if (!k) break;
      }
    }
    if (std::uint64_t(kLoadScale) * (count_ + 1) > std::uint64_t(kGrowAt) * capacity_) {
      std::uint32_t grown = capacity_ ? capacity_ + capacity_ / 8 : kFirstCapacity;
      // A table the heap cannot grow still takes records while it has an empty slot to spare:
      // its last one stays empty, or a probe for a key it does not hold would never end.
      if (resize(grown)) {
        for (i = home(key, capacity_); key_of(slots_[i]); i = next(i)) {
        }
      } else if (count_ + 1 >= capacity_) {
        return nullptr;
      }
    }
    std::memset(&slots_[i], 0, sizeof(Record));
    std::memcpy(&slots_[i], &key, sizeof key);
    set_count(count_ + 1);
    created = true;
    return &slots_[i];
  }

  // Takes the key's record out; false if it had none. Records after it move back (pointers into
  // the table are good only until the next emplace or remove).
  bool remove(std::uint32_t key) {
    Record* r = find(key);
    if (!r) return false;
    remove_at(r);
    return true;
  }

  // Takes out the record `r` (one that find or emplace returned, with no change since).
  void remove_at(Record* r) {
    std::uint32_t hole = static_cast<std::uint32_t>(r - slots_);
    for (std::uint32_t j = next(hole);; j = next(j)) {
      std::uint32_t k = key_of(slots_[j]);
      if (!k) break;
      // The record at j may fill the hole if its home does not lie cyclically in (hole, j].
      std::uint32_t h = home(k, capacity_);
      bool stays = hole <= j ? (h > hole && h <= j) : (h > hole || h <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    std::memset(&slots_[hole], 0, sizeof(Record));
    set_count(count_ - 1);
    if (capacity_ > kFirstCapacity && std::uint64_t(kLoadScale) * count_ < std::uint64_t(kShrinkBelow) * capacity_) {
      std::uint32_t rebuilt = static_cast<std::uint32_t>((std::uint64_t(kLoadScale) * count_ + kRebuildAt - 1) / kRebuildAt);
      resize(rebuilt < kFirstCapacity ? kFirstCapacity : rebuilt);   // or keeps the table
    }
  }

  void clear() {
    Heap::give(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    set_count(0);
  }

  // Read atomically: the registry's size may be read without the owner's lock.
  std::uint32_t size() const { return __atomic_load_n(&count_, __ATOMIC_RELAXED); }
  std::uint32_t capacity() const { return capacity_; }
  std::size_t memory_bytes() const { return std::size_t(capacity_) * sizeof(Record); }

  // Visits every record, in slot order.
  template <typename F> void for_each(F&& visit) const {
    for (std::uint32_t i = 0; i < capacity_; ++i)
      if (key_of(slots_[i])) visit(slots_[i]);
  }

 private:
  static std::uint32_t key_of(const Record& r) {
    std::uint32_t k;
    std::memcpy(&k, &r, sizeof k);
    return k;
  }
  // Fibonacci hashing: the product's high bits spread neighbouring heap addresses over the
  // table, scaled to any capacity (no power of two needed, so the table can grow by an eighth).
  static std::uint32_t home(std::uint32_t key, std::uint32_t capacity) {
    return static_cast<std::uint32_t>((std::uint64_t(key * 0x9E3779B1u) * capacity) >> 32);
  }
  std::uint32_t next(std::uint32_t i) const { return i + 1 == capacity_ ? 0 : i + 1; }
  // Written under the owner's lock, atomically, for size()'s readers outside it.
  void set_count(std::uint32_t n) { __atomic_store_n(&count_, n, __ATOMIC_RELAXED); }

  // Moves every record into a fresh table of `capacity` slots; false (the table as it was) when
  // the heap refuses.
  bool resize(std::uint32_t capacity) {
    auto* slots = static_cast<Record*>(Heap::take_zeroed(capacity, sizeof(Record)));
    if (!slots) return false;
    for (std::uint32_t i = 0; i < capacity_; ++i) {
      std::uint32_t k = key_of(slots_[i]);
      if (!k) continue;
      std::uint32_t j = home(k, capacity);
      while (key_of(slots[j])) j = j + 1 == capacity ? 0 : j + 1;
      slots[j] = slots_[i];
    }
    Heap::give(slots_);
    slots_ = slots;
    capacity_ = capacity;
    return true;
  }

  Record* slots_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t count_ = 0;
};
