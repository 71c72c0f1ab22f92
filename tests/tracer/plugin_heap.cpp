/*
 * Global new and delete run on malloc and free, steered by switches that nothing here resets.
 */
#include "tests/tracer/plugin_heap.h"

#include <cstdlib>
#include <new>

#include "tracer/hooks/hooks.h"

bool fail_allocations = false;
std::size_t largest_allocation = 0;
std::size_t plugin_allocations = 0;
bool releases_reach_host = false;

void* operator new(std::size_t size) {
  if (fail_allocations || (largest_allocation && size > largest_allocation)) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhaustion, so zero asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) {
    ++plugin_allocations;
    return p;
  }
  throw std::bad_alloc();
}

namespace {
// Null skips the hook and reaches std::free, which ignores it.
void release(void* p) {
  // The test's host release (fake_delete) frees with std::free as well.
  if (releases_reach_host && p) op__deleteHook(static_cast<unsigned*>(p), nullptr);
  else std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
