#pragma once
#include <cstddef>

// The plug-in's private heap (HeapCreate): everything the plug-in keeps comes from it, never from
// the C runtime's heap, which the host shares: the registry's tables (every tracked address), the
// journal's storage and, through the DLL's own operator new (plugin/own_heap.cpp), its containers
// and texts. A reachability scan then tells the plug-in's memory, and every stale copy of an
// address left in it, from the game's: it skips whatever this heap's regions hold.
void* plugin_heap_alloc(std::size_t bytes, bool zeroed = false) noexcept;   // null when it refuses
void plugin_heap_free(void* block) noexcept;                                // null is ignored
void* plugin_heap_handle() noexcept;   // the heap's HANDLE

// Held around a scan's pause: no thread is inside the heap, and it gets no new region, until the
// unlock.
void plugin_heap_lock() noexcept;
void plugin_heap_unlock() noexcept;
// With the lock held: the allocation bases of the heap's regions (each a VirtualAlloc'd range:
// segments and large blocks), up to `room` of them into `bases`. Returns how many there are,
// which may exceed `room`.
std::size_t plugin_heap_regions(void** bases, std::size_t room) noexcept;

// The plug-in's heap as the journal and the scan take storage from it: the C++ runtime's operator
// new without exceptions (in the DLL, the private heap above), so a test program that replaces
// operator new sees (and can refuse) every block. Never the host's diverted operator new.
void* tracer_heap_take(std::size_t bytes) noexcept;   // null when the heap refuses
void tracer_heap_give(void* block) noexcept;          // null is ignored

// Blocks handed out so far, for tests and benchmarks: a steady journal takes none.
std::size_t tracer_heap_allocations();
// Blocks handed out and not yet given back: what the tracer holds of this heap.
std::size_t tracer_heap_outstanding();
