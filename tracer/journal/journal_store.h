#pragma once
// The journal's storage: every thread that journals appends to a log of its own, and the journal
// is the logs merged in sequence order when it is read. It knows nothing of limits or popping
// rules (journal.h): it hands out sequences, keeps records, and releases what its owner says has
// fallen off the front.
//
// An append touches its own thread's log alone, besides taking its sequence with one locked add
// on the shared ticket: records of different threads never share a cache line, and no append
// waits for another or for the console. The sequence keeps one order across threads, so each
// block's events stay in the order they happened whichever threads they came from (a release is
// journaled before the host takes the block back, an allocation after the host made it).
//
// A log is a list of chunks of 1024 records of the plug-in's heap. Its thread fills the last one
// and makes the next (spares first: a steady journal takes no heap block), and, when it does,
// gives back its own chunks that surely fell off the front: those of records with at least
// `keep` newer lines in the journal (journal.h sets it to the most lines the journal can hold).
// The console gives back the rest (release_below), exactly.
//
// Reading (the console, under the journal's own lock) takes a cut first: the ticket's value T,
// then a wait until every append that took a sequence below T has stored its record (each log
// shows whether an append is under way, and its sequence). Every sequence below the cut then has
// its record in one log (an append that finds no storage takes no sequence: no holes), and
// records read under the storage lock cannot be given back meanwhile.
//
// A walk (journal_walk.h) pins the lines it has still to read: chunks holding a pinned sequence
// are given back by nobody, so records that fell off the journal's front meanwhile keep their
// storage until the walk has moved past them; lines added after the walk began are released as
// they fall off, as without it.
//
// Threads end: a log outlives its thread with its records, and the next thread that journals
// takes it over (found through a fiber-local slot whose callback runs at thread exit). Logs are
// given back with the storage; at most kMaxLogs exist, a thread beyond that drops its records
// (counted).
//
// Sequences are 64-bit, the ticket 32-bit (a locked add of 64 bits is a compare-and-swap loop on
// this processor): a ticket is widened against a reference the append that takes a ticket
// divisible by 2^28 moves on, well before the 32 bits wrap.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "tracer/base/lock.h"
#include "tracer/journal/journal_record.h"

class JournalStore {
 public:
  static constexpr std::size_t kRecordsPerChunk = 1024;
  static constexpr std::size_t kMaxLogs = 128;

  JournalStore() = default;
  ~JournalStore();
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  // ---- appenders, any thread
  // Stores the record at the next sequence on this thread's log while `live` holds; false when
  // not live, or when no storage could be had (then counted dropped, and no sequence taken).
  bool append(const JournalRecord& record, const bool& live, std::uint64_t* sequence = nullptr);
  // Records dropped for want of storage.
  std::uint64_t dropped() const { return __atomic_load_n(&dropped_, __ATOMIC_RELAXED); }
  void count_drop() { __atomic_add_fetch(&dropped_, 1, __ATOMIC_RELAXED); }

  // ---- the console, one thread at a time (the journal's lock)
  // The cut: every sequence below the value returned has its record stored.
  std::uint64_t cut();
  // Waits until no append is under way (after `live` was cleared, none starts).
  void wait_idle();
  // The lines an append's own thread may give back: those with this many newer lines.
  void set_keep(std::uint64_t lines);
  // Copies the records of [from, to) (below the cut, not released) in sequence order into
  // `out`; returns how many (to - from unless some was released).
  std::size_t copy(std::uint64_t from, std::uint64_t to, JournalRecord* out);
  // Gives back the storage of the records below `sequence` that no pin keeps.
  void release_below(std::uint64_t sequence);
  // A pin keeps the records of [sequence, end); a walk moves `sequence` on as it goes.
  struct Pin {
    std::uint64_t sequence = 0;
    std::uint64_t end = 0;
    Pin* next = nullptr;
  };
  void pin(Pin& pin, std::uint64_t from, std::uint64_t to);
  void move_pin(Pin& pin, std::uint64_t sequence);
  void unpin(Pin& pin);   // the caller then releases what the pin held, if it should go

  // False while the storage's own lock is held (at process exit, by a killed thread).
  bool unlocked() {
    if (!lock_.try_lock()) return false;
    lock_.unlock();
    return true;
  }
  // Whether this thread's next append needs a chunk it has not got.
  bool next_append_needs_chunk() const;
  // Heap bytes held: chunks (the spares included) and logs.
  std::size_t memory_bytes() const;
  std::size_t chunks() const { return __atomic_load_n(&chunks_, __ATOMIC_RELAXED); }

 private:
  struct Entry {
    std::uint64_t sequence;
    JournalRecord record;
  };
  struct Chunk {
    Chunk* next;
    std::uint32_t used;   // entries stored; written by the log's thread alone
    Entry entry[kRecordsPerChunk];
  };
  // A thread's log. The fields its thread writes on every append lie 64 bytes or more from
  // either end of the block, so no other block of the heap shares their cache line.
  struct Log {
    char before[64];
    std::uint32_t busy;      // 1 while an append is under way
    std::uint32_t pending;   // the ticket of the append under way
    Chunk* tail;             // the chunk appends go to; changed under lock_
    char after[64];
    Chunk* head;             // the oldest chunk held; under lock_
    bool orphan;             // its thread has ended; under lock_
    JournalStore* store;
  };
  static void NTAPI thread_ended(void* log);

  Log* own_log() const;
  Log* attach();                   // this thread's log, taken over or made (null: none)
  Chunk* open_chunk(Log& log);     // the log's next chunk (null when the heap refuses)
  std::uint64_t widen(std::uint32_t ticket) const;
  void move_reference(std::uint32_t ticket, std::uint64_t sequence);
  // Unlinks the chunks of `log` wholly below `below` that no pin keeps, the tail too when
  // `tail_too`, onto `freed`; under lock_.
  void unlink_chunks(Log& log, std::uint64_t below, bool tail_too, Chunk*& freed);
  void give_back(Chunk* freed);    // with lock_ released: to the spares or the heap
  bool pinned(const Chunk& chunk) const;

  alignas(64) std::uint32_t ticket_ = 0;   // alone on its line: every append writes it
  alignas(64) std::uint32_t ref_version_ = 0;   // odd while the reference moves
  std::uint32_t ref_ticket_ = 0;
  std::uint64_t ref_sequence_ = 0;
  std::uint32_t keep_ = 0xFFFFFFFFu;      // read by appenders, set by the console
  Log* logs_[kMaxLogs] = {};
  std::uint32_t log_count_ = 0;           // logs only ever added; under lock_ (read without)
  mutable TracerLock lock_;               // chunk lists, spares, pins, logs
  Chunk* spare_ = nullptr;               // one chunk given back, for the next one made
  std::size_t chunks_ = 0;                // chunks in logs; under lock_
  Pin* pins_ = nullptr;                   // under lock_
  std::uint64_t dropped_ = 0;
  DWORD tls_ = TLS_OUT_OF_INDEXES;        // this store's log of the running thread
  DWORD fls_ = FLS_OUT_OF_INDEXES;        // the same, with a callback at thread exit
  bool gone_ = false;
};
