#pragma once
// The per-thread word "inside the tracer's own work", and how many tracer locks the thread holds.
//
// Bit 0 is set while a detour does its work and while anything holds a tracer lock. A detour
// entered with it set (the plug-in's own heap reached the hooked operator new or delete) passes
// straight to the host, so it can never wait for a lock its own thread holds. The bits above
// count the tracer locks this thread holds (tracer/state/tracer_state.h checks the rule that no
// host function runs under one).
//
// The word is a Win32 TLS slot. One of the first 64 is a word of the thread's TEB (winternl.h),
// read and written here in place: no call on the hot path, nothing allocated, and the thread's
// last error untouched. A later slot goes through TlsGetValue, which clears the last error (the
// detours restore it). Without a slot the plug-in refuses to attach (plugin/init.cpp): the guard
// would be off and a detour could wait for a lock its own thread holds.
#include <windows.h>

#include <cstdint>

#include "tracer/state/thread_block.h"

extern DWORD tracer_work_slot;         // TLS_OUT_OF_INDEXES if the process had none left
extern DWORD tracer_work_slot_error;   // TlsAlloc's error code then

constexpr std::uintptr_t kInsideTracer = 1;
constexpr std::uintptr_t kOneTracerLock = 2;

inline std::uintptr_t work_word() {
  if (tracer_work_slot < TLS_MINIMUM_AVAILABLE)
    return reinterpret_cast<std::uintptr_t>(current_teb()->TlsSlots[tracer_work_slot]);
  if (tracer_work_slot == TLS_OUT_OF_INDEXES) return 0;
  return reinterpret_cast<std::uintptr_t>(TlsGetValue(tracer_work_slot));
}

inline void set_work_word(std::uintptr_t word) {
  void* value = reinterpret_cast<void*>(word);
  if (tracer_work_slot < TLS_MINIMUM_AVAILABLE) current_teb()->TlsSlots[tracer_work_slot] = value;
  else if (tracer_work_slot != TLS_OUT_OF_INDEXES) TlsSetValue(tracer_work_slot, value);
}

inline bool inside_tracer() { return (work_word() & kInsideTracer) != 0; }
// True while this thread holds any tracer lock.
inline bool tracer_holds_lock() { return work_word() >= kOneTracerLock; }

// Marks this thread as inside the tracer's work for the scope; nests.
class TracerWork {
 public:
  TracerWork() : was_inside_(inside_tracer()) {
    if (!was_inside_) set_work_word(work_word() | kInsideTracer);
  }
  ~TracerWork() {
    if (!was_inside_) set_work_word(work_word() & ~kInsideTracer);
  }
  TracerWork(const TracerWork&) = delete;
  TracerWork& operator=(const TracerWork&) = delete;

 private:
  bool was_inside_;
};

// Relaxed reads of plain switches that other threads (or the host's script) write.
template <typename T> inline T read_switch(const T& value) { return __atomic_load_n(&value, __ATOMIC_RELAXED); }
