#pragma once
// Allocation stacks stored once each: a stack (its return addresses, innermost first) gets a
// small id, the same id every time the same stack comes again, for as long as the table lives.
// Id 0 stands for "no stack" (an empty one, or one the table could not store).
//
// Bounded: at most kMaxStacks stacks and kMaxWords words of stacks in all (2 MiB, each stack its
// hash, its depth and its frames), and slot tables of 1 MiB in all; memory is taken as stacks
// come, in chunks from the plug-in's own heap (tracer/base/heap.h), never from the host. A stack
// that finds the table full, or the heap refusing a chunk, gets id 0 and is counted in refused():
// never lost without a trace.
//
// Any thread may intern at any time. Finding a stack already stored takes no lock: a hash of its
// frames leads into an open-addressed table whose slots, once written, never change (stacks are
// never removed one by one); a slot holds the hash's top bits and the stack's id, which is where
// the stack lies in the store, so a lookup reads the slot and then the stack itself, nothing in
// between. A stack not found is stored under the table's own lock, which waits for nothing else.
// What an id stands for never changes either, so frames() and depth() are safe beside interning.
// clear() alone needs the table to itself.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tracer/base/lock.h"

class StackTable {
 public:
  static constexpr unsigned kMaxDepth = 32;          // frames kept per stack (the rest cut off)
  static constexpr unsigned kMaxStacks = 65535;
  static constexpr unsigned kWordsPerChunk = 4096;
  static constexpr unsigned kMaxWords = 512 * 1024;  // the store: 128 chunks

  StackTable() = default;
  ~StackTable();
  StackTable(const StackTable&) = delete;
  StackTable& operator=(const StackTable&) = delete;

  // The id of this stack (`depth` frames, innermost first; cut to kMaxDepth), stored now if it
  // is new. 0 for an empty stack, and for a new one that could not be stored (counted).
  unsigned intern(const void* const* frames, unsigned depth);

  // The depth of a stack intern() handed out; 0 for id 0.
  unsigned depth(unsigned id) const;
  // Copies at most `most` of the stack's frames into `out`, innermost first; returns how many.
  unsigned frames(unsigned id, const void** out, unsigned most) const;

  std::size_t stacks() const { return stacks_.load(std::memory_order_acquire); }
  // Stacks that could not be stored since the table was made or cleared.
  std::size_t refused() const { return refused_.load(std::memory_order_relaxed); }
  // Heap bytes the table holds.
  std::size_t memory_bytes() const { return memory_.load(std::memory_order_relaxed); }
  // Slots of the latest slot table (0 before the first stack): never fewer than twice stacks(),
  // so that a probe always meets an empty slot.
  std::size_t slots() const {
    const Slots* table = slots_.load(std::memory_order_acquire);
    return table ? std::size_t(table->mask) + 1 : 0;
  }

  // Forgets every stack and frees the memory. Only while nothing else uses the table.
  void clear();

 private:
  // A stack in the store: [hash][depth][frames...], all in one chunk; its id is the index of its
  // hash word (the store starts at word 1, so no stack is id 0). A chunk's words after its last
  // stack hold a depth of 0 where there is room for one.
  //
  // The slot table: each slot is 0 (empty) or the stack's hash's top bits above its id, so a
  // probe compares the hash without reading the stack. Grown by doubling; a table outgrown stays
  // allocated (readers may still be in it) until clear(), so all tables together take less than
  // twice the latest.
  struct Slots {
    Slots* older;
    std::uint32_t mask;
    std::atomic<std::uint32_t> slot[1];   // mask + 1 of them
  };
  static constexpr unsigned kChunks = kMaxWords / kWordsPerChunk;
  static constexpr unsigned kFirstSlots = 1024;
  static constexpr std::uint32_t kIdBits = 19;   // ids below kMaxWords
  static_assert((1u << kIdBits) == kMaxWords, "an id is a word index of the store");

  const std::uintptr_t* at(std::uint32_t id) const {
    return chunks_[id / kWordsPerChunk].load(std::memory_order_acquire) + id % kWordsPerChunk;
  }
  bool same(std::uint32_t id, std::uint32_t hash, const void* const* frames, unsigned depth) const;
  unsigned find(const Slots* table, std::uint32_t hash, const void* const* frames, unsigned depth) const;
  unsigned store(std::uint32_t hash, const void* const* frames, unsigned depth);
  bool grow();
  static void insert(Slots* table, std::uint32_t hash, std::uint32_t id, std::memory_order order);
  unsigned refuse() {
    refused_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }

  std::atomic<Slots*> slots_{nullptr};
  std::atomic<std::uintptr_t*> chunks_[kChunks] = {};
  std::atomic<std::uint32_t> used_{1};   // the store's next free word; published after a stack
  std::atomic<std::size_t> stacks_{0};
  std::atomic<std::size_t> refused_{0};
  std::atomic<std::size_t> memory_{0};
  TracerLock lock_;
};
