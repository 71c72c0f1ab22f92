// The five detours: shims over the tracer's core (tracer/core/events.h). Each calls its host
// function exactly once, through the trampoline, returns its result unchanged and hands the event
// to the core. Nothing of the plug-in may reach the host: every failure of our own work is caught
// here. The thread's last-error value is saved and restored around our work, so the host reads
// what its own function left there.
#include <windows.h>

#include "tracer/core/events.h"
#include "tracer/hooks/hooks.h"
#include "tracer/state/tracer_state.h"

namespace {

// The host's last-error value, kept in the thread's block itself (tracer/state/thread_block.h).
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(teb_last_error()) {}
  ~LastErrorKeeper() { set_teb_last_error(saved_); }
 private:
  DWORD saved_;
};

// Runs one event's work unless the process is exiting or this thread is already inside the
// tracer's own work (then the event is the plug-in's own and goes to the host untracked).
template <typename Work> inline void event(Work work) {
  if (tracer.exiting()) return;
  LastErrorKeeper keep;
  if (inside_tracer()) return;
  TracerWork inside;
  try { work(); } catch (...) {}
}

}  // namespace

// The detours lie together in one span of their own, bracketed by two marks, so that a frame
// naming a stack can tell a return address inside a detour (tracer/attribution/frames/detour_frames.h).
// The linker orders the parts of .text$ by name: the first mark, the detours, the last mark.
#define DETOUR __attribute__((section(".text$zelvin_detours_1")))
extern "C" __attribute__((noinline, used, section(".text$zelvin_detours_0"))) void zelvin_detours_begin() {}
extern "C" __attribute__((noinline, used, section(".text$zelvin_detours_2"))) void zelvin_detours_end() {}

const void* detours_begin() { return reinterpret_cast<const void*>(&zelvin_detours_begin); }
const void* detours_end() { return reinterpret_cast<const void*>(&zelvin_detours_end); }

DETOUR void* __fastcall op__newHook(unsigned int size, void* edx) {
  // The hook is entered by a jump from the target's first byte, so this frame's return address
  // is the host's call site.
  // Its frame pointer (taking it makes the compiler keep one here) starts the walk of the host's
  // frames: the first return address found is the site.
  const void* site = __builtin_return_address(0);
  const void* frame = __builtin_frame_address(0);
  void* block = op__newOriginal(size, edx);
  event([&] { on_alloc(static_cast<unsigned int*>(block), size, site, frame); });
  return block;
}

DETOUR unsigned int __fastcall op__deleteHook(unsigned int* block, void* edx) {
  event([&] { on_release(block); });
  return op__deleteOriginal(block, edx);
}

DETOUR unsigned int __fastcall SimObject__onAddHook(unsigned int* object, void* edx) {
  unsigned int result = SimObject__onAddOriginal(object, edx);
  event([&] { on_add(object); });
  return result;
}

DETOUR unsigned int __fastcall SimObject__registerObjectHook(unsigned int* object, void* edx) {
  unsigned int result = SimObject__registerObjectOriginal(object, edx);
  event([&] { on_register(object, result); });
  return result;
}

DETOUR unsigned int __fastcall SimObject__onRemoveHook(unsigned int* object, void* edx) {
  event([&] { on_remove(object); });
  return SimObject__onRemoveOriginal(object, edx);
}
