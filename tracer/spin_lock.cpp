#include "tracer/spin_lock.h"

#include <windows.h>

void SpinLock::lock_contended() {
  for (unsigned attempt = 0;; ++attempt) {
    // Read before exchanging: waiting on a plain load keeps the line shared, not bouncing.
    if (__atomic_load_n(&word_, __ATOMIC_RELAXED) == 0 && try_lock()) return;
    if (attempt < 100) __builtin_ia32_pause();
    else if (attempt < 120) SwitchToThread();
    else Sleep(1);
  }
}
