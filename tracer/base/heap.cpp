#include "tracer/base/heap.h"

#include <atomic>
#include <new>

namespace {
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> given{0};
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
