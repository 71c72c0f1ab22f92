#pragma once
#include <cstddef>

// The plug-in's own heap as the journal takes storage from it: the C++ runtime's operator new
// without exceptions, so a test program that replaces operator new sees (and can refuse) every
// block. Never the host's diverted operator new.
void* tracer_heap_take(std::size_t bytes) noexcept;   // null when the heap refuses
void tracer_heap_give(void* block) noexcept;          // null is ignored

// Blocks handed out so far, for tests and benchmarks: a steady journal takes none.
std::size_t tracer_heap_allocations();
// Blocks handed out and not yet given back: what the tracer holds of this heap.
std::size_t tracer_heap_outstanding();
