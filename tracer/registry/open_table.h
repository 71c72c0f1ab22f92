#pragma once
// An open-addressed table from 32-bit keys (host addresses; 0 marks an empty slot, so address 0
// is never held) to fixed-size values.
//
// The keys are kept apart from the values, 15 to a 64-byte line with, in the line's last word,
// how many keys passed the group full on their way to a later one. A lookup compares its key
// with a whole line at once (SSE2: four compares, one mask) and ends at the first group that no
// key passed, after every group at the most; it reads no value, so an event touches one line of
// keys and the one value it changes. A removal empties its slot and takes one off the count of
// each group between the key's home and its slot: no tombstones, nothing moves.
//
// The table holds at most 4/5 of its slots and grows by an eighth of its groups (at least one):
// past eight groups it is at least 0.71 full right after a growth step, so a value of 20 bytes
// costs at most (20 + 64/15) / 0.71 = 34.1 bytes a key. The group count is no power of two for
// that reason (doubling would leave a table 2/5 full, 61 bytes a key): the home group comes from
// the hash's high bits scaled to the count. A table that falls below 2/5 full is rebuilt at 7/10
// full, so a population that falls gives its memory back. The memory comes from the plug-in's
// private heap (tracer/base/heap.h), never from the host's diverted operator new nor the C
// runtime's heap that the host shares (a scan must not take the table for a root). A table the
// heap will not grow keeps one slot empty and refuses new keys instead.
//
// Not thread-safe: its owner (tracer/registry/registry.h) keeps it under a lock, but for size()
// and prefetch(), which may be called without it.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tracer/base/heap.h"

// Where the table's memory comes from: the plug-in's private heap (tests put a heap of their own in
// its place).
struct PluginSlotHeap {
  static void* take_zeroed(std::size_t count, std::size_t size) {
    if (size && count > std::size_t(-1) / size) return nullptr;
    return plugin_heap_alloc(count * size, true);
  }
  static void give(void* slots) { plugin_heap_free(slots); }
};

template <typename Value, typename Heap = PluginSlotHeap> class OpenTable {
 public:
  static constexpr std::uint32_t kGroupSlots = 15;
  static constexpr std::uint32_t kFirstCapacity = kGroupSlots;   // one group
  // Load bounds as fractions of 40: grow past 32/40, shrink below 16/40, rebuild at 28/40.
  static constexpr std::uint32_t kLoadScale = 40, kGrowAt = 32, kShrinkBelow = 16, kRebuildAt = 28;

  // Heap bytes of a table of `groups` groups: the key lines, the values and the slack that puts
  // the lines on line boundaries.
  static constexpr std::size_t bytes_for(std::uint32_t groups) {
    return kLine - 1 + std::size_t(groups) * (sizeof(Group) + kGroupSlots * sizeof(Value));
  }

  OpenTable() = default;
  ~OpenTable() { Heap::give(memory_); }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  Value* find(std::uint32_t key) const {
    if (!groups_ || !key) return nullptr;
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    std::uint32_t g = home(key, group_count_);
    for (std::uint32_t left = group_count_;; g = next(g, group_count_)) {
      if (unsigned m = slots_holding(groups_[g], k)) return &values_[g * kGroupSlots + __builtin_ctz(m)];
      if (!groups_[g].passed || !--left) return nullptr;
    }
  }

  // Starts bringing in the key's home line of keys, for a caller about to take the owner's lock:
  // at a million keys the line is a miss to memory, which then overlaps taking the lock. Called
  // without the lock, so it may see a table being laid out anew: a prefetch never faults, and a
  // line the table no longer holds costs only the prefetch.
  void prefetch(std::uint32_t key) const {
    const Group* groups = __atomic_load_n(&groups_, __ATOMIC_RELAXED);
    std::uint32_t count = __atomic_load_n(&group_count_, __ATOMIC_RELAXED);
    if (groups) __builtin_prefetch(&groups[home(key, count)]);
  }

  // The key's value, created zeroed if it has none; `created` tells which. Null for key 0, or
  // when the table is full and the heap refuses to grow it.
  Value* emplace(std::uint32_t key, bool& created) {
    created = false;
    if (!key) return nullptr;
    // One probe finds the key or the first empty slot on its way.
    std::uint32_t at = kNone, slot = 0;
    if (groups_) {
      const __m128i k = _mm_set1_epi32(static_cast<int>(key)), empty = _mm_setzero_si128();
      for (std::uint32_t g = home(key, group_count_), left = group_count_;; g = next(g, group_count_)) {
        if (unsigned m = slots_holding(groups_[g], k)) return &values_[g * kGroupSlots + __builtin_ctz(m)];
        if (at == kNone)
          if (unsigned e = slots_holding(groups_[g], empty)) {
            at = g;
            slot = __builtin_ctz(e);
          }
        if (!groups_[g].passed || !--left) break;
      }
    }
    if (std::uint64_t(kLoadScale) * (count_ + 1) > std::uint64_t(kGrowAt) * capacity()) {
      std::uint32_t grown = group_count_ + (group_count_ / 8 ? group_count_ / 8 : 1);
      // A table the heap cannot grow still takes keys while it has an empty slot to spare: its
      // last one stays empty.
      if (resize(grown)) at = kNone;
      else if (count_ + 1 >= capacity()) return nullptr;
    }
    Value* v = at == kNone ? place(groups_, values_, group_count_, key) : take(at, slot, key);
    set_count(count_ + 1);
    created = true;
    return v;
  }

  // Takes the key out; false if it was not held. Pointers to values are good only until the next
  // emplace or remove. The probe keeps the key's home, group and slot for the removal, and reads
  // no value.
  bool remove(std::uint32_t key) {
    if (!groups_ || !key) return false;
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    std::uint32_t first = home(key, group_count_), g = first;
    for (std::uint32_t left = group_count_;; g = next(g, group_count_)) {
      if (unsigned m = slots_holding(groups_[g], k)) {
        take_out(first, g, __builtin_ctz(m));
        return true;
      }
      if (!groups_[g].passed || !--left) return false;
    }
  }

  void clear() {
    Heap::give(memory_);
    memory_ = nullptr;
    set_layout(nullptr, 0);
    values_ = nullptr;
    ++layout_;
    set_count(0);
  }

  // Read atomically: the registry's size may be read without the owner's lock.
  std::uint32_t size() const { return __atomic_load_n(&count_, __ATOMIC_RELAXED); }
  std::uint32_t capacity() const { return group_count_ * kGroupSlots; }
  std::size_t memory_bytes() const { return memory_ ? bytes_for(group_count_) : 0; }
  // The groups, and a count that moves on whenever the keys are laid out anew (the table grown,
  // rebuilt or cleared): a reader that visits the groups a few at a time, the owner's lock let go
  // between them, knows from it whether the groups it has yet to visit still follow the ones it
  // has visited.
  std::uint32_t group_count() const { return group_count_; }
  std::uint32_t layout() const { return layout_; }

  // Visits every (key, value), in slot order.
  template <typename F> void for_each(F&& visit) const { for_each_in(0, group_count_, visit); }
  // The same for the keys of groups [first, end) alone.
  template <typename F> void for_each_in(std::uint32_t first, std::uint32_t end, F&& visit) const {
    const __m128i empty = _mm_setzero_si128();
    for (std::uint32_t g = first; g < end && g < group_count_; ++g)
      for (unsigned m = ~slots_holding(groups_[g], empty) & kSlotMask; m; m &= m - 1) {
        unsigned s = __builtin_ctz(m);
        visit(groups_[g].keys[s], static_cast<const Value&>(values_[g * kGroupSlots + s]));
      }
  }

 private:
  static constexpr std::size_t kLine = 64;
  static constexpr unsigned kSlotMask = (1u << kGroupSlots) - 1;
  static constexpr std::uint32_t kNone = ~0u;

  struct alignas(kLine) Group {
    std::uint32_t keys[kGroupSlots];   // 0: an empty slot
    std::uint32_t passed;              // keys held in later groups whose probe passed this one
  };
  static_assert(sizeof(Group) == kLine, "a group's keys fill one cache line");

  // Fibonacci hashing: the product's high bits spread neighbouring heap addresses over the
  // groups, scaled to any count.
  static std::uint32_t home(std::uint32_t key, std::uint32_t groups) {
    return static_cast<std::uint32_t>((std::uint64_t(key * 0x9E3779B1u) * groups) >> 32);
  }
  static std::uint32_t next(std::uint32_t g, std::uint32_t groups) { return g + 1 == groups ? 0 : g + 1; }

  // The group's slots whose key is `k` (in each of its four words), as bits.
  static unsigned slots_holding(const Group& group, __m128i k) {
    const __m128i* line = reinterpret_cast<const __m128i*>(group.keys);
    __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(line), k), _mm_cmpeq_epi32(_mm_load_si128(line + 1), k));
    __m128i high =
        _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(line + 2), k), _mm_cmpeq_epi32(_mm_load_si128(line + 3), k));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & kSlotMask;
  }

  // Empties slot `slot` of group `g`, the key's home being `first`: every group from the home to
  // its own was full when the key passed it.
  void take_out(std::uint32_t first, std::uint32_t g, std::uint32_t slot) {
    for (std::uint32_t p = first; p != g; p = next(p, group_count_)) --groups_[p].passed;
    groups_[g].keys[slot] = 0;
    set_count(count_ - 1);
    if (group_count_ > 1 && std::uint64_t(kLoadScale) * count_ < std::uint64_t(kShrinkBelow) * capacity()) {
      std::uint64_t slots = (std::uint64_t(kLoadScale) * count_ + kRebuildAt - 1) / kRebuildAt;
      std::uint32_t rebuilt = static_cast<std::uint32_t>((slots + kGroupSlots - 1) / kGroupSlots);
      resize(rebuilt ? rebuilt : 1);   // or keeps the table
    }
  }

  // Puts `key` in slot `slot` of group `at`, the first with an empty slot from the key's home on,
  // counting it on each full group before.
  Value* take(std::uint32_t at, std::uint32_t slot, std::uint32_t key) {
    for (std::uint32_t p = home(key, group_count_); p != at; p = next(p, group_count_)) ++groups_[p].passed;
    groups_[at].keys[slot] = key;
    Value* v = &values_[at * kGroupSlots + slot];
    std::memset(static_cast<void*>(v), 0, sizeof(Value));
    return v;
  }

  // Puts a key the table does not hold in the first empty slot from its home on, counting it on
  // each full group it passes; its value zeroed. The caller leaves at least one slot empty.
  static Value* place(Group* groups, Value* values, std::uint32_t count, std::uint32_t key) {
    const __m128i empty = _mm_setzero_si128();
    for (std::uint32_t g = home(key, count);; g = next(g, count)) {
      if (unsigned m = slots_holding(groups[g], empty)) {
        unsigned s = __builtin_ctz(m);
        groups[g].keys[s] = key;
        Value* v = &values[g * kGroupSlots + s];
        std::memset(static_cast<void*>(v), 0, sizeof(Value));
        return v;
      }
      ++groups[g].passed;
    }
  }

  // Written under the owner's lock, atomically, for size()'s and prefetch()'s readers outside it.
  void set_count(std::uint32_t n) { __atomic_store_n(&count_, n, __ATOMIC_RELAXED); }
  void set_layout(Group* groups, std::uint32_t count) {
    __atomic_store_n(&groups_, groups, __ATOMIC_RELAXED);
    __atomic_store_n(&group_count_, count, __ATOMIC_RELAXED);
  }

  // Moves every key and value into a fresh table of `count` groups; false (the table as it was)
  // when the heap refuses.
  bool resize(std::uint32_t count) {
    void* memory = Heap::take_zeroed(1, bytes_for(count));
    if (!memory) return false;
    auto* groups = reinterpret_cast<Group*>((reinterpret_cast<std::uintptr_t>(memory) + kLine - 1) & ~(kLine - 1));
    auto* values = reinterpret_cast<Value*>(groups + count);
    for_each([&](std::uint32_t key, const Value& v) {
      std::memcpy(static_cast<void*>(place(groups, values, count, key)), &v, sizeof(Value));
    });
    Heap::give(memory_);
    memory_ = memory;
    set_layout(groups, count);
    values_ = values;
    ++layout_;
    return true;
  }

  void* memory_ = nullptr;   // as the heap gave it: the groups from the first line boundary, then
                             // the values
  Group* groups_ = nullptr;
  Value* values_ = nullptr;
  std::uint32_t group_count_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t layout_ = 0;
};
