#pragma once
#include <windows.h>

#include "tracer/state.h"

// "Inside the tracer's own work" on this thread: set while a detour does its work and while
// anything holds the tracer lock. A detour entered with it set (the plug-in's own heap reached
// the hooked operator new or delete) passes straight to the host, so it can never wait for a
// lock its own thread holds. TlsGetValue clears the thread's last error: detours read the flag
// inside their last-error keeper.
inline bool inside_tracer() { return TlsGetValue(tracer_work_slot) != nullptr; }

// Marks this thread as inside the tracer's work for the scope; nests.
class TracerWork {
 public:
  TracerWork() : was_inside_(inside_tracer()) {
    if (!was_inside_) TlsSetValue(tracer_work_slot, reinterpret_cast<void*>(1));
  }
  ~TracerWork() {
    if (!was_inside_) TlsSetValue(tracer_work_slot, nullptr);
  }
  TracerWork(const TracerWork&) = delete;
  TracerWork& operator=(const TracerWork&) = delete;

 private:
  bool was_inside_;
};

// The tracer lock for the scope, with this thread marked as inside the tracer's work.
class TracerGuard {
 public:
  TracerGuard() { AcquireSRWLockExclusive(&tracer_lock); }
  ~TracerGuard() { ReleaseSRWLockExclusive(&tracer_lock); }
  TracerGuard(const TracerGuard&) = delete;
  TracerGuard& operator=(const TracerGuard&) = delete;

 private:
  TracerWork work_;   // constructed before the lock is taken, cleared after it is released
};

// Relaxed reads of plain switches that other threads (or the host's script) write.
template <typename T> inline T read_switch(const T& value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
