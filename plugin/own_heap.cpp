// The DLL's operator new and delete: every C++ allocation of the plug-in (containers, texts, the
// journal's storage) comes from its private heap (tracer/base/heap.h), not the C runtime's heap
// that the host shares, so that a reachability scan knows the plug-in's memory exactly. Only the
// DLL has these: test programs keep their own operator new in its place.
#include <cstddef>
#include <new>

#include "tracer/base/heap.h"

void* operator new(std::size_t bytes) {
  if (void* block = plugin_heap_alloc(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return plugin_heap_alloc(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return plugin_heap_alloc(bytes); }
void operator delete(void* block) noexcept { plugin_heap_free(block); }
void operator delete[](void* block) noexcept { plugin_heap_free(block); }
void operator delete(void* block, std::size_t) noexcept { plugin_heap_free(block); }
void operator delete[](void* block, std::size_t) noexcept { plugin_heap_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { plugin_heap_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { plugin_heap_free(block); }
