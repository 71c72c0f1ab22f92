#pragma once
// An open-addressed table of fixed-size records, keyed by the 32-bit word at the start of each
// record (a host address; 0 is never held).
//
// Slots come in groups of 15, each group with a 16-byte control word: a byte a slot (0: empty;
// 0x80 and seven bits of the key's hash: held) and, last, how many keys passed the group full on
// their way to a later one (it stops at 255 and then stays until the next rebuild). A lookup
// compares the key's byte with a whole group's at once (SSE2) and reads a record only where one
// matches; it ends at the first group that no key passed, and after every group at the most. The
// control words lie together before the records: a lookup that misses reads no record, and in a
// large table they are the part that stays in the cache. A removal empties its slot and takes one
// off the count of each group between the key's home and its slot: no tombstones, no moves.
//
// The table holds at most 7/8 of its slots and grows by a quarter of its groups (at least one),
// so right after a growth step it is at least 7/10 full once past four groups: a 24-byte record
// costs at most (24 + 16/15) / 0.7 = 35.8 bytes a block. The group count is not kept a power of
// two for that reason (doubling would leave a table 7/16 full, 57 bytes a block); the home group
// comes from the hash's high bits scaled to the count. A table that falls below 2/5 full is
// rebuilt at 3/4 full, so a population that falls gives its memory back. A table the heap will
// not grow keeps one slot empty and refuses new keys instead.
//
// Not thread-safe: its owner (tracer/registry/registry.h) keeps it under a lock, but for size(),
// which may be read without it.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Where the slots come from: the C runtime's heap (tests put a heap of their own in its place).
struct CrtSlotHeap {
  static void* take_zeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }
  static void give(void* slots) { std::free(slots); }
};

template <typename Record, typename Heap = CrtSlotHeap> class OpenTable {
 public:
  static constexpr std::uint32_t kGroupSlots = 15;
  static constexpr std::uint32_t kControlBytes = 16;   // the slots' bytes, then the passed count
  static constexpr std::size_t kGroupBytes = kControlBytes + kGroupSlots * sizeof(Record);
  static constexpr std::uint32_t kFirstCapacity = kGroupSlots;   // one group
  // Load bounds as fractions of 40: grow past 35/40, shrink below 16/40, rebuild at 30/40.
  static constexpr std::uint32_t kLoadScale = 40, kGrowAt = 35, kShrinkBelow = 16, kRebuildAt = 30;

  OpenTable() = default;
  ~OpenTable() { Heap::give(control_); }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  Record* find(std::uint32_t key) const {
    if (!control_ || !key) return nullptr;
    std::uint32_t h = hash(key);
    const __m128i tag = _mm_set1_epi8(static_cast<char>(tag_of(h)));
    std::uint32_t g = home(h, groups_);
    for (std::uint32_t left = groups_;; g = next(g, groups_)) {
      const std::uint8_t* c = control_ + g * kControlBytes;
      for (unsigned m = matches(c, tag); m; m &= m - 1) {
        Record* r = records_ + g * kGroupSlots + __builtin_ctz(m);
        if (key_of(*r) == key) return r;
      }
      if (!c[kGroupSlots] || !--left) return nullptr;
    }
  }

  // The key's record, created zeroed (but for its key) if it has none; `created` tells which.
  // Null for key 0, or when the table is full and the heap refuses to grow it.
  Record* emplace(std::uint32_t key, bool& created) {
    created = false;
    if (!key) return nullptr;
    if (Record* r = find(key)) return r;
    if (std::uint64_t(kLoadScale) * (count_ + 1) > std::uint64_t(kGrowAt) * capacity()) {
      std::uint32_t grown = groups_ + (groups_ / 4 ? groups_ / 4 : 1);
      // A table the heap cannot grow still takes records while it has an empty slot to spare:
      // its last one stays empty.
      if (!resize(grown) && count_ + 1 >= capacity()) return nullptr;
    }
    Record* r = place(control_, records_, groups_, key);
    set_count(count_ + 1);
    created = true;
    return r;
  }

  // Takes the key's record out; false if it had none. Pointers into the table are good only
  // until the next emplace or remove.
  bool remove(std::uint32_t key) {
    Record* r = find(key);
    if (!r) return false;
    remove_at(r);
    return true;
  }

  // Takes out the record `r` (one that find or emplace returned, with no change since).
  void remove_at(Record* r) {
    std::uint32_t slot = static_cast<std::uint32_t>(r - records_);
    std::uint32_t g = slot / kGroupSlots;
    control_[g * kControlBytes + (slot - g * kGroupSlots)] = 0;
    // Every group from the key's home to its own was full when the key passed it.
    for (std::uint32_t p = home(hash(key_of(*r)), groups_); p != g; p = next(p, groups_)) {
      std::uint8_t& passed = control_[p * kControlBytes + kGroupSlots];
      if (passed != 255) --passed;
    }
    set_count(count_ - 1);
    if (groups_ > 1 && std::uint64_t(kLoadScale) * count_ < std::uint64_t(kShrinkBelow) * capacity()) {
      std::uint64_t slots = (std::uint64_t(kLoadScale) * count_ + kRebuildAt - 1) / kRebuildAt;
      std::uint32_t rebuilt = static_cast<std::uint32_t>((slots + kGroupSlots - 1) / kGroupSlots);
      resize(rebuilt ? rebuilt : 1);   // or keeps the table
    }
  }

  void clear() {
    Heap::give(control_);
    control_ = nullptr;
    records_ = nullptr;
    groups_ = 0;
    set_count(0);
  }

  // Read atomically: the registry's size may be read without the owner's lock.
  std::uint32_t size() const { return __atomic_load_n(&count_, __ATOMIC_RELAXED); }
  std::uint32_t capacity() const { return groups_ * kGroupSlots; }
  std::size_t memory_bytes() const { return std::size_t(groups_) * kGroupBytes; }

  // Visits every record, in slot order.
  template <typename F> void for_each(F&& visit) const {
    for (std::uint32_t g = 0; g < groups_; ++g)
      for (unsigned m = held(control_ + g * kControlBytes); m; m &= m - 1)
        visit(records_[g * kGroupSlots + __builtin_ctz(m)]);
  }

 private:
  static constexpr unsigned kSlotMask = (1u << kGroupSlots) - 1;

  static std::uint32_t key_of(const Record& r) {
    std::uint32_t k;
    std::memcpy(&k, &r, sizeof k);
    return k;
  }
  // Fibonacci hashing: the product's high bits pick the home group (neighbouring heap addresses
  // spread over the table), bits from its middle the slot's byte, so that keys sharing a home
  // rarely share a byte as well.
  static std::uint32_t hash(std::uint32_t key) { return key * 0x9E3779B1u; }
  static std::uint32_t home(std::uint32_t h, std::uint32_t groups) {
    return static_cast<std::uint32_t>((std::uint64_t(h) * groups) >> 32);
  }
  static std::uint8_t tag_of(std::uint32_t h) { return static_cast<std::uint8_t>(0x80 | (h >> 11 & 0x7F)); }
  static std::uint32_t next(std::uint32_t g, std::uint32_t groups) { return g + 1 == groups ? 0 : g + 1; }

  static __m128i control_word(const std::uint8_t* c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  }
  // The group's slots whose byte is `tag`, as bits.
  static unsigned matches(const std::uint8_t* c, __m128i tag) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(control_word(c), tag))) & kSlotMask;
  }
  static unsigned held(const std::uint8_t* c) {
    return static_cast<unsigned>(_mm_movemask_epi8(control_word(c))) & kSlotMask;
  }

  // Takes the first empty slot from the key's home on for a key the table does not hold, and
  // counts the key on each full group it passes. The caller leaves at least one slot empty.
  static Record* place(std::uint8_t* control, Record* records, std::uint32_t groups, std::uint32_t key) {
    std::uint32_t h = hash(key);
    for (std::uint32_t g = home(h, groups);; g = next(g, groups)) {
      std::uint8_t* c = control + g * kControlBytes;
      unsigned empty = ~held(c) & kSlotMask;
      if (empty) {
        unsigned s = __builtin_ctz(empty);
        c[s] = tag_of(h);
        Record* r = records + g * kGroupSlots + s;
        std::memset(static_cast<void*>(r), 0, sizeof(Record));
        std::memcpy(static_cast<void*>(r), &key, sizeof key);
        return r;
      }
      if (c[kGroupSlots] != 255) ++c[kGroupSlots];
    }
  }

  // Written under the owner's lock, atomically, for size()'s readers outside it.
  void set_count(std::uint32_t n) { __atomic_store_n(&count_, n, __ATOMIC_RELAXED); }

  // Moves every record into a fresh table of `groups` groups; false (the table as it was) when
  // the heap refuses.
  bool resize(std::uint32_t groups) {
    auto* control = static_cast<std::uint8_t*>(Heap::take_zeroed(groups, kGroupBytes));
    if (!control) return false;
    auto* records = reinterpret_cast<Record*>(control + std::size_t(groups) * kControlBytes);
    for_each([&](const Record& r) {
      std::memcpy(static_cast<void*>(place(control, records, groups, key_of(r))), &r, sizeof(Record));
    });
    Heap::give(control_);
    control_ = control;
    records_ = records;
    groups_ = groups;
    return true;
  }

  std::uint8_t* control_ = nullptr;   // groups_ control words, then the records: one allocation
  Record* records_ = nullptr;
  std::uint32_t groups_ = 0;
  std::uint32_t count_ = 0;
};
