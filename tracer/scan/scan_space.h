#pragma once
// The scan's workspace: the sorted snapshot of tracked blocks, their marks, the work list, the
// page index and the process's memory map, all reserved before the pause. The marking itself
// (mark_from_roots, mark_lost) runs inside the pause and touches nothing else.
#include <cstddef>
#include <cstdint>

struct BlockRecord;

struct ScanBlock {
  std::uint32_t start, end;   // [start, end): a zero-length block counts one byte
  BlockRecord* record;        // valid only while the registry stays locked
};

enum : std::uint8_t {
  kMarked = 1,      // reached from a root or a held block
  kByStart = 2,     // ... by a pointer to its start
  kClaimed = 4,     // lost, and reached from another lost block
  kLeader = 8,      // lost, and the block a lost group was first reached from
};

// A readable range of the process's memory map, contiguous ranges merged.
struct ScanRange {
  std::uint32_t begin, end;
};

// A paused thread as the scan read it.
struct ScanThread {
  std::uint32_t id;
  std::uint32_t stack_begin, stack_end;   // from its stack pointer to its stack's base
  std::uint32_t stack_reserved;           // the lowest address of its stack's reservation
  std::uint32_t registers[7];             // eax ebx ecx edx esi edi ebp
};

struct ScanSpace {
  // Room, fixed at reservation.
  std::size_t block_room = 0, range_room = 0, thread_room = 0, base_room = 0, page_room = 0;

  ScanBlock* blocks = nullptr;
  std::uint8_t* flags = nullptr;
  std::uint32_t* holder = nullptr;   // the word that marked each block first
  std::uint32_t* work = nullptr;
  std::uint32_t* pages = nullptr;    // pages[k]: the first block starting at or after page k
  ScanRange* readable = nullptr;
  ScanThread* threads = nullptr;
  void** excluded = nullptr;         // allocation bases whose regions are no roots (and cuts below)

  std::size_t count = 0;             // blocks in the snapshot
  std::uint32_t low = 0, span = 0;   // every block lies in [low, low + span)
  unsigned page_shift = 12;
  std::size_t ranges = 0, thread_count = 0, excluded_count = 0;
  ScanRange* cuts = nullptr;         // ranges of the writable regions that are no roots
  std::size_t cut_count = 0, cut_room = 0;

  std::uint64_t root_bytes = 0, marked_bytes = 0;
  unsigned root_regions = 0;

  // Takes room for `blocks` blocks (and the rest at fixed sizes) from the plug-in's heap and
  // touches every page; false (nothing held) when the heap refuses.
  bool reserve(std::size_t blocks);
  void release();

  // With the snapshot filled and sorted: the page index.
  void index_pages();
  // The block [start, end) holding `address`, or -1.
  long find(std::uint32_t address) const;
  // How far from `address` memory is readable without a break (address itself when it is not).
  std::uint32_t readable_until(std::uint32_t address) const;

  // Marks from the words of [begin, end), skipping the tracked blocks that lie in it; `begin` and
  // `end` need not be aligned. Then (mark_closure) from every marked block in turn.
  void mark_span(std::uint32_t begin, std::uint32_t end);
  void mark_words(const std::uint32_t* words, std::size_t count, std::uint32_t first_address);
  void mark_closure();
  // Sorts the unmarked blocks into lost leaders and lost blocks held by lost ones.
  void mark_lost();

 private:
  std::size_t work_count = 0;
  void consider(std::uint32_t word, std::uint32_t at);
  // Reads a block's words: marking (leader < 0), or claiming for the lost group of `leader`.
  void read_block(std::size_t index, long leader);
};
