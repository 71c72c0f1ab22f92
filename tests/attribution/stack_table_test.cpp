// The stack table: one id per distinct stack whatever the order or the thread, frames given back
// as stored, and its bounds: a stack that finds the table full or the heap refusing is counted,
// gets id 0, and takes nothing from the stacks already stored.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "tracer/attribution/frames/stack_table.h"

// The plug-in's heap (tracer_heap_take) asks for its blocks with the no-throw operator new; this
// test program's own stands in for it, can be told to refuse, and follows each block it gives
// with a guard, checked when the block comes back and by guards_intact(): a write past a
// block's end shows there.
namespace {
bool refuse_heap = false;

constexpr std::size_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0xA5;
struct Given {
  unsigned char* block;
  std::size_t size;
};
SRWLOCK given_lock = SRWLOCK_INIT;
Given given[1024];   // the blocks out now (the table holds at most 128 chunks and its slot tables)
unsigned given_count = 0;
unsigned overruns = 0;   // guards found written, on blocks given back

bool guard_intact(const Given& g) {
  for (std::size_t i = 0; i < kGuardBytes; ++i)
    if (g.block[g.size + i] != kGuardByte) return false;
  return true;
}

// Every block given out now, and every one given back so far, has its guard intact.
bool guards_intact() {
  AcquireSRWLockExclusive(&given_lock);
  bool intact = overruns == 0;
  for (unsigned i = 0; i < given_count; ++i) intact = intact && guard_intact(given[i]);
  ReleaseSRWLockExclusive(&given_lock);
  return intact;
}

void release(void* p) {
  AcquireSRWLockExclusive(&given_lock);
  for (unsigned i = 0; i < given_count; ++i) {
    if (given[i].block != p) continue;
    if (!guard_intact(given[i])) ++overruns;
    given[i] = given[--given_count];
    break;
  }
  ReleaseSRWLockExclusive(&given_lock);
  std::free(p);   // the blocks of the runtime's own operator new come from malloc too
}
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuse_heap) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kGuardBytes));
  if (!block) return nullptr;
  std::memset(block + size, kGuardByte, kGuardBytes);
  AcquireSRWLockExclusive(&given_lock);
  bool kept = given_count < sizeof given / sizeof given[0];
  if (kept) given[given_count++] = Given{block, size};
  ReleaseSRWLockExclusive(&given_lock);
  if (!kept) {
    std::free(block);
    return nullptr;
  }
  return block;
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

using Frames = std::vector<const void*>;

Frames stack_of(unsigned seed, unsigned depth) {
  Frames f;
  for (unsigned i = 0; i < depth; ++i) f.push_back(reinterpret_cast<const void*>(0x00400000u + seed * 64 + i * 4));
  return f;
}

Frames stored(const StackTable& t, unsigned id) {
  Frames out(StackTable::kMaxDepth + 1, nullptr);
  out.resize(t.frames(id, out.data(), static_cast<unsigned>(out.size())));
  return out;
}

// The slot table stays at most half full: one that stopped growing fails here long before it
// fills, where a probe would never end.
bool has_room(const StackTable& t) { return 2 * t.stacks() <= t.slots(); }

TEST(StackTable, SameStackSameIdAndFramesBack) {
  StackTable t;
  Frames a = stack_of(1, 8), b = stack_of(2, 8), a_short = stack_of(1, 7);
  unsigned ia = t.intern(a.data(), 8);
  unsigned ib = t.intern(b.data(), 8);
  unsigned ia_short = t.intern(a_short.data(), 7);
  EXPECT_NE(ia, 0u);
  EXPECT_NE(ia, ib);
  EXPECT_NE(ia, ia_short);   // a prefix is a stack of its own
  EXPECT_EQ(t.intern(a.data(), 8), ia);
  EXPECT_EQ(t.stacks(), 3u);
  EXPECT_EQ(stored(t, ia), a);
  EXPECT_EQ(stored(t, ia_short), a_short);
  EXPECT_EQ(t.depth(ib), 8u);
  // Empty stacks and id 0 stand for no stack; so does an id past the store's end.
  EXPECT_EQ(t.intern(a.data(), 0), 0u);
  EXPECT_EQ(t.depth(0), 0u);
  EXPECT_TRUE(stored(t, 0).empty());
  EXPECT_TRUE(stored(t, 99999).empty());
  // `most` bounds the copy.
  const void* two[2];
  EXPECT_EQ(t.frames(ia, two, 2), 2u);
  EXPECT_EQ(two[1], a[1]);
  EXPECT_EQ(t.refused(), 0u);
}

TEST(StackTable, DeeperThanTheLimitIsCut) {
  StackTable t;
  Frames deep = stack_of(3, StackTable::kMaxDepth + 8);
  unsigned id = t.intern(deep.data(), static_cast<unsigned>(deep.size()));
  EXPECT_EQ(t.depth(id), StackTable::kMaxDepth);
  EXPECT_EQ(t.intern(deep.data(), StackTable::kMaxDepth), id);
}

// Far more stacks than the first slot table holds, and ones whose hashes share their tag: after
// every growth each stack still finds its own id, and its frames are its own.
TEST(StackTable, ManyStacksThroughGrowth) {
  StackTable t;
  const unsigned n = 20000;
  std::vector<unsigned> ids;
  for (unsigned s = 0; s < n; ++s) {
    Frames f = stack_of(s, 1 + s % 5);
    ids.push_back(t.intern(f.data(), static_cast<unsigned>(f.size())));
    ASSERT_TRUE(has_room(t)) << s;
  }
  EXPECT_EQ(t.stacks(), n);
  for (unsigned s = 0; s < n; s += 7) {
    Frames f = stack_of(s, 1 + s % 5);
    ASSERT_EQ(t.intern(f.data(), static_cast<unsigned>(f.size())), ids[s]) << s;
    ASSERT_EQ(stored(t, ids[s]), f) << s;
  }
  EXPECT_EQ(t.stacks(), n);
}

// Every id handed out, then one more: refused and counted, the rest intact; clear() starts over.
TEST(StackTable, FullTableRefusesAndCounts) {
  StackTable t;
  for (unsigned s = 0; s < StackTable::kMaxStacks; ++s) {
    const void* frame = reinterpret_cast<const void*>(0x10000000u + s * 4);
    ASSERT_NE(t.intern(&frame, 1), 0u) << s;
    ASSERT_TRUE(has_room(t)) << s;
  }
  const void* extra = reinterpret_cast<const void*>(0x0F000000u);
  EXPECT_EQ(t.intern(&extra, 1), 0u);
  EXPECT_EQ(t.intern(&extra, 1), 0u);
  EXPECT_EQ(t.refused(), 2u);
  const void* first = reinterpret_cast<const void*>(0x10000000u);
  EXPECT_EQ(t.intern(&first, 1), 1u);
  EXPECT_LE(t.memory_bytes(), 4u * 1024 * 1024);
  t.clear();
  EXPECT_EQ(t.stacks(), 0u);
  EXPECT_EQ(t.memory_bytes(), 0u);
  EXPECT_EQ(t.intern(&extra, 1), 1u);
}

// The store fills before the ids run out when stacks are deep: each chunk holds as many whole
// stacks as fit, and the next one is refused and counted.
TEST(StackTable, FullStoreRefusesAndCounts) {
  StackTable t;
  const unsigned per_chunk = StackTable::kWordsPerChunk / (StackTable::kMaxDepth + 2);
  const unsigned fit = per_chunk * (StackTable::kMaxWords / StackTable::kWordsPerChunk) - 1;   // at least these fit
  std::vector<unsigned> ids;
  for (unsigned s = 0; s < fit; ++s) {
    Frames f = stack_of(s, StackTable::kMaxDepth);
    ids.push_back(t.intern(f.data(), StackTable::kMaxDepth));
    ASSERT_NE(ids.back(), 0u) << s;
    ASSERT_TRUE(has_room(t)) << s;
  }
  unsigned more = 0;
  for (unsigned s = fit; s < fit + 2; ++s) {
    Frames f = stack_of(s, StackTable::kMaxDepth);
    if (t.intern(f.data(), StackTable::kMaxDepth) == 0) ++more;
  }
  EXPECT_EQ(more, static_cast<unsigned>(t.refused()));
  EXPECT_GE(more, 1u);
  EXPECT_LE(t.memory_bytes(), 4u * 1024 * 1024);
  // Every stack stored is still found, and read back, after the table grew past them.
  for (unsigned s = 0; s < fit; s += 97) {
    Frames f = stack_of(s, StackTable::kMaxDepth);
    EXPECT_EQ(t.intern(f.data(), StackTable::kMaxDepth), ids[s]) << s;
    EXPECT_EQ(stored(t, ids[s]), f) << s;
  }
}

// A stack lies whole inside one chunk: one that would reach past the chunk's end starts the next
// chunk. Stacks of one depth, filling three chunks, for the depths whose stacks meet a chunk's
// end one word short (2 + depth words: 4 8 16 32 in the first chunk, which starts at word 1,
// and 17 in the later ones): nothing is written past a chunk (its guard stays intact) and every
// stack reads back as stored.
TEST(StackTable, StacksStayInsideTheirChunk) {
  for (unsigned depth : {2u, 6u, 14u, 15u, 30u, 1u, 32u}) {
    SCOPED_TRACE(depth);
    StackTable t;
    const unsigned n = 3 * StackTable::kWordsPerChunk / (2 + depth);
    std::vector<unsigned> ids;
    for (unsigned s = 0; s < n; ++s) {
      Frames f = stack_of(s, depth);
      ids.push_back(t.intern(f.data(), depth));
      ASSERT_NE(ids.back(), 0u) << s;
      ASSERT_TRUE(has_room(t)) << s;
      ASSERT_TRUE(guards_intact()) << "stack " << s << " was written past its chunk";
    }
    for (unsigned s = 0; s < n; ++s) ASSERT_EQ(stored(t, ids[s]), stack_of(s, depth)) << s;
    EXPECT_EQ(t.refused(), 0u);
    t.clear();
    EXPECT_TRUE(guards_intact());
  }
}

TEST(StackTable, HeapRefusingIsCountedNotFatal) {
  StackTable t;
  Frames a = stack_of(1, 4), b = stack_of(2, 4);
  refuse_heap = true;
  EXPECT_EQ(t.intern(a.data(), 4), 0u);
  refuse_heap = false;
  EXPECT_EQ(t.refused(), 1u);
  unsigned ia = t.intern(a.data(), 4);
  EXPECT_NE(ia, 0u);
  // A chunk already had serves new stacks while the heap refuses.
  refuse_heap = true;
  unsigned ib = t.intern(b.data(), 4);
  refuse_heap = false;
  EXPECT_NE(ib, 0u);
  EXPECT_EQ(stored(t, ib), b);
}

// Threads interning the same stacks in different orders, while the table grows: each stack ends
// with one id, the one every thread got.
struct RaceArgs {
  StackTable* table;
  unsigned offset;
  std::vector<unsigned> ids;
  bool out_of_room = false;   // stopped: the slot table had stopped growing
};

DWORD WINAPI race(void* p) {
  auto* args = static_cast<RaceArgs*>(p);
  const unsigned n = 6000;
  args->ids.assign(n, 0);
  for (unsigned k = 0; k < n; ++k) {
    unsigned s = (k * 7919 + args->offset) % n;
    Frames f = stack_of(s, 1 + s % 8);
    args->ids[s] = args->table->intern(f.data(), static_cast<unsigned>(f.size()));
    if (!has_room(*args->table)) {
      args->out_of_room = true;
      break;
    }
  }
  return 0;
}

TEST(StackTable, ThreadsAgreeOnIds) {
  StackTable t;
  RaceArgs args[4];
  HANDLE threads[4];
  for (unsigned i = 0; i < 4; ++i) {
    args[i].table = &t;
    args[i].offset = i * 1500;
    threads[i] = CreateThread(nullptr, 0, race, &args[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE h : threads) CloseHandle(h);
  for (const RaceArgs& a : args) ASSERT_FALSE(a.out_of_room) << "the slot table stopped growing";
  EXPECT_EQ(t.stacks(), 6000u);
  for (unsigned i = 1; i < 4; ++i) EXPECT_EQ(args[i].ids, args[0].ids);
  for (unsigned s = 0; s < 6000; s += 13) EXPECT_EQ(stored(t, args[0].ids[s]), stack_of(s, 1 + s % 8)) << s;
}

}  // namespace
