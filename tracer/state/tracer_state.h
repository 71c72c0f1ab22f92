#pragma once
// The one owner of the tracer's state: its locks, the liveness flag, the registry, the journal
// (with its line limit) and the tracing switch. The registry's shards and the journal are
// reachable only through a Held handle, which holds the part's lock (and marks the thread as
// inside the tracer's work) for as long as it lives.
//
// THE RULE: no host function is called while a tracer lock is held. The host may allocate, free
// or print from inside any of its functions, and that runs a detour that needs a tracer lock,
// possibly one this thread holds or one whose holder waits for the host. Reading host memory
// under a lock is allowed (an object's type records, its id word): those are plain loads, no
// code of the host runs. Enforced here: every handle counts itself in this thread's work word,
// `tracer_holds_lock()` tells whether any is held, and debug builds assert that a thread taking
// a handle holds none (handles never nest: no lock order to get wrong, and no hold that waits
// for a second lock). Tests check the same in their stand-ins for the host's functions.
//
// Locks: one per registry shard, kept on the shard's own line (events on blocks in different
// address regions do not meet), each spinning briefly and then sleeping until a release
// (lock.h); and the journal's, which the console's handle holds. Appends take no lock: each
// goes to its own thread's log (tracer/journal/journal_store.h).
//
// Liveness: set once the registry and journal are built, cleared (under every lock, and once no
// append is under way) before they are torn down. A handle taken while the tracer is not live is
// empty (false): detours and commands then leave everything alone.
#include <windows.h>

#include <atomic>
#include <cassert>
#include <cstdint>

#include "tracer/journal/journal.h"
#include "tracer/registry/registry.h"
#include "tracer/base/lock.h"
#include "tracer/state/work_flag.h"

class TracerState {
 public:
  static constexpr unsigned kShards = AllocRegistry::kShards;

  // A part of the state under its lock, or empty. Movable, not copyable.
  template <typename Part, typename Lock> class Held {
   public:
    Held(Held&& other) noexcept : part_(other.part_), lock_(other.lock_), was_inside_(other.was_inside_) {
      other.lock_ = nullptr;
      other.part_ = nullptr;
    }
    ~Held() {
      if (!lock_) return;
      lock_->unlock();
      std::uintptr_t word = work_word() - kOneTracerLock;
      set_work_word(was_inside_ ? word : word & ~kInsideTracer);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;

    explicit operator bool() const { return part_ != nullptr; }
    Part* operator->() const { return part_; }
    Part& operator*() const { return *part_; }

   private:
    friend class TracerState;
    // `live` is read once the lock is held.
    Held(Part* part, Lock& lock, const bool& live) : lock_(&lock) {
      std::uintptr_t word = work_word();
      assert(word < kOneTracerLock && "tracer handles never nest");
      was_inside_ = (word & kInsideTracer) != 0;
      // Marked before the lock is taken: a detour this thread reaches while waiting or holding
      // passes straight to the host.
      set_work_word((word | kInsideTracer) + kOneTracerLock);
      lock.lock();
      part_ = live ? part : nullptr;
    }
    Part* part_ = nullptr;
    Lock* lock_;
    bool was_inside_ = false;
  };
  using Shard = Held<RegistryShard, TracerLock>;
  using Journal = Held<ObjectJournal, TracerLock>;

  // The whole registry with every shard's lock held, for a scan that needs it still: no record is
  // added, changed or removed until this is let go (an allocating thread waits in its detour).
  // Counts as one handle of this thread; empty when the tracer is not live.
  class AllShards {
   public:
    AllShards(AllShards&& other) noexcept : state_(other.state_), registry_(other.registry_), was_inside_(other.was_inside_) {
      other.state_ = nullptr;
      other.registry_ = nullptr;
    }
    ~AllShards();
    AllShards(const AllShards&) = delete;
    AllShards& operator=(const AllShards&) = delete;
    AllShards& operator=(AllShards&&) = delete;
    explicit operator bool() const { return registry_ != nullptr; }
    AllocRegistry* operator->() const { return registry_; }
    AllocRegistry& operator*() const { return *registry_; }

   private:
    friend class TracerState;
    explicit AllShards(TracerState& state);
    TracerState* state_;
    AllocRegistry* registry_ = nullptr;
    bool was_inside_ = false;
  };
  AllShards all_shards() { return AllShards(*this); }

  TracerState();
  ~TracerState();
  TracerState(const TracerState&) = delete;
  TracerState& operator=(const TracerState&) = delete;

  Shard shard_of(const void* address) {
    RegistryShard& s = registry_.shard(AllocRegistry::shard_index(address));
    s.prefetch(address);   // the key line comes in while the lock is taken
    return Shard(&s, s.owner_lock(), live_);
  }
  Shard shard(unsigned index) {
    RegistryShard& s = registry_.shard(index);
    return Shard(&s, s.owner_lock(), live_);
  }
  // The journal as of a cut taken now (ObjectJournal::sync), its storage's reserve topped up: for
  // the console and for maintenance.
  Journal journal() {
    Journal held = synced(Journal(&journal_, journal_lock_, live_));
    if (held) held->refill_storage();
    return held;
  }
  // The same whether or not the tracer is live: for a walk to let go of its pin (the journal's
  // storage lasts as long as the state).
  Journal journal_even_gone() { return synced(Journal(&journal_, journal_lock_, kAlways)); }
  // Tops up the journal storage's reserve without a cut, for the console's long work between two
  // takes of the journal (a registry's copy, its rows), so that appending threads keep finding
  // chunks there rather than waiting on a heap the console works hard.
  void top_up_journal() {
    Journal held(&journal_, journal_lock_, live_);
    if (held) held->top_up_storage();
  }
  // A detour's record, appended to its thread's log (false: not stored, or not live).
  bool append(const JournalRecord& record);

  // The registry's generation lives beside its shards and moves without a lock.
  unsigned generation() const { return registry_.generation(); }
  unsigned mark() { return registry_.mark(); }
  // Live tracked blocks, each shard read as it stands.
  std::size_t tracked_blocks() const { return registry_.size(); }
  std::size_t shard_size(unsigned index) const { return registry_.shard(index).size(); }

  // The tracing switch: detours read it without a lock; commands set it under the journal's.
  bool tracing() const { return tracing_.load(std::memory_order_relaxed); }
  void set_tracing(Journal& held, bool on) {
    (void)held;
    tracing_.store(on, std::memory_order_relaxed);
  }

  // Set at process exit, when the system has already killed every other thread wherever it was:
  // from then on the detours go straight to the host and nothing waits for a lock.
  bool exiting() const { return exiting_.load(std::memory_order_relaxed); }
  // Process exit: marks the tracer exiting and gone; a part whose lock a killed thread left held
  // may be half-changed, so it is replaced by an empty one without being destroyed (its memory
  // goes with the process).
  void process_exit();

  // Takes and releases every lock in turn: every holder that was inside has left.
  void drain();
  // Marks the tracer gone (or back, for tests that revive it) under every lock.
  void set_live(bool live);

 private:
  void lock_all();
  void unlock_all();
  static Journal synced(Journal held) {
    if (held) held->sync();
    return held;
  }

  AllocRegistry registry_;   // each shard's lock on the shard's own cache line
  TracerLock journal_lock_;
  ObjectJournal journal_;
  bool live_ = false;   // written under every lock, read under any and by appends
  static constexpr bool kAlways = true;
  std::atomic<bool> tracing_{false};
  std::atomic<bool> exiting_{false};
};

extern TracerState tracer;

// Script variables: the host writes them through their addresses, so they stay plain ints;
// the detours read them with read_switch.
extern int Zelvin_debug_objects;   // non-zero: object lines on standard output
extern int Zelvin_debug_memory;    // non-zero: allocation lines on standard output
