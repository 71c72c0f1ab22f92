#include "tracer/attribution/stack_table.h"

#include <cstring>
#include <new>

#include "tracer/state/heap.h"

namespace {

inline std::uint32_t rotl(std::uint32_t x, int r) { return x << r | x >> (32 - r); }

// Murmur3's mixing, a word per frame: return addresses differ in few low bits, and the hash's
// top 16 bits serve as the slot's tag, so every bit of every frame must reach all of them.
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

constexpr std::uint32_t kTagMask = 0xFFFF0000u;
constexpr std::uint32_t kIdMask = 0x0000FFFFu;

}  // namespace

StackTable::~StackTable() { clear(); }

const StackTable::Stack* StackTable::stack(unsigned id) const {
  Stack* chunk = stack_chunks_[id / kStacksPerChunk].load(std::memory_order_acquire);
  return &chunk[id % kStacksPerChunk];
}

bool StackTable::same(const Stack& s, std::uint32_t hash, const void* const* frames, unsigned depth) const {
  if (s.hash != hash || s.depth != depth) return false;
  const std::uintptr_t* stored =
      frame_chunks_[s.first / kFramesPerChunk].load(std::memory_order_acquire) + s.first % kFramesPerChunk;
  for (unsigned i = 0; i < depth; ++i)
    if (stored[i] != reinterpret_cast<std::uintptr_t>(frames[i])) return false;
  return true;
}

unsigned StackTable::find(const Slots* table, std::uint32_t hash, const void* const* frames, unsigned depth) const {
  // Never full (at most half the slots used), so the probe always meets an empty slot.
  for (std::uint32_t i = hash & table->mask;; i = (i + 1) & table->mask) {
    std::uint32_t v = table->slot[i].load(std::memory_order_acquire);
    if (!v) return 0;
    if ((v & kTagMask) == (hash & kTagMask) && same(*stack(v & kIdMask), hash, frames, depth)) return v & kIdMask;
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

// Doubles the slot table (or makes the first), moving every stack's slot. Under the lock.
bool StackTable::grow() {
  Slots* old = slots_.load(std::memory_order_relaxed);
  std::uint32_t count = old ? (old->mask + 1) * 2 : kFirstSlots;
  std::size_t bytes = sizeof(Slots) + (count - 1) * sizeof(std::uint32_t);
  auto* table = static_cast<Slots*>(tracer_heap_take(bytes));
  if (!table) return false;
  std::memset(static_cast<void*>(table), 0, bytes);
  table->older = old;
  table->mask = count - 1;
  unsigned n = static_cast<unsigned>(stacks_.load(std::memory_order_relaxed));
  for (unsigned id = 1; id <= n; ++id) {
    std::uint32_t hash = stack(id)->hash;
    std::uint32_t i = hash & table->mask;
    while (table->slot[i].load(std::memory_order_relaxed)) i = (i + 1) & table->mask;
    table->slot[i].store((hash & kTagMask) | id, std::memory_order_relaxed);
  }
  memory_.fetch_add(bytes, std::memory_order_relaxed);
  slots_.store(table, std::memory_order_release);
  return true;
}

// Stores a new stack. Under the lock.
unsigned StackTable::store(std::uint32_t hash, const void* const* frames, unsigned depth) {
  unsigned id = static_cast<unsigned>(stacks_.load(std::memory_order_relaxed)) + 1;
  if (id > kMaxStacks) return refuse();
  // A stack's frames lie in one chunk: one that would straddle the end starts the next chunk.
  std::uint32_t first = frames_used_;
  if (first % kFramesPerChunk + depth > kFramesPerChunk) first = (first / kFramesPerChunk + 1) * kFramesPerChunk;
  if (first + depth > kMaxFrames) return refuse();
  std::atomic<std::uintptr_t*>& frame_chunk = frame_chunks_[first / kFramesPerChunk];
  if (!frame_chunk.load(std::memory_order_relaxed)) {
    auto* chunk = static_cast<std::uintptr_t*>(tracer_heap_take(kFramesPerChunk * sizeof(std::uintptr_t)));
    if (!chunk) return refuse();
    memory_.fetch_add(kFramesPerChunk * sizeof(std::uintptr_t), std::memory_order_relaxed);
    frame_chunk.store(chunk, std::memory_order_release);
  }
  std::atomic<Stack*>& stack_chunk = stack_chunks_[id / kStacksPerChunk];
  if (!stack_chunk.load(std::memory_order_relaxed)) {
    auto* chunk = static_cast<Stack*>(tracer_heap_take(kStacksPerChunk * sizeof(Stack)));
    if (!chunk) return refuse();
    memory_.fetch_add(kStacksPerChunk * sizeof(Stack), std::memory_order_relaxed);
    stack_chunk.store(chunk, std::memory_order_release);
  }
  const Slots* table = slots_.load(std::memory_order_relaxed);
  if ((!table || 2 * id > table->mask + 1) && !grow()) return refuse();

  std::uintptr_t* to = frame_chunk.load(std::memory_order_relaxed) + first % kFramesPerChunk;
  for (unsigned i = 0; i < depth; ++i) to[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
  Stack& s = stack_chunk.load(std::memory_order_relaxed)[id % kStacksPerChunk];
  s = Stack{hash, first, depth};
  frames_used_ = first + depth;
  stacks_.store(id, std::memory_order_release);
  // Published last: a reader that sees the slot sees the stack and its frames.
  Slots* latest = slots_.load(std::memory_order_relaxed);
  std::uint32_t i = hash & latest->mask;
  while (latest->slot[i].load(std::memory_order_relaxed)) i = (i + 1) & latest->mask;
  latest->slot[i].store((hash & kTagMask) | id, std::memory_order_release);
  return id;
}

unsigned StackTable::depth(unsigned id) const {
  if (id == 0 || id > stacks_.load(std::memory_order_acquire)) return 0;
  return stack(id)->depth;
}

unsigned StackTable::frames(unsigned id, const void** out, unsigned most) const {
  if (id == 0 || id > stacks_.load(std::memory_order_acquire)) return 0;
  const Stack& s = *stack(id);
  const std::uintptr_t* stored =
      frame_chunks_[s.first / kFramesPerChunk].load(std::memory_order_acquire) + s.first % kFramesPerChunk;
  unsigned n = s.depth < most ? s.depth : most;
  for (unsigned i = 0; i < n; ++i) out[i] = reinterpret_cast<const void*>(stored[i]);
  return n;
}

void StackTable::clear() {
  for (Slots* t = slots_.exchange(nullptr); t;) {
    Slots* older = t->older;
    tracer_heap_give(t);
    t = older;
  }
  for (auto& c : stack_chunks_) tracer_heap_give(c.exchange(nullptr));
  for (auto& c : frame_chunks_) tracer_heap_give(c.exchange(nullptr));
  stacks_ = 0;
  refused_ = 0;
  memory_ = 0;
  frames_used_ = 0;
}
