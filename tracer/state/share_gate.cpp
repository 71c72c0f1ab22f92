#include "tracer/state/share_gate.h"

#include <windows.h>

namespace {
// How long a closer lets sharers that waited for the last opening in, before it closes again.
constexpr unsigned kTurnSpins = 2000;
}  // namespace

void ShareGate::wake() {
  if (__atomic_load_n(&sleepers_, __ATOMIC_SEQ_CST)) wake_word_all(&word_);
}

void ShareGate::enter_slow() {
  for (;;) {
    // Backed out, so that a closer waiting for the count to drain is not held up by us.
    if (__atomic_sub_fetch(&word_, 1, __ATOMIC_SEQ_CST) == kClosed) wake();
    SpinBudget spin;
    for (;;) {
      std::uint32_t w = __atomic_load_n(&word_, __ATOMIC_SEQ_CST);
      if (!(w & kClosed)) break;
      if (spin.more()) continue;
      __atomic_add_fetch(&sleepers_, 1, __ATOMIC_SEQ_CST);
      // Checked again after counting ourselves: an opening before this point is seen here, one
      // after it wakes us.
      if (__atomic_load_n(&word_, __ATOMIC_SEQ_CST) == w) wait_on_word(&word_, w);
      __atomic_sub_fetch(&sleepers_, 1, __ATOMIC_SEQ_CST);
    }
    if (!(__atomic_add_fetch(&word_, 1, __ATOMIC_SEQ_CST) & kClosed)) return;
  }
}

void ShareGate::lock() {
  closers_.lock();
  // Sharers that slept through the last closing get their turn first (bounded: a closer never
  // waits long for a sharer that does not come).
  for (unsigned i = 0; i < kTurnSpins && __atomic_load_n(&sleepers_, __ATOMIC_SEQ_CST); ++i) __builtin_ia32_pause();
  __atomic_fetch_or(&word_, kClosed, __ATOMIC_SEQ_CST);
  SpinBudget spin;
  for (;;) {
    std::uint32_t w = __atomic_load_n(&word_, __ATOMIC_SEQ_CST);
    if (w == kClosed) return;
    if (spin.more()) continue;
    __atomic_add_fetch(&sleepers_, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&word_, __ATOMIC_SEQ_CST) == w) wait_on_word(&word_, w);
    __atomic_sub_fetch(&sleepers_, 1, __ATOMIC_SEQ_CST);
  }
}

bool ShareGate::try_lock() {
  if (!closers_.try_lock()) return false;
  std::uint32_t open = 0;
  if (__atomic_compare_exchange_n(&word_, &open, kClosed, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) return true;
  closers_.unlock();
  return false;
}

void ShareGate::unlock() {
  __atomic_fetch_and(&word_, ~kClosed, __ATOMIC_SEQ_CST);
  wake();
  closers_.unlock();
}
