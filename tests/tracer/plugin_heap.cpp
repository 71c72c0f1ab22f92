#include "tests/tracer/plugin_heap.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

#include "tracer/hooks/hooks.h"

bool fail_allocations = false;
std::size_t largest_allocation = 0;
std::size_t plugin_allocations = 0;
bool releases_reach_host = false;
bool (*refuse_allocation)(std::size_t size) = nullptr;
int fill_new_blocks = -1;

void* operator new(std::size_t size) {
  if (fail_allocations || (largest_allocation && size > largest_allocation)) throw std::bad_alloc();
  if (refuse_allocation && refuse_allocation(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) {
    if (fill_new_blocks >= 0) std::memset(p, fill_new_blocks, size);
    ++plugin_allocations;
    return p;
  }
  throw std::bad_alloc();
}

namespace {
void release(void* p) {
  // The test's host release (fake_delete) frees with std::free as well.
  if (releases_reach_host && p) {
    op__deleteHook(static_cast<unsigned*>(p), nullptr);
    return;
  }
  // Spoiled first: what reads a block after its release reads garbage, not what it held.
  if (p) std::memset(p, 0xA5, _msize(p));
  std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
