#include "tracer/attribution/frames/allocation_stacks.h"

#include <new>

#include "hostbind/code/symbols.h"
#include "tracer/attribution/frames/site_names.h"
#include "tracer/attribution/frames/stack_walk.h"

int Zelvin_stack_depth = 1;

namespace {

// The value last set to its end, for the console line that says so. Said by a console command,
// never by the allocation that found it: that may run on any thread, inside any of the host's
// code (its console's own among it), where calling back into the host is not safe.
int notice_given = 0;
int notice_pending = 0;

// The host writes the variable without telling us, so a value out of range is found where it is
// read: set to the nearest end, once per value written (the thread whose exchange succeeds keeps
// the notice), so that the variable reads back what the allocations use.
int nearest_end(int depth) { return depth < 1 ? 1 : static_cast<int>(kMaxStackDepth); }

int clamp_stack_depth(int given) {
  int clamped = nearest_end(given);
  int expected = given;
  if (__atomic_compare_exchange_n(&Zelvin_stack_depth, &expected, clamped, false, __ATOMIC_RELAXED,
                                  __ATOMIC_RELAXED)) {
    __atomic_store_n(&notice_given, given, __ATOMIC_RELAXED);
    __atomic_store_n(&notice_pending, 1, __ATOMIC_RELEASE);
  }
  return clamped;
}

bool out_of_range(int depth) { return depth < 1 || depth > static_cast<int>(kMaxStackDepth); }

}  // namespace

void settle_stack_depth() {
  int depth = __atomic_load_n(&Zelvin_stack_depth, __ATOMIC_RELAXED);
  if (out_of_range(depth)) clamp_stack_depth(depth);
  if (!__atomic_exchange_n(&notice_pending, 0, __ATOMIC_ACQUIRE)) return;
  int given = __atomic_load_n(&notice_given, __ATOMIC_RELAXED);
  tsh_BlPrintf("$Zelvin_stack_depth = %d is outside 1..%u: set to %d", given, kMaxStackDepth, nearest_end(given));
}

StackTable& allocation_stacks() {
  alignas(StackTable) static unsigned char storage[sizeof(StackTable)];
  static StackTable* table = new (storage) StackTable;
  return *table;
}

std::uint32_t walked_allocation_stack(const void* frame, int depth) {
  if (out_of_range(depth)) depth = clamp_stack_depth(depth);
  if (depth == 1) return 0;
  unsigned most = static_cast<unsigned>(depth);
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
