#pragma once
// The journal's storage: every thread that journals appends to a log of its own, and the journal
// is the logs merged in order when it is read. It knows nothing of limits or popping rules
// (journal.h): it keeps records in order, counts them, and releases what its owner says has
// fallen off the front.
//
// An append writes its own thread's log and its address region's word, nothing else: records of
// different threads never share a cache line, a region's word is shared only by threads whose
// events fall in that 1 MiB region (hashed over 256 words), and no append waits for another or
// for the console. Its order is a key of its own (a logical clock): larger than the thread's own
// last key, than the last key given to an event on the same address region, and than every key
// of the journal as the console last read it (the epoch, in the key's high half). So each
// thread's events keep their order, and each block's events keep the order they happened in
// whichever threads they came from (a release is journaled before the host takes the block back,
// an allocation after the host made it); events of different threads on unrelated blocks, between
// two cuts, may come in another order than they happened in. Keys are unique (the low bits name
// the log).
//
// A line's sequence number is its rank by key among all lines ever added: the count of lines
// before it. The console reads the journal as of a cut: it moves the epoch on and waits until no
// append that read the old epoch is under way; every line of the older epochs is then stored,
// and the cut's end is their count. Lines added later have larger keys, so the lines read at one
// cut keep their sequence numbers at every later one.
//
// A log is a list of chunks of 1024 records of the plug-in's heap. Its thread fills the last one
// and opens the next, and, when it does, gives back its own chunks that surely fell off the front:
// those of records with at least `keep` newer lines of its own (journal.h sets it to the most
// lines the journal can hold). The console gives back the rest (release_below), exactly.
//
// An append never waits for the heap while a chunk can be had otherwise: under Wine a heap call
// may wait milliseconds while the console works the heap hard (a save's large copies), whichever
// heap. Its next chunk is, in turn: its log's spare; the oldest chunk of any log whose lines
// surely fell off the front (at least `keep` newer lines in the whole journal) and that no pin
// keeps, so a full journal feeds itself however long the console leaves it alone; a chunk of the
// store's reserve; and only then a chunk of the heap. Chunks given back go to the reserve first.
// The console tops the reserve up as it takes the journal's handle (every command, every slice of
// a walk), to what the logs took from the reserve and the heap since the time before, and trims
// it down as that demand falls; during its long work between two takes (a registry's copy and
// rows) it only tops it up, to what the logs took since the last take. The reserve never holds
// more than kReserveMost chunks, nor more than the journal's own `keep` lines' worth and two
// chunks. The console also grows a log's chunk table ahead, so an append finds room in it.
//
// A walk (journal_walk.h) pins the lines it has still to read: chunks holding a pinned line are
// given back by nobody, so records that fell off the journal's front meanwhile keep their storage
// until the walk has moved past them; lines added after the walk began are released as they fall
// off, as without it.
//
// Threads end: a log outlives its thread with its records, and the next thread that journals
// takes it over (found through a fiber-local slot whose callback runs at thread exit). At most
// kMaxLogs exist; a thread beyond that drops its records (counted).
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "tracer/base/lock.h"
#include "tracer/journal/journal_record.h"

class JournalStore {
 public:
  static constexpr std::size_t kRecordsPerChunk = 1024;
  static constexpr std::size_t kMaxLogs = 128;   // the low 7 bits of a key name its log
  // 3 MiB: some 8 ms of eight threads' appends at their fastest, should the console be kept
  // from its next cut that long.
  static constexpr std::size_t kReserveMost = 128;

  JournalStore() = default;
  ~JournalStore();
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  // ---- appenders, any thread
  // Stores the record on this thread's log while `live` holds; false when not live, or when no
  // storage could be had (then counted dropped).
  bool append(const JournalRecord& record, const bool& live);
  // Records dropped for want of storage.
  std::uint64_t dropped() const { return __atomic_load_n(&dropped_, __ATOMIC_RELAXED); }
  void count_drop() { __atomic_add_fetch(&dropped_, 1, __ATOMIC_RELAXED); }

  // ---- the console, one thread at a time (the journal's lock)
  // The cut: the count of lines ever added, every one of them stored.
  std::uint64_t cut();
  // Waits until no append is under way (after `live` was cleared, none starts).
  void wait_idle();
  // The lines an append's own thread may give back: those with this many newer lines of its own.
  void set_keep(std::uint64_t lines);
  // Copies the lines [from, to) (below the cut, not released) in order into `out`; returns how
  // many (to - from unless some was released).
  std::size_t copy(std::uint64_t from, std::uint64_t to, JournalRecord* out);
  // Gives back the storage of the lines below `sequence` that no pin keeps.
  void release_below(std::uint64_t sequence);
  // Sizes the reserve to the logs' demand since the last call, taking chunks from the heap or
  // giving them back, and grows the logs' chunk tables ahead (the console, as it takes the
  // journal's handle).
  void refill();
  // The same between two refills, for the console's long work: it raises the reserve to the
  // demand so far, never lowers it.
  void top_up();
  // A pin keeps the lines from `sequence` up to the cut's end when pinned; a walk moves it on.
  struct Pin {
    std::uint64_t from_key = 0;
    std::uint64_t to_key = 0;
    Pin* next = nullptr;
  };
  void pin(Pin& pin, std::uint64_t sequence);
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
  // Heap bytes held: chunks (the spares and the reserve included) and logs.
  std::size_t memory_bytes() const;
  std::size_t chunks() const { return __atomic_load_n(&chunks_, __ATOMIC_RELAXED); }
  // Chunks in the reserve, and their bytes (counted in memory_bytes()).
  std::size_t reserved() const { return __atomic_load_n(&reserved_, __ATOMIC_RELAXED); }
  std::size_t reserve_bytes() const { return reserved() * sizeof(Chunk); }

 private:
  struct Entry {
    std::uint64_t key;
    JournalRecord record;
  };
  struct Chunk {
    std::uint64_t first;   // the log's count of records before this chunk's first
    std::uint32_t used;    // entries stored; written by the log's thread alone
    Entry entry[kRecordsPerChunk];
  };
  // A thread's log. The fields its thread writes on every append lie 64 bytes or more from
  // either end of the block, so no other block of the heap shares their cache line.
  struct Log {
    char before[64];
    std::uint32_t busy;     // 1 while an append is under way
    std::uint32_t epoch;    // the epoch the append under way read
    std::uint64_t key;      // the last key given
    Chunk* tail;            // the chunk appends go to; changed under lock_
    char after[64];
    // The chunks held, oldest first (the tail last); under lock_.
    Chunk** chunk;
    std::uint32_t chunk_count, chunk_room;
    std::uint64_t ended;    // its count of records when it holds no chunk
    Chunk* spare;           // a chunk given back, for its next one; under lock_
    std::uint32_t id;       // the low bits of its keys
    bool orphan;            // its thread has ended; under lock_
    JournalStore* store;
  };
  static constexpr unsigned kRegions = 256;
  static constexpr unsigned kRegionBits = 20;   // as large as a heap's first segment
  struct alignas(64) Region {
    std::uint64_t key;      // the last key given to an event on an address of the region
  };
  static void NTAPI thread_ended(void* log);
  class Merge;   // the logs' lines in key order from a key on (journal_store.cpp)

  Log* own_log() const;
  Log* attach();                    // this thread's log, taken over or made (null: none)
  Chunk* open_chunk(Log& log);      // the log's next chunk (null when the heap refuses)
  // The oldest chunk of any log that surely fell off the front and no pin keeps, unlinked; or
  // null. Under lock_.
  Chunk* recycle();
  // The reserve: slots taken and filled with one locked exchange each, never a wait.
  Chunk* pop_reserve();
  bool push_reserve(Chunk* chunk);  // false when it holds its `want_` already
  std::size_t reserve_most() const; // the reserve's bound for the journal's present `keep`
  // Takes or gives back chunks until the reserve holds `want`, then grows the chunk tables ahead.
  void fill_reserve(std::size_t want);
  // Grows the log's chunk table when it is half full (the console, ahead of the appends).
  void grow_table(Log& log);
  struct Region;
  // The key of the log's next record on `region`, as of `epoch`.
  std::uint64_t next_key(Log& log, Region& region, std::uint32_t epoch);
  // This log's count of records with keys below `key` (all its released ones are below).
  std::uint64_t count_below(const Log& log, std::uint64_t key) const;
  std::uint64_t count_below(std::uint64_t key) const;
  // A key below which lie exactly `sequence` lines: the line's own, or past the newest. Under
  // lock_, which a long search lets go of now and then when `let_go` (the lines from `sequence`
  // on must keep their storage meanwhile: pinned, or no concern of the caller's).
  std::uint64_t key_of(std::uint64_t sequence, bool let_go = true);
  // Whether the line at `sequence` is found by moving on from `from`, the count below `from_key`
  // (then its key is in `key`).
  bool key_after(std::uint64_t from, std::uint64_t from_key, std::uint64_t sequence, std::uint64_t& key) const;
  // The index of the log's chunk holding its record number `at`, or chunk_count.
  std::uint32_t chunk_holding(const Log& log, std::uint64_t at) const;
  // Unlinks the chunks of `log` that `drop` says go and no pin keeps, the tail only when
  // `tail_too`, onto `freed` (a list through each chunk's first entry); under lock_.
  template <typename Drop> void unlink_chunks(Log& log, bool tail_too, Drop drop, Chunk*& freed);
  // Keeps the first of `freed` as the log's spare if it has none; under lock_.
  void keep_spare(Log& log, Chunk*& freed);
  void give_back(Chunk* freed);     // the rest, to the reserve and the heap, with lock_ released
  const Pin* pin_of(const Chunk& chunk) const;   // a pin that keeps the chunk, or null
  // The first of the log's chunks from `lo` on whose first key is `key` or more (or that is
  // empty), or chunk_count.
  std::uint32_t first_from(const Log& log, std::uint32_t lo, std::uint64_t key) const;

  alignas(64) std::uint32_t epoch_ = 1;   // read by every append, moved on by the console
  alignas(64) Region regions_[kRegions] = {};
  std::uint32_t keep_ = 0xFFFFFFFFu;      // read by appenders, set by the console
  Log* logs_[kMaxLogs] = {};
  std::uint32_t log_count_ = 0;           // logs only ever added; under lock_ (read without)
  mutable TracerLock lock_;               // chunk lists, spares, pins, logs
  std::size_t chunks_ = 0;                // chunks in logs; under lock_
  Pin* pins_ = nullptr;                   // under lock_
  std::uint64_t cut_key_ = 0;             // keys below it are the cut's (the console's)
  std::uint64_t cut_end_ = 0;
  std::uint64_t cached_sequence_ = 0;     // the key of_key found last (walks go in order)
  std::uint64_t cached_key_ = 0;
  std::uint64_t found_sequence_ = 0;      // the last key_of searched for (a moving front)
  std::uint64_t found_key_ = 0;
  std::uint64_t dropped_ = 0;
  Chunk* reserve_[kReserveMost] = {};
  std::uint32_t reserved_ = 0;           // chunks in reserve_ (and pushes under way)
  std::uint32_t want_ = 0;               // the reserve's size, set at refill()
  std::uint32_t taken_ = 0;              // chunks appends took from the reserve or the heap
  std::uint32_t taken_seen_ = 0;         // taken_ at the last refill() (the console's)
  DWORD tls_ = TLS_OUT_OF_INDEXES;        // this store's log of the running thread
  DWORD fls_ = FLS_OUT_OF_INDEXES;        // the same, with a callback at thread exit
  bool gone_ = false;
};
