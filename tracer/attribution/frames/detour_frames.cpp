#include "tracer/attribution/frames/detour_frames.h"

#include <cstdint>

namespace {

struct Detour {
  std::uintptr_t start;
  const void* target;
};

// The plug-in has five hooks; room for a few more.
constexpr unsigned kMostDetours = 16;

// Written by the hooks' installation on the console's thread before any detour is enabled; read
// by saves and reports after it. Atomic words, so that a reader never sees a torn entry.
std::uintptr_t span_begin = 0;
std::uintptr_t span_end = 0;
Detour detours[kMostDetours];
unsigned detour_count = 0;

}  // namespace

void set_detour_span(const void* begin, const void* end) {
  __atomic_store_n(&span_begin, reinterpret_cast<std::uintptr_t>(begin), __ATOMIC_RELAXED);
  __atomic_store_n(&span_end, reinterpret_cast<std::uintptr_t>(end), __ATOMIC_RELEASE);
}

void note_detour(const void* detour, const void* target) {
  auto start = reinterpret_cast<std::uintptr_t>(detour);
  unsigned n = __atomic_load_n(&detour_count, __ATOMIC_ACQUIRE);
  for (unsigned i = 0; i < n; ++i)
    if (detours[i].start == start) {   // made again by a later attach: the target found anew
      __atomic_store_n(&detours[i].target, target, __ATOMIC_RELEASE);
      return;
    }
  if (n == kMostDetours) return;
  detours[n] = Detour{start, target};
  __atomic_store_n(&detour_count, n + 1, __ATOMIC_RELEASE);
}

const void* shown_frame(const void* frame) {
  auto at = reinterpret_cast<std::uintptr_t>(frame);
  std::uintptr_t end = __atomic_load_n(&span_end, __ATOMIC_ACQUIRE);
  if (at < __atomic_load_n(&span_begin, __ATOMIC_RELAXED) || at >= end) return frame;
  // The detour that holds it is the one that starts nearest below it.
  const Detour* holder = nullptr;
  unsigned n = __atomic_load_n(&detour_count, __ATOMIC_ACQUIRE);
  for (unsigned i = 0; i < n; ++i)
    if (detours[i].start <= at && (!holder || detours[i].start > holder->start)) holder = &detours[i];
  if (!holder) return frame;
  const void* target = __atomic_load_n(&holder->target, __ATOMIC_ACQUIRE);
  return target ? target : frame;
}
