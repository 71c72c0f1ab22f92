// The stack table: one id per distinct stack whatever the order or the thread, frames given back
// as stored, and its bounds: a stack that finds the table full or the heap refusing is counted,
// gets id 0, and takes nothing from the stacks already stored.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "tracer/attribution/stacks/stack_table.h"

// The plug-in's heap (tracer_heap_take) asks for its blocks with the no-throw operator new; this
// test program's own stands in for it and can be told to refuse.
namespace {
bool refuse_heap = false;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return refuse_heap ? nullptr : std::malloc(size ? size : 1);
}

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
};

DWORD WINAPI race(void* p) {
  auto* args = static_cast<RaceArgs*>(p);
  const unsigned n = 6000;
  args->ids.assign(n, 0);
  for (unsigned k = 0; k < n; ++k) {
    unsigned s = (k * 7919 + args->offset) % n;
    Frames f = stack_of(s, 1 + s % 8);
    args->ids[s] = args->table->intern(f.data(), static_cast<unsigned>(f.size()));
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
  EXPECT_EQ(t.stacks(), 6000u);
  for (unsigned i = 1; i < 4; ++i) EXPECT_EQ(args[i].ids, args[0].ids);
  for (unsigned s = 0; s < 6000; s += 13) EXPECT_EQ(stored(t, args[0].ids[s]), stack_of(s, 1 + s % 8)) << s;
}

}  // namespace
