/*
 * Keeps each shard's block records and object fields in two tables under one key, and joins them
 * into flat copies for reading. emplace and renew give a block its record, emplace_object adds the
 * object fields, and remove takes both out. Copies go through joined_record; generations, handed
 * out by mark, let a copy leave out older blocks.
 */
#include "tracer/registry/registry.h"

#include <algorithm>

BlockRecord* RegistryShard::emplace(unsigned int* address, unsigned int length, unsigned generation, bool& created) {
  BlockRecord* r = blocks_.emplace(key(address), created);
  // A record already there keeps its length and generation; the arguments count only for a new
  // one.
  if (r && created) {
    r->length = length;
    r->generation = generation;
    r->state = static_cast<unsigned>(BlockState::block);
  }
  return r;
}

bool RegistryShard::renew(unsigned int* address, unsigned int length, const void* site, unsigned generation,
                          std::uint32_t time, std::uint32_t stack) {
  bool created;
  BlockRecord* r = blocks_.emplace(key(address), created);
  if (!r) return false;
  // Read before the reset below wipes the flags. Object fields left behind would be joined to the
  // new block once it got an object flag.
  if (!created && (r->added || r->registered || r->register_failed)) objects_.remove(key(address));
  *r = BlockRecord{};
  r->length = length;
  r->site = site;
  r->generation = generation;
  r->state = static_cast<unsigned>(BlockState::block);
  r->time = time;
  r->stack = stack;
  return true;
}

bool RegistryShard::remove(const void* address) {
  if (!blocks_.remove(key(address))) return false;
  // Asked of the small object table rather than of the block's flags, which would be one more
  // line to read.
  if (objects_.size()) objects_.remove(key(address));
  return true;
}

ObjectRecord* RegistryShard::emplace_object(const void* address) {
  bool created;
  // Sets no flag on the block: until one is set, copy_groups leaves these fields out and renew
  // does not drop them.
  return objects_.emplace(key(address), created);
}

void RegistryShard::copy(std::vector<alloc_struct>& out, unsigned since) const {
  copy_groups(out, since, 0, blocks_.group_count());
}

void RegistryShard::copy_groups(std::vector<alloc_struct>& out, unsigned since, std::uint32_t first,
                                std::uint32_t end) const {
  blocks_.for_each_in(first, end, [&](std::uint32_t address, const BlockRecord& b) {
    if (b.generation < since) return;
    // Plain blocks skip the second lookup. A flagged one may still find null, and its row then has
    // null names and id 0.
    bool has_object = b.added || b.registered || b.register_failed;
    out.push_back(joined_record(reinterpret_cast<const void*>(std::uintptr_t(address)), b,
                                has_object ? objects_.find(address) : nullptr));
  });
}

alloc_struct joined_record(const void* address, const BlockRecord& b, const ObjectRecord* o) {
  alloc_struct r{static_cast<unsigned int*>(const_cast<void*>(address)),
                 b.length,
                 b.site,
                 o ? o->class_name : nullptr,
                 o ? o->object_id : 0u,
                 b.generation,
                 b.reach,
                 b.state,
                 b.added,
                 b.registered,
                 b.register_failed,
                 b.removed,
                 b.stack,
                 b.time,
                 o ? o->script_name : nullptr,
                 o ? o->script_class : nullptr};
  return r;
}

void sort_by_address(std::vector<alloc_struct>& records) {
  std::sort(records.begin(), records.end(), [](const alloc_struct& a, const alloc_struct& b) {
    return reinterpret_cast<std::uintptr_t>(a.address) < reinterpret_cast<std::uintptr_t>(b.address);
  });
}

unsigned AllocRegistry::mark() {
  unsigned g = generation_.load(std::memory_order_relaxed);
  // A failed exchange reloads g, so two threads marking at 7 get 8 and 9. The limit, 8388607, is
  // the most a record's 23-bit field holds.
  while (g < kMaxGeneration && !generation_.compare_exchange_weak(g, g + 1, std::memory_order_relaxed)) {
  }
  return g < kMaxGeneration ? g + 1 : kMaxGeneration;
}

std::optional<alloc_struct> AllocRegistry::row(const void* address) const {
  const RegistryShard& s = shards_[shard_index(address)];
  const BlockRecord* b = s.find(address);
  if (!b) return std::nullopt;
  return joined_record(address, *b, s.object(address));
}

std::size_t AllocRegistry::size() const {
  std::size_t n = 0;
  for (const RegistryShard& s : shards_) n += s.size();
  return n;
}

std::size_t AllocRegistry::memory_bytes() const {
  std::size_t n = 0;
  for (const RegistryShard& s : shards_) n += s.memory_bytes();
  return n;
}

void AllocRegistry::clear() {
  for (RegistryShard& s : shards_) s.clear();
  // The count may restart because no record is left to compare as newer.
  generation_.store(0, std::memory_order_relaxed);
}

std::vector<alloc_struct> AllocRegistry::rows() const {
  std::vector<alloc_struct> out;
  for (const RegistryShard& s : shards_) s.copy(out, 0);
  // Shards are picked by a hash, so their rows arrive out of address order.
  sort_by_address(out);
  return out;
}
