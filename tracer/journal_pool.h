#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>

// Allocator for the journal's list nodes: a free list of fixed-size cells carved from slabs of
// the plug-in's heap. Every use of the journal runs under the tracer lock (or on one thread),
// so the pool takes no lock of its own. A full journal drops one node and adds one per event,
// so in steady state an append costs no heap call for its node. Slabs are kept for reuse and
// never handed back.
template <std::size_t CellSize> class JournalPool {
 public:
  static void* take() {
    if (!free_) grow();
    Cell* c = free_;
    free_ = c->next;
    return c;
  }
  static void give(void* p) {
    Cell* c = static_cast<Cell*>(p);
    c->next = free_;
    free_ = c;
  }

 private:
  union Cell {
    Cell* next;
    alignas(std::max_align_t) unsigned char bytes[CellSize];
  };
  static constexpr std::size_t kCellsPerSlab = 1024;
  static void grow() {
    auto* slab = static_cast<Cell*>(std::malloc(kCellsPerSlab * sizeof(Cell)));
    if (!slab) throw std::bad_alloc();
    for (std::size_t i = 0; i < kCellsPerSlab; ++i) give(&slab[i]);
  }
  static inline Cell* free_ = nullptr;
};

template <typename T> struct JournalAllocator {
  using value_type = T;
  JournalAllocator() noexcept = default;
  template <typename U> JournalAllocator(const JournalAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n == 1) return static_cast<T*>(JournalPool<sizeof(T)>::take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1) JournalPool<sizeof(T)>::give(p);
    else ::operator delete(p);
  }
  template <typename U> bool operator==(const JournalAllocator<U>&) const noexcept { return true; }
  template <typename U> bool operator!=(const JournalAllocator<U>&) const noexcept { return false; }
};
