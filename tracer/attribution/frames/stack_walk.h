#pragma once
// Return addresses of the calls that led here, by a walk of the frame-pointer chain. Each frame
// is two words, [frame] = the caller's frame, [frame + 4] = the return address into the caller.
// The walk reads a frame only when both words lie inside the thread's stack (so it can never
// touch memory that is not there) and only when it lies above the frame before it (so a loop or
// a chain that turns back cannot hold it); a frame pointer that breaks any rule (outside the
// bounds, not 4-aligned, not strictly upward, a null return address) ends the stack there. Code
// that keeps no frame pointer shows as a stack cut short or a frame skipped, never as a fault.
#include <cstdint>

// The committed part of a thread's stack: [low, high).
struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// The running thread's stack, from its thread block: StackLimit (fs:8, low) and StackBase
// (fs:4, high). Read in place, no call.
inline StackBounds current_stack_bounds() {
  StackBounds b;
  __asm__("movl %%fs:8, %0\n\tmovl %%fs:4, %1" : "=r"(b.low), "=r"(b.high));
  return b;
}

// Walks from `frame` (a frame pointer: the address of a saved frame pointer) within `bounds` and
// writes at most `most` return addresses into `out`, innermost first. Returns how many.
unsigned walk_frames(std::uintptr_t frame, StackBounds bounds, const void** out, unsigned most);

// The walk from a function's own frame, `__builtin_frame_address(0)`, on the running thread:
// out[0] is that function's return address.
inline unsigned walk_stack_from(const void* frame, const void** out, unsigned most) {
  return walk_frames(reinterpret_cast<std::uintptr_t>(frame), current_stack_bounds(), out, most);
}
