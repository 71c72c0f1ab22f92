#pragma once
#include <cstddef>
#include <cstdint>

// One tracked host block: what the hooks learned about the block and the object living in it.
// Packed to 24 bytes: the four flags share a word with the generation.
struct alloc_struct {
  unsigned int* address;          // start of the host block; always equals the record's key
  unsigned int length;            // size the host passed to its operator new (latest allocation)
  const void* site;               // return address of the host's call to operator new
  const char* class_name;         // decorated name onAdd found in the host's type records (lives
                                  // in the host image, not copied); null until onAdd ran
  unsigned int object_id;         // id copied when SimObject::registerObject returned
  unsigned int generation : 28;   // the registry's mark when the block was allocated
  unsigned int added : 1;         // SimObject::onAdd ran for the object here
  unsigned int registered : 1;    // registerObject returned true at least once
  unsigned int register_failed : 1;   // registerObject returned false at least once
  unsigned int removed : 1;       // SimObject::onRemove ran, and no registration succeeded since
};
static_assert(sizeof(alloc_struct) == 24, "the registry's record stays packed");

// Ordered map from host address to its record. A lookup never adds an entry.
//
// Shape: a radix tree over the address bits. The top byte indexes a table inside the map, the
// second byte a 256-slot directory, the third byte a 256-slot leaf; each leaf slot holds the
// records of its 256 bytes of address space as a short chain sorted by address. Heap blocks are
// at least a few dozen bytes apart, so a chain holds one or two records and a lookup touches
// two small tables and the record itself, where a balanced tree would walk twenty nodes.
// Directories, leaves and records come from the plug-in's own C runtime heap (malloc), never
// from the host's diverted operator new; records are pooled in slabs and reused.
//
// Memory comes back as the population falls: a leaf or directory that empties goes back to the
// heap (a few are kept spare, so one block coming and going at a table's edge costs no heap
// call), and when the slabs hold more than twice the records plus a few slabs' worth, the
// records are moved into fresh slabs and the old ones freed. Moving happens only inside
// remove(): a record pointer stays valid until the next remove() or clear().
class AllocRegistry {
 public:
  static constexpr unsigned kMaxGeneration = (1u << 28) - 1;

  AllocRegistry() = default;
  ~AllocRegistry();
  AllocRegistry(const AllocRegistry&) = delete;
  AllocRegistry& operator=(const AllocRegistry&) = delete;

  alloc_struct* find(const void* address) const;
  // The record for the address, created (length given, the current generation, id 0, no site or
  // class, flags false) if it has none. `created` tells which. Null only when the plug-in's heap
  // is exhausted.
  alloc_struct* emplace(unsigned int* address, unsigned int length, bool& created);
  // Frees the address's record; false if it had none.
  bool remove(const void* address);

  // The generation that new records get: 0 until the first mark. mark() starts the next one and
  // returns its number (it stays at kMaxGeneration once there).
  unsigned generation() const { return generation_; }
  unsigned mark() {
    if (generation_ < kMaxGeneration) ++generation_;
    return generation_;
  }

  std::size_t size() const { return count_; }
  // Heap bytes held for the map (tables, spare tables and record slabs).
  std::size_t memory_bytes() const { return memory_; }
  // Frees everything and starts again at generation 0.
  void clear();

  // Visits every record in ascending address order.
  template <typename F> void for_each(F&& visit) const {
    for (unsigned a = 0; a < 256; ++a) {
      Directory* d = top_[a].directory;
      if (!d) continue;
      for (unsigned b = 0; b < 256; ++b) {
        Leaf* l = d->entry[b].leaf;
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
  // Each table's count sits beside the pointer to it, in the cache line that a lookup reads
  // anyway, so keeping the counts costs the hot path no extra memory access.
  struct LeafEntry {
    Leaf* leaf;
    unsigned count;   // records in all of the leaf's slots
  };
  struct Directory { LeafEntry entry[256]; };
  struct DirectoryEntry {
    Directory* directory;
    unsigned count;   // leaves present
  };
  struct Slab { Slab* next; };
  static constexpr unsigned kSpareTables = 4;

  LeafEntry* leaf_for(std::uintptr_t key, bool create);
  void release_leaf(std::uintptr_t key, LeafEntry& entry);
  bool add_slab();
  void free_slabs(Slab* slab);
  Node* take_node();
  void shrink_slabs();

  DirectoryEntry top_[256] = {};
  Node* free_nodes_ = nullptr;
  Slab* slabs_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;   // record nodes in all slabs
  std::size_t memory_ = 0;
  unsigned generation_ = 0;
  // Emptied tables kept for reuse; all their slots are null.
  Leaf* spare_leaves_[kSpareTables] = {};
  Directory* spare_directories_[kSpareTables] = {};
  unsigned spare_leaf_count_ = 0;
  unsigned spare_directory_count_ = 0;
};

extern AllocRegistry mem_map;
