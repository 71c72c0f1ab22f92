#pragma once
// The tracer's lock: one word, taken with one locked exchange and released with one plain store
// (x86 keeps stores in order, so the store publishes everything written under the lock).
//
// Every detour takes it twice per new/delete pair, for a registry change and a journal record,
// a few hundred instructions at most; the system's slim reader/writer lock costs several times
// the exchange there (two interlocked operations and two calls per use). Waiters spin briefly,
// then yield their time slice, then sleep a millisecond at a time, so a holder that was preempted,
// or runs at a lower priority, gets the processor back; the longer holders (a report's copy, a
// registry compaction) are console commands, rare and a few milliseconds long.
//
// Not re-entrant: a thread that already holds it must never take it again (the tracer's
// re-entrancy guard, tracer/lock.h, keeps detours from doing so).
class SpinLock {
 public:
  void lock() {
    if (__atomic_exchange_n(&word_, 1, __ATOMIC_ACQUIRE) != 0) lock_contended();
  }
  bool try_lock() { return __atomic_exchange_n(&word_, 1, __ATOMIC_ACQUIRE) == 0; }
  void unlock() { __atomic_store_n(&word_, 0, __ATOMIC_RELEASE); }

 private:
  void lock_contended();
  int word_ = 0;
};
