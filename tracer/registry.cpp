#include "tracer/registry.h"

#include <cstdlib>
#include <cstring>

namespace {
// Records per slab: 512 * 24 bytes is one 12 KiB malloc, so a large population costs few heap
// calls and its records sit densely in memory, while a small one holds little spare room.
constexpr std::size_t kNodesPerSlab = 512;
}

AllocRegistry::~AllocRegistry() { clear(); }

AllocRegistry::Node** AllocRegistry::slot_for(std::uintptr_t key, bool create) {
  Directory*& d = top_[(key >> 24) & 0xFF];
  if (!d) {
    if (!create) return nullptr;
    d = static_cast<Directory*>(std::calloc(1, sizeof(Directory)));
    if (!d) return nullptr;
    memory_ += sizeof(Directory);
  }
  Leaf*& l = d->leaf[(key >> 16) & 0xFF];
  if (!l) {
    if (!create) return nullptr;
    l = static_cast<Leaf*>(std::calloc(1, sizeof(Leaf)));
    if (!l) return nullptr;
    memory_ += sizeof(Leaf);
  }
  return &l->slot[(key >> 8) & 0xFF];
}

AllocRegistry::Node* AllocRegistry::take_node() {
  if (!free_nodes_) {
    // The slab header takes the first node's room, so offsets stay aligned.
    auto* raw = static_cast<char*>(std::malloc(kNodesPerSlab * sizeof(Node)));
    if (!raw) return nullptr;
    memory_ += kNodesPerSlab * sizeof(Node);
    auto* slab = reinterpret_cast<Slab*>(raw);
    slab->next = slabs_;
    slabs_ = slab;
    Node* nodes = reinterpret_cast<Node*>(raw);
    for (std::size_t i = kNodesPerSlab - 1; i >= 1; --i) {
      nodes[i].next = free_nodes_;
      free_nodes_ = &nodes[i];
    }
  }
  Node* n = free_nodes_;
  free_nodes_ = n->next;
  return n;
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
  Node** link = slot_for(key, true);
  if (!link) return nullptr;
  while (*link) {
    auto k = reinterpret_cast<std::uintptr_t>((*link)->record.address);
    if (k == key) return &(*link)->record;
    if (k > key) break;
    link = &(*link)->next;
  }
  Node* n = take_node();
  if (!n) return nullptr;
  n->record = alloc_struct{address, length, false, 0, false, false, false};
  n->next = *link;
  *link = n;
  ++count_;
  created = true;
  return &n->record;
}

bool AllocRegistry::remove(const void* address) {
  auto key = reinterpret_cast<std::uintptr_t>(address);
  Node** link = slot_for(key, false);
  if (!link) return false;
  while (*link) {
    Node* n = *link;
    auto k = reinterpret_cast<std::uintptr_t>(n->record.address);
    if (k == key) {
      *link = n->next;
      n->next = free_nodes_;
      free_nodes_ = n;
      --count_;
      return true;
    }
    if (k > key) break;
    link = &n->next;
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
  while (slabs_) {
    Slab* next = slabs_->next;
    std::free(slabs_);
    slabs_ = next;
  }
  free_nodes_ = nullptr;
  count_ = 0;
  memory_ = 0;
}
