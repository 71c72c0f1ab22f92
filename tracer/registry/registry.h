#pragma once
// Map from host address to what the registry keeps about the block there (records.h). A lookup
// never adds an entry.
//
// Split in kShards (256) shards by address region (1 MiB regions, hashed), so that events on blocks
// of different regions touch different tables and, in the tracer, different locks. A region is
// as large as a heap's first segment: threads with heaps of their own then mostly meet on no
// shard at all (with 64 KiB regions, eight threads' few megabytes each covered most of the 256
// shards, so every thread wrote lines that the others wrote too). Each shard is an
// open-addressed block table (open_table.h) and a side table for objects' fields.
//
// The registry itself takes no lock: the tracer's state (tracer/state/tracer_state.h) keeps one
// lock per shard, in the word the shard keeps for it on its own cache line (an event then moves
// one line between threads, not two), and hands a shard out only while that lock is held.
// Single-threaded users (tests, benchmarks) may call the whole-registry functions directly.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tracer/base/lock.h"
#include "tracer/registry/open_table.h"
#include "tracer/registry/records.h"

// Each shard on cache lines of its own: threads working on different shards never write a
// shared line.
class alignas(64) RegistryShard {
 public:
  BlockRecord* find(const void* address) const { return blocks_.find(key(address)); }
  // Brings in the address's line of keys ahead of a lookup; safe without the owner's lock.
  void prefetch(const void* address) const { blocks_.prefetch(key(address)); }
  // The block's record, created (length given, the generation given, no site, no flags, no
  // stack, time 0) if it has none; `created` tells which. Null only when the plug-in's heap is
  // exhausted (or for a null address).
  BlockRecord* emplace(unsigned int* address, unsigned int length, unsigned generation, bool& created);
  // A new allocation at the address: the block's record starts fresh (length, site, generation,
  // time and stack given, no flags, state `block`, no object fields), whether or not the address
  // was still held (handed out again without a hooked release). False only when the heap refuses.
  bool renew(unsigned int* address, unsigned int length, const void* site, unsigned generation,
             std::uint32_t time = 0, std::uint32_t stack = 0);
  // Takes the block's records out; false if it had none.
  bool remove(const void* address);

  // The object fields of a tracked block: null when it has none.
  ObjectRecord* object(const void* address) const { return objects_.find(key(address)); }
  // The same, made (all null / 0) if absent; null only when the heap refuses.
  ObjectRecord* emplace_object(const void* address);

  std::uint32_t size() const { return blocks_.size(); }
  std::size_t memory_bytes() const { return blocks_.memory_bytes() + objects_.memory_bytes(); }
  const OpenTable<BlockRecord>& blocks() const { return blocks_; }
  void clear() {
    blocks_.clear();
    objects_.clear();
  }

  // Appends the shard's records of generation `since` and later, joined, to `out`. May throw
  // std::bad_alloc.
  void copy(std::vector<alloc_struct>& out, unsigned since) const;
  // The same for the blocks in groups [first, end) of the block table (shard_copy.h).
  void copy_groups(std::vector<alloc_struct>& out, unsigned since, std::uint32_t first, std::uint32_t end) const;

  // The owner's lock for this shard (the registry never takes it): beside the tables' words, so
  // that taking it brings in the line the event reads next.
  TracerLock& owner_lock() { return owner_lock_; }

 private:
  static std::uint32_t key(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  }
  TracerLock owner_lock_;
  OpenTable<BlockRecord> blocks_;
  OpenTable<ObjectRecord> objects_;
};
static_assert(sizeof(RegistryShard) == 64, "a shard and its lock fill one cache line");

class AllocRegistry {
 public:
  static constexpr unsigned kShardBits = 8;
  static constexpr unsigned kShards = 1u << kShardBits;
  static constexpr unsigned kRegionBits = 20;
  static constexpr unsigned kMaxGeneration = (1u << 23) - 1;

  AllocRegistry() = default;
  AllocRegistry(const AllocRegistry&) = delete;
  AllocRegistry& operator=(const AllocRegistry&) = delete;

  static unsigned shard_index(const void* address) {
    auto region = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) >> kRegionBits);
    return (region * 0x9E3779B1u) >> (32 - kShardBits);
  }
  RegistryShard& shard(unsigned index) { return shards_[index]; }
  const RegistryShard& shard(unsigned index) const { return shards_[index]; }
  RegistryShard& shard_of(const void* address) { return shards_[shard_index(address)]; }

  // The generation that new records get: 0 until the first mark. mark() starts the next one and
  // returns its number (it stays at kMaxGeneration once there).
  unsigned generation() const { return generation_.load(std::memory_order_relaxed); }
  unsigned mark();

  // Whole-registry access for one thread alone (tests, benchmarks, teardown).
  BlockRecord* find(const void* address) { return shard_of(address).find(address); }
  BlockRecord* emplace(unsigned int* address, unsigned int length, bool& created) {
    return shard_of(address).emplace(address, length, generation(), created);
  }
  bool remove(const void* address) { return shard_of(address).remove(address); }
  ObjectRecord* object(const void* address) { return shard_of(address).object(address); }
  ObjectRecord* emplace_object(const void* address) { return shard_of(address).emplace_object(address); }
  // The block's records joined, if it is tracked.
  std::optional<alloc_struct> row(const void* address) const;

  // Sum over the shards (each read as it stands; exact when nothing changes meanwhile).
  std::size_t size() const;
  // Heap bytes held for the tables.
  std::size_t memory_bytes() const;
  // Frees everything and starts again at generation 0.
  void clear();

  // Every record, joined, in ascending address order (for tests and tools on one thread).
  std::vector<alloc_struct> rows() const;
  template <typename F> void for_each(F&& visit) const {
    for (const alloc_struct& r : rows()) visit(r);
  }

 private:
  RegistryShard shards_[kShards];
  std::atomic<unsigned> generation_{0};
};

// Joins a block's record with its object fields (null: none).
alloc_struct joined_record(const void* address, const BlockRecord& block, const ObjectRecord* object);
// Sorts copied records by address.
void sort_by_address(std::vector<alloc_struct>& records);
