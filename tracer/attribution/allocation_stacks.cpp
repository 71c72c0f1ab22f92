/*
 * Stores an allocation's return addresses under one table id and turns such an id back into names.
 * An id of 0 makes stack_text fall back to the site alone.
 */
#include "tracer/attribution/allocation_stacks.h"

#include <new>

#include "tracer/attribution/stacks/stack_walk.h"
#include "tracer/output/site_names.h"

int Zelvin_stack_depth = 1;

StackTable& allocation_stacks() {
  // Placement new into static bytes registers no destructor to run at exit.
  alignas(StackTable) static unsigned char storage[sizeof(StackTable)];
  static StackTable* table = new (storage) StackTable;
  return *table;
}

std::uint32_t allocation_stack(const void* frame) {
  int depth = __atomic_load_n(&Zelvin_stack_depth, __ATOMIC_RELAXED);
  if (depth <= 1) return 0;
  // Depths of 1 and below have returned already, so the cast never sees a negative number.
  unsigned most = static_cast<unsigned>(depth) < kMaxStackDepth ? static_cast<unsigned>(depth) : kMaxStackDepth;
  const void* frames[kMaxStackDepth];
  unsigned n = walk_stack_from(frame, frames, most);
  if (n <= 1) return 0;
  std::uint32_t id = allocation_stacks().intern(frames, n);
  return id ? id : kStackNotStored;
}

std::string stack_text(std::uint32_t stack, const void* site, SiteNames& sites) {
  if (stack == kStackNotStored) return "?";
  const void* frames[kMaxStackDepth];
  unsigned n = stack ? allocation_stacks().frames(stack, frames, kMaxStackDepth) : 0;
  if (n == 0) return sites.name(site);
  std::string text;
  for (unsigned i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += sites.name(frames[i]);
  }
  return text;
}
