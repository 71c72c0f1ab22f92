#pragma once
#include <windows.h>

#include "tracer/state.h"
#include "tracer/thread_block.h"

// "Inside the tracer's own work" on this thread: set while a detour does its work and while
// anything holds the tracer lock. A detour entered with it set (the plug-in's own heap reached
// the hooked operator new or delete) passes straight to the host, so it can never wait for a
// lock its own thread holds.
//
// The flag is a Win32 TLS slot. One of the first 64 is a word of the thread's TEB (winternl.h),
// read and written here in place: no call on the hot path, nothing allocated, and the thread's
// last error untouched. A later slot goes through TlsGetValue, which clears the last error (the
// detours restore it).
inline bool inside_tracer() {
  if (tracer_work_slot < TLS_MINIMUM_AVAILABLE) return current_teb()->TlsSlots[tracer_work_slot] != nullptr;
  return TlsGetValue(tracer_work_slot) != nullptr;
}

inline void set_inside_tracer(bool inside) {
  void* value = inside ? reinterpret_cast<void*>(1) : nullptr;
  if (tracer_work_slot < TLS_MINIMUM_AVAILABLE) current_teb()->TlsSlots[tracer_work_slot] = value;
  else TlsSetValue(tracer_work_slot, value);
}

// Marks this thread as inside the tracer's work for the scope; nests.
class TracerWork {
 public:
  TracerWork() : was_inside_(inside_tracer()) {
    if (!was_inside_) set_inside_tracer(true);
  }
  ~TracerWork() {
    if (!was_inside_) set_inside_tracer(false);
  }
  TracerWork(const TracerWork&) = delete;
  TracerWork& operator=(const TracerWork&) = delete;

 private:
  bool was_inside_;
};

// The tracer lock for the scope, with this thread marked as inside the tracer's work.
class TracerGuard {
 public:
  TracerGuard() { tracer_lock.lock(); }
  ~TracerGuard() { tracer_lock.unlock(); }
  TracerGuard(const TracerGuard&) = delete;
  TracerGuard& operator=(const TracerGuard&) = delete;

 private:
  TracerWork work_;   // constructed before the lock is taken, cleared after it is released
};

// Relaxed reads of plain switches that other threads (or the host's script) write.
template <typename T> inline T read_switch(const T& value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
