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

AllocRegistry::LeafEntry* AllocRegistry::leaf_for(std::uintptr_t key, bool create) {
  DirectoryEntry& top = top_[(key >> 24) & 0xFF];
  if (!top.directory) {
    if (!create) return nullptr;
    top.directory = take_table(spare_directories_, spare_directory_count_, memory_);
    if (!top.directory) return nullptr;
  }
  LeafEntry& entry = top.directory->entry[(key >> 16) & 0xFF];
  if (!entry.leaf) {
    if (!create) return nullptr;
    entry.leaf = take_table(spare_leaves_, spare_leaf_count_, memory_);
    if (!entry.leaf) {
      if (top.count == 0) {
        give_table(top.directory, spare_directories_, spare_directory_count_, memory_);
        top.directory = nullptr;
      }
      return nullptr;
    }
    ++top.count;
  }
  return &entry;
}

// Takes an emptied leaf out of its directory, and the directory out of the top table when it
// has no leaf left.
void AllocRegistry::release_leaf(std::uintptr_t key, LeafEntry& entry) {
  give_table(entry.leaf, spare_leaves_, spare_leaf_count_, memory_);
  entry.leaf = nullptr;
  DirectoryEntry& top = top_[(key >> 24) & 0xFF];
  if (--top.count == 0) {
    give_table(top.directory, spare_directories_, spare_directory_count_, memory_);
    top.directory = nullptr;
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
  for (DirectoryEntry& top : top_) {
    if (!top.directory) continue;
    for (LeafEntry& entry : top.directory->entry) {
      if (!entry.leaf) continue;
      for (Node*& head : entry.leaf->slot) {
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
  const Directory* d = top_[(key >> 24) & 0xFF].directory;
  if (!d) return nullptr;
  const Leaf* l = d->entry[(key >> 16) & 0xFF].leaf;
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
  LeafEntry* entry = leaf_for(key, true);
  if (!entry) return nullptr;
  Node** link = &entry->leaf->slot[(key >> 8) & 0xFF];
  while (*link) {
    auto k = reinterpret_cast<std::uintptr_t>((*link)->record.address);
    if (k == key) return &(*link)->record;
    if (k > key) break;
    link = &(*link)->next;
  }
  Node* n = take_node();
  if (!n) {
    if (entry->count == 0) release_leaf(key, *entry);
    return nullptr;
  }
  n->record = alloc_struct{address, length, nullptr, nullptr, 0, generation_, 0, 0, 0, 0};
  n->next = *link;
  *link = n;
  ++entry->count;
  ++count_;
  created = true;
  return &n->record;
}

bool AllocRegistry::remove(const void* address) {
  auto key = reinterpret_cast<std::uintptr_t>(address);
  LeafEntry* entry = leaf_for(key, false);
  if (!entry) return false;
  for (Node** link = &entry->leaf->slot[(key >> 8) & 0xFF]; *link; link = &(*link)->next) {
    Node* n = *link;
    auto k = reinterpret_cast<std::uintptr_t>(n->record.address);
    if (k > key) break;
    if (k != key) continue;
    *link = n->next;
    n->next = free_nodes_;
    free_nodes_ = n;
    --count_;
    if (--entry->count == 0) release_leaf(key, *entry);
    if (capacity_ > 2 * count_ + kSlackNodes) shrink_slabs();
    return true;
  }
  return false;
}

void AllocRegistry::clear() {
  for (DirectoryEntry& top : top_) {
    if (!top.directory) continue;
    for (LeafEntry& entry : top.directory->entry) std::free(entry.leaf);
    std::free(top.directory);
    top = DirectoryEntry{};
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
