#pragma once
// A gate that many threads pass at once (shared) and one thread closes (exclusive): the
// journal's appends pass it shared, so they never wait for one another; the journal's
// maintenance and the console's work on it close it, and wait for the appends inside to leave.
//
// One word: the top bit "closed", the rest the number of sharers inside. Entering shared is one
// locked add, leaving one locked subtract; only a closed gate sends a sharer to the slow path,
// where it backs out, spins briefly and then sleeps on the word until the gate opens. Closers
// queue on a TracerLock of their own (spinning, then sleeping, handed over fairly), close the
// gate, and wait for the count to drain; the last sharer out wakes them.
//
// Sharers are not starved by closers in a row: a closer that opens the gate while sharers wait
// lets them in before the next closer may close it again (it waits a bounded while for them).
#include <cstdint>

#include "tracer/state/lock.h"

class ShareGate {
 public:
  void enter_shared() {
    if (__builtin_expect(__atomic_add_fetch(&word_, 1, __ATOMIC_SEQ_CST) & kClosed, 0)) enter_slow();
  }
  void leave_shared() {
    if (__builtin_expect(__atomic_sub_fetch(&word_, 1, __ATOMIC_SEQ_CST) == kClosed, 0)) wake();
  }

  // Exclusive: as a lock (tracer/state/tracer_state.h holds it through a handle).
  void lock();
  bool try_lock();
  void unlock();
  void drain() {
    lock();
    unlock();
  }

  // For tests: sharers inside now, whether the gate is closed, threads asleep on it.
  unsigned sharers() const { return __atomic_load_n(&word_, __ATOMIC_RELAXED) & ~kClosed; }
  bool closed() const { return (__atomic_load_n(&word_, __ATOMIC_RELAXED) & kClosed) != 0; }
  unsigned sleepers() const { return __atomic_load_n(&sleepers_, __ATOMIC_RELAXED); }

 private:
  static constexpr std::uint32_t kClosed = 0x80000000u;
  void enter_slow();
  void wake();

  std::uint32_t word_ = 0;
  std::uint32_t sleepers_ = 0;   // threads asleep (or about to sleep) on word_
  TracerLock closers_;
};
