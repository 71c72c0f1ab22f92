#pragma once
#include <windows.h>

// One lock serialises the registry, the journal, the line limit and the tracing flag between
// the detours (any host thread) and the console commands. It is never held while a host
// function runs: the host may allocate or print from inside, which would re-enter a detour.
extern SRWLOCK tracer_lock;

// True from static construction of the registry and journal until their teardown begins;
// read and written under the lock. A detour or command that finds it false leaves both alone.
extern bool tracer_live;

// Set once at process exit, when the system has already killed every other thread wherever it
// was: from then on the detours go straight to the host and nothing waits for the lock.
extern bool tracer_exiting;

class TracerGuard {
 public:
  TracerGuard() { AcquireSRWLockExclusive(&tracer_lock); }
  ~TracerGuard() { ReleaseSRWLockExclusive(&tracer_lock); }
  TracerGuard(const TracerGuard&) = delete;
  TracerGuard& operator=(const TracerGuard&) = delete;
};

// Relaxed reads of switches that other threads (or the host's script) write.
template <typename T> inline T read_switch(const T& value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
