#pragma once
// The tracer's locks: one word each, taken with one locked exchange and released with one
// locked exchange when nobody waits.
//
// A detour holds a lock for a registry change, a few hundred instructions at most; the system's
// slim reader/writer lock costs several times the exchange there. A thread that finds the lock
// held spins briefly (SpinBudget: the holder is about to leave), then sleeps on the word
// itself (WaitOnAddress) until a release wakes it: no timed sleep, so a release is never missed
// by a millisecond. The lock is fair enough that no waiter starves: a woken waiter that finds the
// lock taken again by a thread that never slept marks the word "hand over", and the next release
// then gives the lock to a waiter that has slept instead of freeing it for whoever comes first
// (a thread that has only just gone to sleep waits for the next one).
//
// Without WaitOnAddress (systems before Windows 8) a waiter yields its time slice in a loop
// instead of sleeping.
//
// Not re-entrant: a thread that already holds it must never take it again (the tracer's
// re-entrancy guard, tracer/state/work_flag.h, keeps detours from doing so).
#include <cstdint>

// How long a waiter spins before it sleeps: about 100 microseconds, by the time stamp counter
// (a pause takes from a few to over a hundred cycles, depending on the processor). Longer than
// any hold but a console command's slice (tens of microseconds): a waiter that sleeps may, on a
// busy machine, wait a whole scheduler tick (several milliseconds) before it runs again.
class SpinBudget {
 public:
  SpinBudget() : start_(__builtin_ia32_rdtsc()) {}
  bool more() {
    __builtin_ia32_pause();
    return (++spins_ & 15) || __builtin_ia32_rdtsc() - start_ < kTicks;
  }

 private:
  static constexpr unsigned long long kTicks = 250000;
  unsigned long long start_;
  unsigned spins_ = 0;
};

class TracerLock {
 public:
  void lock() {
    std::uint32_t expected = 0;
    if (!__atomic_compare_exchange_n(&word_, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      lock_contended();
  }
  bool try_lock() {
    std::uint32_t expected = 0;
    return __atomic_compare_exchange_n(&word_, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
  }
  void unlock() {
    std::uint32_t expected = kHeld;
    if (!__atomic_compare_exchange_n(&word_, &expected, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
      unlock_contended();
  }
  // Takes and releases the lock: every holder that was inside has left.
  void drain() {
    lock();
    unlock();
  }

  // For tests: threads asleep on the word now.
  unsigned sleepers() const { return __atomic_load_n(&word_, __ATOMIC_RELAXED) / kSleeper; }
  // For tests: a woken sleeper found the lock taken again and asked the next release to hand over.
  bool hand_over_asked() const { return (__atomic_load_n(&word_, __ATOMIC_RELAXED) & kStarving) != 0; }

 private:
  // The word: bit 0 held, bit 1 handed over (held for the next sleeper to take), bit 2 a sleeper
  // asks for the hand-over, the rest the number of sleeping (or about to sleep) waiters.
  static constexpr std::uint32_t kHeld = 1, kHanded = 2, kStarving = 4, kSleeper = 8;

  void lock_contended();
  void unlock_contended();

  std::uint32_t word_ = 0;
};

// Whether waiters sleep on the lock word (WaitOnAddress was found) or yield in a loop.
bool tracer_lock_sleeps();

// The kernel wait the locks sleep on: returns once `*word` differs from `seen` or a wake came
// (or at once if it already differs; spuriously now and then: callers check again). Without
// WaitOnAddress, yields the time slice instead.
void wait_on_word(std::uint32_t* word, std::uint32_t seen);
void wake_word_all(std::uint32_t* word);
