#include "tracer/state/share_gate.h"

#include <windows.h>

namespace {
// How long a closer lets sharers that waited for the last opening in, before it closes again.
constexpr unsigned kTurnSpins = 2000;
}  // namespace

unsigned ShareGate::sharers() const {
  unsigned n = 0;
  for (const Lane& l : lanes_) n += __atomic_load_n(&l.count, __ATOMIC_RELAXED);
  return n;
}

bool ShareGate::lanes_empty() const {
  for (const Lane& l : lanes_)
    if (__atomic_load_n(&l.count, __ATOMIC_SEQ_CST)) return false;
  return true;
}

void ShareGate::wake() {
  if (__atomic_load_n(&sleepers_, __ATOMIC_SEQ_CST)) wake_word_all(&word_);
}

void ShareGate::departed() {
  __atomic_add_fetch(&departures_, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&closer_sleeps_, __ATOMIC_SEQ_CST)) wake_word_all(&departures_);
}

void ShareGate::enter_slow(std::uint32_t* lane) {
  for (;;) {
    // Backed out, so that a closer waiting for the lanes to drain is not held up by us.
    leave(lane);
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
    __atomic_add_fetch(lane, 1, __ATOMIC_SEQ_CST);
    if (!(__atomic_load_n(&word_, __ATOMIC_SEQ_CST) & kClosed)) return;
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
    // The count read before the lanes: a sharer that leaves after the lanes were read counts
    // itself after this read, so the wait below returns.
    std::uint32_t seen = __atomic_load_n(&departures_, __ATOMIC_SEQ_CST);
    if (lanes_empty()) return;
    if (spin.more()) continue;
    __atomic_store_n(&closer_sleeps_, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&departures_, __ATOMIC_SEQ_CST) == seen && !lanes_empty()) wait_on_word(&departures_, seen);
    __atomic_store_n(&closer_sleeps_, 0, __ATOMIC_SEQ_CST);
  }
}

bool ShareGate::try_lock() {
  if (!closers_.try_lock()) return false;
  __atomic_fetch_or(&word_, kClosed, __ATOMIC_SEQ_CST);
  if (lanes_empty()) return true;
  // Sharers that came meanwhile and found it closed wait for this opening.
  unlock();
  return false;
}

void ShareGate::unlock() {
  __atomic_fetch_and(&word_, ~kClosed, __ATOMIC_SEQ_CST);
  wake();
  closers_.unlock();
}
