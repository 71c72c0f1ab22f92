#include "tracer/attribution/frames/stack_walk.h"

unsigned walk_frames(std::uintptr_t frame, StackBounds bounds, const void** out, unsigned most) {
  unsigned n = 0;
  // `frame > bounds.high - 8` in this form cannot wrap: bounds.high >= 8 is checked first.
  while (n < most && frame % 4 == 0 && frame >= bounds.low && bounds.high >= 8 && frame <= bounds.high - 8) {
    const std::uintptr_t* words = reinterpret_cast<const std::uintptr_t*>(frame);
    std::uintptr_t next = words[0];
    const void* ret = reinterpret_cast<const void*>(words[1]);
    if (!ret) break;
    out[n++] = ret;
    if (next <= frame) break;   // strictly upward, or the chain ends
    frame = next;
  }
  return n;
}
