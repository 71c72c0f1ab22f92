#include "tracer/registry.h"

#include <cstdlib>
#include <cstring>

namespace {
// Records per slab: 512 * 28 bytes is one 14 KiB malloc, so a large population costs few heap
// calls and its records sit densely in memory, while a small one holds little spare room.
constexpr std::size_t kNodesPerSlab = 512;
// Record nodes the slabs may hold beyond twice the records before they are shrunk: a small
// population never moves, and a large one moves only after it has halved.
constexpr std::size_t kSlackNodes = 4 * kNodesPerSlab;

// A table from the spares (all slots null) or a new zeroed one from the heap.
template <typename T, unsigned N>
T* take_table(T* (&spares)[N], unsigned& spare_count, std::size_t& memory) {
  if (spare_count) return spares[--spare_count];
  T* table = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (table) memory += sizeof(T);
  return table;
}

// An emptied table: kept while there is room among the spares, else back to the heap.
template <typename T, unsigned N>
void give_table(T* table, T* (&spares)[N], unsigned& spare_count, std::size_t& memory) {
  if (spare_count < N) {
    spares[spare_count++] = table;
    return;
  }
  std::free(table);
  memory -= sizeof(T);
}
}  // namespace

AllocRegistry::~AllocRegistry() { clear(); }

AllocRegistry::Leaf* AllocRegistry::leaf_for(std::uintptr_t key, bool create) {
  Directory*& d = top_[(key >> 24) & 0xFF];
  if (!d) {
    if (!create) return nullptr;
    d = take_table(spare_directories_, spare_directory_count_, memory_);
    if (!d) return nullptr;
  }
  Leaf*& l = d->leaf[(key >> 16) & 0xFF];
  if (!l) {
    if (!create) return nullptr;
    l = take_table(spare_leaves_, spare_leaf_count_, memory_);
    if (!l) {
      if (d->count == 0) {
        give_table(d, spare_directories_, spare_directory_count_, memory_);
        d = nullptr;
      }
      return nullptr;
    }
    ++d->count;
  }
  return l;
}

// Takes an emptied leaf out of its directory, and the directory out of the top table when it
// has no leaf left.
void AllocRegistry::release_leaf(std::uintptr_t key, Leaf* leaf) {
  Directory*& d = top_[(key >> 24) & 0xFF];
  d->leaf[(key >> 16) & 0xFF] = nullptr;
  give_table(leaf, spare_leaves_, spare_leaf_count_, memory_);
  if (--d->count == 0) {
    give_table(d, spare_directories_, spare_directory_count_, memory_);
    d = nullptr;
  }
}

bool AllocRegistry::add_slab() {
  // The slab header takes the first node's room, so offsets stay aligned.
  auto* raw = static_cast<char*>(std::malloc(kNodesPerSlab * sizeof(Node)));
  if (!raw) return false;
  memory_ += kNodesPerSlab * sizeof(Node);
  capacity_ += kNodesPerSlab - 1;
  auto* slab = reinterpret_cast<Slab*>(raw);
  slab->next = slabs_;
  slabs_ = slab;
  Node* nodes = reinterpret_cast<Node*>(raw);
  for (std::size_t i = kNodesPerSlab - 1; i >= 1; --i) {
    nodes[i].next = free_nodes_;
    free_nodes_ = &nodes[i];
  }
  return true;
}

void AllocRegistry::free_slabs(Slab* slab) {
  while (slab) {
    Slab* next = slab->next;
    std::free(slab);
    memory_ -= kNodesPerSlab * sizeof(Node);
    slab = next;
  }
}

AllocRegistry::Node* AllocRegistry::take_node() {
  if (!free_nodes_ && !add_slab()) return nullptr;
  Node* n = free_nodes_;
  free_nodes_ = n->next;
  return n;
}

// Moves every record into as few fresh slabs as hold them, in address order, and frees the old
// slabs. The fresh slabs are all taken from the heap before anything moves: if the heap cannot
// give them, everything stays as it was.
void AllocRegistry::shrink_slabs() {
  Slab* old_slabs = slabs_;
  Node* old_free = free_nodes_;
  std::size_t old_capacity = capacity_;
  slabs_ = nullptr;
  free_nodes_ = nullptr;
  capacity_ = 0;
  while (capacity_ < count_) {
    if (!add_slab()) {
      free_slabs(slabs_);
      slabs_ = old_slabs;
      free_nodes_ = old_free;
      capacity_ = old_capacity;
      return;
    }
  }
  for (Directory* d : top_) {
    if (!d) continue;
    for (Leaf* l : d->leaf) {
      if (!l) continue;
      for (Node*& head : l->slot) {
        for (Node** link = &head; *link; link = &(*link)->next) {
          Node* moved = take_node();   // never null: the fresh slabs hold every record
          *moved = **link;
          *link = moved;
        }
      }
    }
  }
  free_slabs(old_slabs);
}

alloc_struct* AllocRegistry::find(const void* address) const {
  auto key = reinterpret_cast<std::uintptr_t>(address);
  const Directory* d = top_[(key >> 24) & 0xFF];
  if (!d) return nullptr;
  const Leaf* l = d->leaf[(key >> 16) & 0xFF];
  if (!l) return nullptr;
  for (Node* n = l->slot[(key >> 8) & 0xFF]; n; n = n->next) {
    auto k = reinterpret_cast<std::uintptr_t>(n->record.address);
    if (k == key) return &n->record;
    if (k > key) break;
  }
  return nullptr;
}

alloc_struct* AllocRegistry::emplace(unsigned int* address, unsigned int length, bool& created) {
  created = false;
  auto key = reinterpret_cast<std::uintptr_t>(address);
  Leaf* leaf = leaf_for(key, true);
  if (!leaf) return nullptr;
  Node** link = &leaf->slot[(key >> 8) & 0xFF];
  while (*link) {
    auto k = reinterpret_cast<std::uintptr_t>((*link)->record.address);
    if (k == key) return &(*link)->record;
    if (k > key) break;
    link = &(*link)->next;
  }
  Node* n = take_node();
  if (!n) {
    if (leaf->count == 0) release_leaf(key, leaf);
    return nullptr;
  }
  n->record = alloc_struct{address, length, nullptr, nullptr, 0, generation_, 0, 0, 0, 0};
  n->next = *link;
  *link = n;
  ++leaf->count;
  ++count_;
  created = true;
  return &n->record;
}

bool AllocRegistry::remove(const void* address) {
  auto key = reinterpret_cast<std::uintptr_t>(address);
  Leaf* leaf = leaf_for(key, false);
  if (!leaf) return false;
  for (Node** link = &leaf->slot[(key >> 8) & 0xFF]; *link; link = &(*link)->next) {
    Node* n = *link;
    auto k = reinterpret_cast<std::uintptr_t>(n->record.address);
    if (k > key) break;
    if (k != key) continue;
    *link = n->next;
    n->next = free_nodes_;
    free_nodes_ = n;
    --count_;
    if (--leaf->count == 0) release_leaf(key, leaf);
    if (capacity_ > 2 * count_ + kSlackNodes) shrink_slabs();
    return true;
  }
  return false;
}

void AllocRegistry::clear() {
  for (Directory*& d : top_) {
    if (!d) continue;
    for (Leaf* l : d->leaf) std::free(l);
    std::free(d);
    d = nullptr;
  }
  for (unsigned i = 0; i < spare_leaf_count_; ++i) std::free(spare_leaves_[i]);
  for (unsigned i = 0; i < spare_directory_count_; ++i) std::free(spare_directories_[i]);
  spare_leaf_count_ = spare_directory_count_ = 0;
  free_slabs(slabs_);
  slabs_ = nullptr;
  free_nodes_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  memory_ = 0;
  generation_ = 0;
}
