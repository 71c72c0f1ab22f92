#include "tracer/attribution/frames/stack_table.h"

#include <cstring>
#include <new>

#include "tracer/base/heap.h"

namespace {

inline std::uint32_t rotl(std::uint32_t x, int r) { return x << r | x >> (32 - r); }

// Murmur3's mixing, a word per frame: return addresses differ in few low bits, and the hash's
// top bits serve as the slot's tag, so every bit of every frame must reach all of them.
std::uint32_t hash_frames(const void* const* frames, unsigned depth) {
  std::uint32_t h = 0x9747B28Cu ^ depth;
  for (unsigned i = 0; i < depth; ++i) {
    std::uint32_t k = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(frames[i]));
    k *= 0xCC9E2D51u;
    k = rotl(k, 15);
    k *= 0x1B873593u;
    h ^= k;
    h = rotl(h, 13) * 5 + 0xE6546B64u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

StackTable::~StackTable() { clear(); }

bool StackTable::same(std::uint32_t id, std::uint32_t hash, const void* const* frames, unsigned depth) const {
  const std::uintptr_t* s = at(id);
  if (s[0] != hash || s[1] != depth) return false;
  for (unsigned i = 0; i < depth; ++i)
    if (s[2 + i] != reinterpret_cast<std::uintptr_t>(frames[i])) return false;
  return true;
}

unsigned StackTable::find(const Slots* table, std::uint32_t hash, const void* const* frames, unsigned depth) const {
  constexpr std::uint32_t kIdMask = (1u << kIdBits) - 1;
  // Never full (at most half the slots used), so the probe always meets an empty slot.
  for (std::uint32_t i = hash & table->mask;; i = (i + 1) & table->mask) {
    std::uint32_t v = table->slot[i].load(std::memory_order_acquire);
    if (!v) return 0;
    if ((v & ~kIdMask) == (hash & ~kIdMask) && same(v & kIdMask, hash, frames, depth)) return v & kIdMask;
  }
}

unsigned StackTable::intern(const void* const* frames, unsigned depth) {
  if (depth == 0) return 0;
  if (depth > kMaxDepth) depth = kMaxDepth;
  std::uint32_t hash = hash_frames(frames, depth);
  if (const Slots* table = slots_.load(std::memory_order_acquire))
    if (unsigned id = find(table, hash, frames, depth)) return id;
  // Not found without the lock: under it, again in the latest table (another thread may have
  // stored it meanwhile, or grown the table), then stored.
  lock_.lock();
  unsigned id = 0;
  if (const Slots* table = slots_.load(std::memory_order_relaxed)) id = find(table, hash, frames, depth);
  if (!id) id = store(hash, frames, depth);
  lock_.unlock();
  return id;
}

void StackTable::insert(Slots* table, std::uint32_t hash, std::uint32_t id, std::memory_order order) {
  constexpr std::uint32_t kIdMask = (1u << kIdBits) - 1;
  std::uint32_t i = hash & table->mask;
  while (table->slot[i].load(std::memory_order_relaxed)) i = (i + 1) & table->mask;
  table->slot[i].store((hash & ~kIdMask) | id, order);
}

// Doubles the slot table (or makes the first), moving every stack's slot: the stacks are found
// by walking the store. Under the lock.
bool StackTable::grow() {
  Slots* old = slots_.load(std::memory_order_relaxed);
  std::uint32_t count = old ? (old->mask + 1) * 2 : kFirstSlots;
  std::size_t bytes = sizeof(Slots) + (count - 1) * sizeof(std::uint32_t);
  auto* table = static_cast<Slots*>(tracer_heap_take(bytes));
  if (!table) return false;
  std::memset(static_cast<void*>(table), 0, bytes);
  table->older = old;
  table->mask = count - 1;
  std::uint32_t used = used_.load(std::memory_order_relaxed);
  for (std::uint32_t id = 1; id < used;) {
    std::uint32_t offset = id % kWordsPerChunk;
    const std::uintptr_t* s = offset + 2 <= kWordsPerChunk ? at(id) : nullptr;
    if (!s || s[1] == 0) {   // the rest of the chunk is empty
      id += kWordsPerChunk - offset;
      continue;
    }
    insert(table, static_cast<std::uint32_t>(s[0]), id, std::memory_order_relaxed);
    id += 2 + static_cast<std::uint32_t>(s[1]);
  }
  memory_.fetch_add(bytes, std::memory_order_relaxed);
  slots_.store(table, std::memory_order_release);
  return true;
}

// Stores a new stack. Under the lock.
unsigned StackTable::store(std::uint32_t hash, const void* const* frames, unsigned depth) {
  if (stacks_.load(std::memory_order_relaxed) >= kMaxStacks) return refuse();
  // A stack lies in one chunk: one that would straddle the end starts the next chunk.
  const std::uint32_t words = 2 + depth;
  std::uint32_t used = used_.load(std::memory_order_relaxed);
  std::uint32_t id = used;
  std::uint32_t offset = id % kWordsPerChunk;
  if (offset + words > kWordsPerChunk) id += kWordsPerChunk - offset;
  if (id + words > kMaxWords) return refuse();
  std::atomic<std::uintptr_t*>& chunk = chunks_[id / kWordsPerChunk];
  if (!chunk.load(std::memory_order_relaxed)) {
    auto* fresh = static_cast<std::uintptr_t*>(tracer_heap_take(kWordsPerChunk * sizeof(std::uintptr_t)));
    if (!fresh) return refuse();
    memory_.fetch_add(kWordsPerChunk * sizeof(std::uintptr_t), std::memory_order_relaxed);
    chunk.store(fresh, std::memory_order_release);
  }
  const Slots* table = slots_.load(std::memory_order_relaxed);
  std::size_t n = stacks_.load(std::memory_order_relaxed) + 1;
  if ((!table || 2 * n > table->mask + 1) && !grow()) return refuse();

  if (id != used) {   // the end of the last chunk stays empty: a depth of 0 says so
    std::uintptr_t* end = chunks_[used / kWordsPerChunk].load(std::memory_order_relaxed) + used % kWordsPerChunk;
    if (used % kWordsPerChunk + 2 <= kWordsPerChunk) end[1] = 0;
  }
  std::uintptr_t* s = chunk.load(std::memory_order_relaxed) + id % kWordsPerChunk;
  s[0] = hash;
  s[1] = depth;
  for (unsigned i = 0; i < depth; ++i) s[2 + i] = reinterpret_cast<std::uintptr_t>(frames[i]);
  used_.store(id + words, std::memory_order_release);
  stacks_.store(n, std::memory_order_release);
  // Published last: a reader that sees the slot sees the stack.
  insert(slots_.load(std::memory_order_relaxed), hash, id, std::memory_order_release);
  return id;
}

unsigned StackTable::depth(unsigned id) const {
  if (id == 0 || id >= used_.load(std::memory_order_acquire)) return 0;
  return static_cast<unsigned>(at(id)[1]);
}

unsigned StackTable::frames(unsigned id, const void** out, unsigned most) const {
  if (id == 0 || id >= used_.load(std::memory_order_acquire)) return 0;
  const std::uintptr_t* s = at(id);
  unsigned n = s[1] < most ? static_cast<unsigned>(s[1]) : most;
  for (unsigned i = 0; i < n; ++i) out[i] = reinterpret_cast<const void*>(s[2 + i]);
  return n;
}

void StackTable::clear() {
  for (Slots* t = slots_.exchange(nullptr); t;) {
    Slots* older = t->older;
    tracer_heap_give(t);
    t = older;
  }
  for (auto& c : chunks_) tracer_heap_give(c.exchange(nullptr));
  used_ = 1;
  stacks_ = 0;
  refused_ = 0;
  memory_ = 0;
}
