#pragma once
// The journal's storage: records numbered by sequence, each stored in the slot its sequence
// names. It knows nothing of limits or popping rules (journal.h): appenders take the next
// sequence and fill its slot, and the front is released up to a sequence its owner names.
//
// A ticket ring. An append takes its sequence with one locked add and writes its own slot, so
// appends on different threads never wait for one another; they run inside a ShareGate held
// shared (tracer/state/share_gate.h). Everything else here (reading, releasing, folding the
// ticket into the 64-bit sequence) runs with the gate closed: no append is inside then, so every
// sequence below end_sequence() has its record in place.
//
// Slots live in chunks of 1024 records of the plug-in's heap, found by sequence through a table
// of pages of chunk pointers (the table covers more records than a 32-bit process can hold, so
// no two live chunks share an entry). An append whose chunk does not exist yet makes it, under a
// small lock of its own, before taking its sequence; released chunks are kept as spares (two) or
// given back, and an emptied page likewise (one spare), so a steady journal takes no heap block
// at all (not even one a page, 2^20 records), and a journal that held millions of lines gives
// its chunks and pages back.
//
// A walk (journal_walk.h) pins the lines it has still to read: release_below() then releases none
// of them, so records that fell off the journal's front meanwhile keep their slots and chunks
// until the walk has moved past them; lines added after the walk began are released as
// they fall off, as without it. The storage a pin holds beyond the live journal is at most what
// the walk had left of the lines held when it began.
//
// Sequences are 64-bit; the shared ticket is 32-bit (a locked add of 64 bits is a compare-and-
// swap loop on this processor) and is folded into a 64-bit base whenever the gate is closed,
// which happens at least once a chunk on a journal that drops lines and long before 2^32
// records on one that grows (they would not fit in the address space).
#include <cstddef>
#include <cstdint>

#include "tracer/base/lock.h"
#include "tracer/journal/journal_record.h"

class JournalRing {
 public:
  static constexpr std::size_t kRecordsPerChunk = 1024;   // 16 KiB chunks
  static constexpr std::size_t kChunksPerPage = 1024;
  static constexpr std::size_t kPages = 256;

  JournalRing() = default;
  ~JournalRing();
  JournalRing(const JournalRing&) = delete;
  JournalRing& operator=(const JournalRing&) = delete;

  // ---- appenders, inside the gate held shared
  // Takes the next sequence for the record and stores it there; false when a chunk for it could
  // not be had. The sequence is then given back, unless a
  // later append took one meanwhile: it then stays empty (a hole: at() gives null, also once a
  // later append has made its chunk) and the append still reports false.
  bool append(const JournalRecord& record, std::uint64_t& sequence);
  // The sequence the next append would take (exact with the gate closed).
  std::uint64_t end_sequence() const {
    return base_sequence_ + (__atomic_load_n(&ticket_, __ATOMIC_ACQUIRE) - base_ticket_);
  }
  // Sequences below this have been released.
  std::uint64_t released() const { return released_; }

  // ---- with the gate closed
  // The record at `sequence` (released() <= sequence < end_sequence()), or null for a hole.
  const JournalRecord* at(std::uint64_t sequence) const;
  // Releases the records below `sequence` that no pin keeps: their chunks once wholly released.
  void release_below(std::uint64_t sequence);
  // A pin keeps the storage of the records of [sequence, end); each walk has one of its own and
  // moves `sequence` on as it goes. Pins keep everything from the lowest pin's sequence to the
  // highest pin's end.
  struct Pin {
    std::uint64_t sequence = 0;
    std::uint64_t end = 0;
    Pin* next = nullptr;
  };
  void pin(Pin& pin, std::uint64_t from, std::uint64_t to);
  void unpin(Pin& pin);   // the caller then releases what the pin held, if it should go
  // Folds the ticket into the 64-bit base.
  void rebase();

  // Heap bytes held: chunks (the spares included) and pages.
  std::size_t memory_bytes() const;
  std::size_t chunks() const { return chunks_; }

 private:
  struct Page {
    JournalRecord* chunk[kChunksPerPage];
    std::size_t used;
  };
  JournalRecord* chunk_of(std::uint64_t sequence) const;
  JournalRecord* make_chunk(std::uint64_t sequence);   // null when the heap refuses
  void retire_chunk(std::uint64_t chunk_number);

  // Alone on its line: every append on every thread writes it, and the words an append reads
  // next (below) then stay in each thread's cache instead of moving with it.
  alignas(64) std::uint32_t ticket_ = 0;
  alignas(64) std::uint32_t base_ticket_ = 0;   // changed with the gate closed only
  std::uint64_t base_sequence_ = 0;     // likewise
  std::uint64_t released_ = 0;          // likewise
  Page* pages_[kPages] = {};
  TracerLock make_lock_;                // making chunks and pages, and the spares
  JournalRecord* spare_[2] = {};
  Page* spare_page_ = nullptr;          // under make_lock_ or with the gate closed
  std::size_t chunks_ = 0;              // under make_lock_ or with the gate closed
  std::size_t page_count_ = 0;
  Pin* pins_ = nullptr;                 // with the gate closed only
  std::uint64_t above_pins_ = 0;        // released from the pins' end up to this, while pinned
};
