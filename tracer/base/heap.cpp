#include "tracer/base/heap.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace {
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> given{0};

HANDLE private_heap() noexcept {
  // Made at the first allocation, which may come from the C++ runtime's start-up in the DLL.
  static HANDLE heap = HeapCreate(0, 0, 0);
  return heap;
}
}  // namespace

void* plugin_heap_alloc(std::size_t bytes, bool zeroed) noexcept {
  HANDLE heap = private_heap();
  return heap ? HeapAlloc(heap, zeroed ? HEAP_ZERO_MEMORY : 0, bytes ? bytes : 1) : nullptr;
}

void plugin_heap_free(void* block) noexcept {
  if (block) HeapFree(private_heap(), 0, block);
}

void* plugin_heap_handle() noexcept { return private_heap(); }

void plugin_heap_lock() noexcept {
  if (private_heap()) HeapLock(private_heap());
}

void plugin_heap_unlock() noexcept {
  if (private_heap()) HeapUnlock(private_heap());
}

std::size_t plugin_heap_regions(void** bases, std::size_t room) noexcept {
  HANDLE heap = private_heap();
  if (!heap) return 0;
  std::size_t count = 0;
  // Each entry's allocation base is asked only when the entry lies outside the last region seen:
  // a walk meets the regions one after another.
  std::uintptr_t seen_begin = 0, seen_end = 0;
  auto add = [&](const void* at) {
    auto a = reinterpret_cast<std::uintptr_t>(at);
    if (a >= seen_begin && a < seen_end) return;
    MEMORY_BASIC_INFORMATION m;
    if (!VirtualQuery(at, &m, sizeof m) || m.State == MEM_FREE) return;
    void* base = m.AllocationBase;
    // The region's whole reservation: one more query per region.
    seen_begin = reinterpret_cast<std::uintptr_t>(base);
    seen_end = reinterpret_cast<std::uintptr_t>(m.BaseAddress) + m.RegionSize;
    for (std::size_t i = 0; i < count && i < room; ++i)
      if (bases[i] == base) return;
    if (count < room) bases[count] = base;
    ++count;
  };
  add(heap);
  PROCESS_HEAP_ENTRY e;
  e.lpData = nullptr;
  // An uncommitted range's entry may point just past its region (a size of 0 at its end), into
  // whatever the system put there next: the game's memory, which must stay a root.
  while (HeapWalk(heap, &e))
    if (!(e.wFlags & PROCESS_HEAP_UNCOMMITTED_RANGE) && e.cbData) add(e.lpData);
  return count;
}

void* tracer_heap_take(std::size_t bytes) noexcept {
  void* block = ::operator new(bytes, std::nothrow);
  if (block) allocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void tracer_heap_give(void* block) noexcept {
  if (block) given.fetch_add(1, std::memory_order_relaxed);
  ::operator delete(block);
}

std::size_t tracer_heap_allocations() { return allocations.load(std::memory_order_relaxed); }

std::size_t tracer_heap_outstanding() {
  return allocations.load(std::memory_order_relaxed) - given.load(std::memory_order_relaxed);
}
