#pragma once
#include <cstddef>
#include <cstdint>

// One tracked host block: what the hooks learned about the block and the object living in it.
struct alloc_struct {
  unsigned int* address;     // start of the host block; always equals the record's key
  unsigned int length;       // size the host passed to its operator new (latest allocation)
  bool added;                // SimObject::onAdd ran for the object here
  unsigned int object_id;    // id copied when SimObject::registerObject returned
  bool registered;           // registerObject returned true at least once
  bool register_failed;      // registerObject returned false at least once
  bool removed;              // SimObject::onRemove ran
};

// Ordered map from host address to its record. A lookup never adds an entry.
//
// Shape: a radix tree over the address bits. The top byte indexes a table inside the map, the
// second byte a 256-slot directory, the third byte a 256-slot leaf; each leaf slot holds the
// records of its 256 bytes of address space as a short chain sorted by address. Heap blocks are
// at least a few dozen bytes apart, so a chain holds one or two records and a lookup touches
// two small tables and the record itself, where a balanced tree would walk twenty nodes.
// Directories, leaves and records come from the plug-in's own C runtime heap (malloc), never
// from the host's diverted operator new; records are pooled in slabs and reused.
class AllocRegistry {
 public:
  AllocRegistry() = default;
  ~AllocRegistry();
  AllocRegistry(const AllocRegistry&) = delete;
  AllocRegistry& operator=(const AllocRegistry&) = delete;

  alloc_struct* find(const void* address) const;
  // The record for the address, created (length given, id 0, flags false) if it has none.
  // `created` tells which. Null only when the plug-in's heap is exhausted.
  alloc_struct* emplace(unsigned int* address, unsigned int length, bool& created);
  // Frees the address's record; false if it had none.
  bool remove(const void* address);

  std::size_t size() const { return count_; }
  // Heap bytes held for the map (tables and record slabs).
  std::size_t memory_bytes() const { return memory_; }
  void clear();

  // Visits every record in ascending address order.
  template <typename F> void for_each(F&& visit) const {
    for (unsigned a = 0; a < 256; ++a) {
      Directory* d = top_[a];
      if (!d) continue;
      for (unsigned b = 0; b < 256; ++b) {
        Leaf* l = d->leaf[b];
        if (!l) continue;
        for (unsigned c = 0; c < 256; ++c)
          for (Node* n = l->slot[c]; n; n = n->next) visit(n->record);
      }
    }
  }

 private:
  struct Node {
    alloc_struct record;
    Node* next;   // next record of the same slot, higher address; on the free list: next free
  };
  struct Leaf { Node* slot[256]; };
  struct Directory { Leaf* leaf[256]; };
  struct Slab { Slab* next; };

  Node** slot_for(std::uintptr_t key, bool create);
  Node* take_node();

  Directory* top_[256] = {};
  Node* free_nodes_ = nullptr;
  Slab* slabs_ = nullptr;
  std::size_t count_ = 0;
  std::size_t memory_ = 0;
};

extern AllocRegistry mem_map;
