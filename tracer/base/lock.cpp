#include "tracer/base/lock.h"

#include <windows.h>

namespace {

using WaitOnAddressFn = BOOL(WINAPI*)(volatile VOID*, PVOID, SIZE_T, DWORD);
using WakeByAddressFn = VOID(WINAPI*)(PVOID);

// Looked up once at load, never from inside a lock: GetProcAddress takes the loader's lock,
// which a thread waiting for ours may hold.
struct AddressWait {
  WaitOnAddressFn wait = nullptr;
  WakeByAddressFn wake = nullptr;
  WakeByAddressFn wake_all = nullptr;
  AddressWait() {
    HMODULE base = GetModuleHandleA("kernelbase.dll");
    if (!base) return;
    auto w = reinterpret_cast<WaitOnAddressFn>(reinterpret_cast<void*>(GetProcAddress(base, "WaitOnAddress")));
    auto k = reinterpret_cast<WakeByAddressFn>(reinterpret_cast<void*>(GetProcAddress(base, "WakeByAddressSingle")));
    auto a = reinterpret_cast<WakeByAddressFn>(reinterpret_cast<void*>(GetProcAddress(base, "WakeByAddressAll")));
    if (w && k && a) {
      wait = w;
      wake = k;
      wake_all = a;
    }
  }
};
// Constructed before the tracer's state (tracer/state/tracer_state.cpp holds no lock before its
// own construction, and this file's statics come first in the link order of the library).
AddressWait address_wait __attribute__((init_priority(101)));


}  // namespace

bool tracer_lock_sleeps() { return address_wait.wait != nullptr; }

void wait_on_word(std::uint32_t* word, std::uint32_t seen) {
  if (address_wait.wait) address_wait.wait(word, &seen, sizeof seen, INFINITE);   // at once if it moved
  else SwitchToThread();
}

void wake_word_all(std::uint32_t* word) {
  if (address_wait.wake_all) address_wait.wake_all(word);
}

void TracerLock::lock_contended() {
  // Spin: read before exchanging, so waiting keeps the line shared instead of bouncing it.
  for (SpinBudget spin; spin.more();) {
    std::uint32_t w = __atomic_load_n(&word_, __ATOMIC_RELAXED);
    if ((w & (kHeld | kHanded)) == 0 &&
        __atomic_compare_exchange_n(&word_, &w, w | kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return;
  }
  // Sleep until a release. Counted as a sleeper first, so that the release knows to wake one.
  std::uint32_t w = __atomic_add_fetch(&word_, kSleeper, __ATOMIC_RELAXED);
  bool woken = false;
  for (;;) {
    if (w & kHanded) {
      // Held for a sleeper that has slept: take it. One that has only just come waits, or a
      // thread that took the lock again and spun past its budget would take the hand-over
      // meant for the waiter it beat.
      if (woken) {
        std::uint32_t taken = ((w & ~kHanded) - kSleeper) | kHeld;
        if (__atomic_compare_exchange_n(&word_, &w, taken, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
        continue;
      }
    } else if ((w & kHeld) == 0) {
      std::uint32_t taken = (w - kSleeper) | kHeld;
      if (__atomic_compare_exchange_n(&word_, &w, taken, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
      continue;
    } else if (woken && !(w & kStarving)) {
      // Woken, and beaten to the lock by a thread that never slept: the next release hands over.
      if (!__atomic_compare_exchange_n(&word_, &w, w | kStarving, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        continue;
      w |= kStarving;
    }
    if (address_wait.wait) {
      std::uint32_t seen = w;
      address_wait.wait(&word_, &seen, sizeof seen, INFINITE);   // returns at once if the word moved
    } else {
      SwitchToThread();
    }
    woken = true;
    w = __atomic_load_n(&word_, __ATOMIC_RELAXED);
  }
}

void TracerLock::unlock_contended() {
  std::uint32_t w = __atomic_load_n(&word_, __ATOMIC_RELAXED);
  for (;;) {
    std::uint32_t next;
    if (w / kSleeper == 0) next = w & ~(kHeld | kStarving);
    else if (w & kStarving) next = (w & ~(kHeld | kStarving)) | kHanded;   // to a sleeper, not to a passer-by
    else next = w & ~kHeld;
    if (__atomic_compare_exchange_n(&word_, &w, next, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) break;
  }
  if (w / kSleeper && address_wait.wake) address_wait.wake(&word_);
}
