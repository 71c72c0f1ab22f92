// Namespaces, their function entries and the lookup cache.
//
// A lookup goes through a per-namespace hash table that holds the namespace's entries and those of
// its parents. The tables live in the cache allocator; a table is used only while the cache sequence
// counter and the allocator's generation are what they were when it was built, so bumping the
// counter or freeing the allocator's blocks makes every namespace rebuild its table on next use.
// Adding an entry leaves the tables alone: whoever adds one must discard the cache.
#include <cstdlib>
#include <cstring>

#include "host/engine/engine.h"

namespace {

// Records that live as long as the process: taken from the C++ heap, never freed.
template <typename T> T* new_record() {
  T* r = static_cast<T*>(calloc(1, sizeof(T)));
  return r;
}

Namespace* g_namespaces = nullptr;
Namespace* g_global = nullptr;

unsigned hash_name(const char* interned, unsigned size) {
  return (static_cast<unsigned>(reinterpret_cast<uintptr_t>(interned)) >> 3) & (size - 1);
}

void* chunker_alloc(DataChunker* c, unsigned size) {
  const unsigned header = 8;   // each block starts with the link to the next
  size = (size + 7) & ~7u;
  if (size + header > c->blockSize) {
    // Oversized: a block of its own, linked behind the current one so that block keeps filling.
    char* block = static_cast<char*>(malloc(size + header));
    if (c->blocks) {
      *reinterpret_cast<void**>(block) = *static_cast<void**>(c->blocks);
      *static_cast<void**>(c->blocks) = block;
    } else {
      *reinterpret_cast<void**>(block) = nullptr;
      c->blocks = block;
      c->used = c->blockSize;
    }
    return block + header;
  }
  if (!c->blocks || c->used + size > c->blockSize) {
    char* block = static_cast<char*>(malloc(c->blockSize));
    *reinterpret_cast<void**>(block) = c->blocks;
    c->blocks = block;
    c->used = header;
  }
  char* piece = static_cast<char*>(c->blocks) + c->used;
  c->used += size;
  return piece;
}

void rebuild_cache(Namespace* ns) {
  unsigned count = 0;
  for (Namespace* n = ns; n; n = n->parent)
    for (NamespaceEntry* e = n->entries; e; e = e->next) ++count;
  unsigned size = 16;
  while (size < count * 2) size *= 2;
  DataChunker* c = host_cache_allocator;
  auto** table = static_cast<NamespaceEntry**>(chunker_alloc(c, size * sizeof(NamespaceEntry*)));
  memset(table, 0, size * sizeof(NamespaceEntry*));
  // Nearest namespace first, so an entry hides its parents' entries of the same name.
  for (Namespace* n = ns; n; n = n->parent) {
    for (NamespaceEntry* e = n->entries; e; e = e->next) {
      unsigned i = hash_name(e->name, size);
      bool present = false;
      while (table[i]) {
        if (table[i]->name == e->name) { present = true; break; }
        i = (i + 1) & (size - 1);
      }
      if (!present) table[i] = e;
    }
  }
  ns->hashTable = table;
  ns->hashSize = size;
  ns->hashSequence = mCacheSequence;
  ns->hashGeneration = c->generation;
}

}  // namespace

extern "C" Namespace* Namespace_find(const char* name, const char* package) {
  EngineLock hold;
  for (Namespace* n = g_namespaces; n; n = n->next)
    if (n->name == name && n->package == package) return n;
  Namespace* n = new_record<Namespace>();
  n->name = name;
  n->package = package;
  n->next = g_namespaces;
  g_namespaces = n;
  return n;
}

Namespace* global_namespace() {
  if (!g_global) g_global = Namespace_find(nullptr, nullptr);
  return g_global;
}

// A second entry of the same name in the same namespace reuses the first, cleared.
extern "C" NamespaceEntry* Namespace_createLocalEntry(Namespace* ns, const char* name) {
  EngineLock hold;
  for (NamespaceEntry* e = ns->entries; e; e = e->next) {
    if (e->name == name) {
      NamespaceEntry* next = e->next;
      memset(e, 0, sizeof *e);
      e->ns = ns;
      e->next = next;
      e->name = name;
      e->package = ns->package;
      return e;
    }
  }
  NamespaceEntry* e = new_record<NamespaceEntry>();
  e->ns = ns;
  e->name = name;
  e->package = ns->package;
  e->next = ns->entries;
  ns->entries = e;
  return e;
}

NamespaceEntry* namespace_lookup(Namespace* ns, const char* name) {
  EngineLock hold;
  DataChunker* c = host_cache_allocator;
  if (!ns->hashTable || ns->hashSequence != mCacheSequence || ns->hashGeneration != c->generation)
    rebuild_cache(ns);
  unsigned i = hash_name(name, ns->hashSize);
  while (NamespaceEntry* e = ns->hashTable[i]) {
    if (e->name == name) return e;
    i = (i + 1) & (ns->hashSize - 1);
  }
  return nullptr;
}

extern "C" void DataChunker_freeBlocks(DataChunker* c) {
  EngineLock hold;
  void* block = c->blocks;
  while (block) {
    void* next = *static_cast<void**>(block);
    free(block);
    block = next;
  }
  c->blocks = nullptr;
  c->used = 0;
  ++c->generation;
}

extern "C" void host_cache_shutdown() {}

extern "C" void host_at_shutdown(void (*fn)()) { atexit(fn); }
