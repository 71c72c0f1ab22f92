#pragma once
// A gate that many threads pass at once (shared) and one thread closes (exclusive): the
// journal's appends pass it shared, so they never wait for one another; the journal's
// maintenance and the console's work on it close it, and wait for the appends inside to leave.
//
// Sharers count themselves in lanes, one cache line each, chosen by thread id: entering is one
// locked add on the thread's own lane and a read of the gate's word, leaving one locked subtract,
// so threads passing side by side write no line in common (with one shared count, every append
// on every thread moved that line twice). The word holds only "closed", and changes only when a
// closer comes. Threads whose ids fall on one lane share its count; nothing else depends on it.
//
// Closing: set "closed" in the word, then wait until every lane is empty (a closer reads the
// lanes after its flag, a sharer the flag after its lane: one of the two sees the other). A
// sharer that finds the gate closed backs out of its lane, spins briefly and then sleeps on the
// word until the gate opens. A sharer leaving a closed gate counts a departure and wakes the
// closer, which sleeps on that count (after its spin) when lanes stay busy. Closers queue on a
// TracerLock of their own (spinning, then sleeping, handed over fairly).
//
// Sharers are not starved by closers in a row: a closer that opens the gate while sharers wait
// lets them in before the next closer may close it again (it waits a bounded while for them).
#include <cstdint>

#include "tracer/base/lock.h"
#include "tracer/state/thread_block.h"

class ShareGate {
 public:
  static constexpr unsigned kLanes = 32;

  void enter_shared() {
    std::uint32_t* lane = own_lane();
    __atomic_add_fetch(lane, 1, __ATOMIC_SEQ_CST);
    if (__builtin_expect(__atomic_load_n(&word_, __ATOMIC_SEQ_CST) & kClosed, 0)) enter_slow(lane);
  }
  void leave_shared() { leave(own_lane()); }

  // Exclusive: as a lock (tracer/state/tracer_state.h holds it through a handle).
  void lock();
  bool try_lock();
  void unlock();
  void drain() {
    lock();
    unlock();
  }

  // For tests: sharers inside now, whether the gate is closed, threads asleep on it, and whether
  // the closer sleeps (or is about to) waiting for the sharers to leave.
  unsigned sharers() const;
  bool closed() const { return (__atomic_load_n(&word_, __ATOMIC_RELAXED) & kClosed) != 0; }
  unsigned sleepers() const { return __atomic_load_n(&sleepers_, __ATOMIC_RELAXED); }
  bool closer_asleep() const { return __atomic_load_n(&closer_sleeps_, __ATOMIC_RELAXED) != 0; }

 private:
  static constexpr std::uint32_t kClosed = 1;
  struct alignas(64) Lane {
    std::uint32_t count;
  };

  std::uint32_t* own_lane() {
    return &lanes_[(teb_thread_id() >> 2) % kLanes].count;   // ids are multiples of four
  }
  void leave(std::uint32_t* lane) {
    if (__builtin_expect(__atomic_sub_fetch(lane, 1, __ATOMIC_SEQ_CST) == 0, 1) &&
        __builtin_expect(__atomic_load_n(&word_, __ATOMIC_SEQ_CST) & kClosed, 0))
      departed();
  }
  bool lanes_empty() const;
  void enter_slow(std::uint32_t* lane);
  void departed();
  void wake();

  Lane lanes_[kLanes] = {};
  alignas(64) std::uint32_t word_ = 0;   // kClosed, or 0
  std::uint32_t sleepers_ = 0;           // sharers asleep (or about to sleep) on word_
  std::uint32_t departures_ = 0;         // sharers that left a closed gate; the closer sleeps on it
  std::uint32_t closer_sleeps_ = 0;      // 1 while the closer sleeps (or is about to) on departures_
  TracerLock closers_;
};
