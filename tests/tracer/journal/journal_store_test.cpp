// The journal's storage on its own: per-thread logs merged in sequence order, storage that comes
// from the plug-in's heap (a refused chunk costs its one record and no sequence), and logs that
// keep their records when their thread ends.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/threads.h"
#include "tracer/base/heap.h"
#include "tracer/journal/journal_store.h"

namespace {

const bool kLive = true;

JournalRecord dealloc(std::uint32_t address) {
  JournalRecord r{};
  r.kind = JournalKind::Dealloc;
  r.address = address;
  return r;
}

std::vector<std::uint32_t> addresses(JournalStore& store, std::uint64_t from, std::uint64_t to) {
  std::vector<JournalRecord> out(to - from);
  out.resize(store.copy(from, to, out.data()));
  std::vector<std::uint32_t> a;
  for (const JournalRecord& r : out) a.push_back(r.address);
  return a;
}

// The record that needs a new chunk from a heap that refuses it is lost alone and counted: it is
// no line, and the next record is the next line, with no hole between.
TEST(JournalStoreTest, ARefusedChunkCostsItsRecordAndNoSequence) {
  auto store = std::make_unique<JournalStore>();
  std::size_t outstanding = tracer_heap_outstanding();
  for (std::uint32_t i = 0; i < JournalStore::kRecordsPerChunk; ++i) ASSERT_TRUE(store->append(dealloc(i), kLive));
  EXPECT_GT(tracer_heap_outstanding(), outstanding) << "the log's storage comes from the plug-in's heap";
  ASSERT_TRUE(store->next_append_needs_chunk());
  fail_allocations = true;
  bool stored = store->append(dealloc(0xBAD), kLive);
  fail_allocations = false;
  EXPECT_FALSE(stored);
  EXPECT_EQ(store->dropped(), 1u);
  EXPECT_EQ(store->cut(), JournalStore::kRecordsPerChunk);
  ASSERT_TRUE(store->append(dealloc(JournalStore::kRecordsPerChunk), kLive));
  std::uint64_t end = store->cut();
  EXPECT_EQ(end, JournalStore::kRecordsPerChunk + 1);
  std::vector<std::uint32_t> a = addresses(*store, 0, end);
  ASSERT_EQ(a.size(), end);
  for (std::uint64_t q = 0; q < end; ++q) ASSERT_EQ(a[q], q) << "at " << q;
}

// Threads take turns appending, in an order drawn at random (each waits for the one before it),
// so their records interleave across the logs: the store hands them back in the order they were
// added. Each thread ends while its log holds records that no other thread's chunk holds; they
// stay, and a thread that comes later takes the log over rather than making one more.
TEST(JournalStoreTest, LogsMergeInOrderAndOutliveTheirThreads) {
  auto store = std::make_unique<JournalStore>();
  constexpr int kThreads = 4, kTurns = 1200;
  std::vector<int> owner(kTurns);
  std::mt19937 rng(7);
  for (int& o : owner) o = static_cast<int>(rng() % kThreads);
  std::atomic<int> turn{0};
  TestThreads threads;
  for (int k = 0; k < kThreads; ++k)
    threads.start([&, k] {
      for (int i = 0; i < kTurns; ++i) {
        if (owner[i] != k) continue;
        while (turn.load() != i) SwitchToThread();
        store->append(dealloc(static_cast<std::uint32_t>(i)), kLive);
        turn.store(i + 1);
      }
    });
  // The turns are the threads' progress: under load a thread may wait long for its turn while
  // the others are charged little processor time.
  ASSERT_TRUE(threads.join(kJoinMs, [&] { return static_cast<long long>(turn.load()); }));
  std::size_t bytes = store->memory_bytes();
  std::uint64_t end = store->cut();
  ASSERT_EQ(end, std::uint64_t(kTurns));
  std::vector<std::uint32_t> a = addresses(*store, 0, end);
  ASSERT_EQ(a.size(), end);
  for (std::uint32_t q = 0; q < end; ++q) ASSERT_EQ(a[q], q) << "at " << q;

  // A new thread takes over an ended thread's log: no log more, its records after the others.
  TestThreads later;
  later.start([&] { store->append(dealloc(0x7777), kLive); });
  ASSERT_TRUE(later.join(kJoinMs));
  EXPECT_EQ(store->memory_bytes(), bytes);
  ASSERT_EQ(store->cut(), end + 1);
  EXPECT_EQ(addresses(*store, 0, end + 1).back(), 0x7777u);
  EXPECT_EQ(addresses(*store, 0, end + 1).size(), end + 1);
}

// Lines added after a cut come after every line of it, from whichever thread and block: the
// lines the console read keep their places. (Here the two threads' blocks lie in different address
// regions and the second thread's log is new, so nothing else orders its line after the first's.)
TEST(JournalStoreTest, LinesAddedAfterACutComeAfterIt) {
  auto store = std::make_unique<JournalStore>();
  for (std::uint32_t a : {0x10000u, 0x10010u, 0x10020u}) ASSERT_TRUE(store->append(dealloc(a), kLive));
  ASSERT_EQ(store->cut(), 3u);
  TestThreads other;
  other.start([&] { store->append(dealloc(0x7720000u), kLive); });
  ASSERT_TRUE(other.join(kJoinMs));
  ASSERT_EQ(store->cut(), 4u);
  EXPECT_EQ(addresses(*store, 0, 4), (std::vector<std::uint32_t>{0x10000u, 0x10010u, 0x10020u, 0x7720000u}));
}

// A line is found by its sequence even when lines between it and one read before have been given
// back: here the second thread's first chunk, between line 1 (read first) and line 1600 (the
// first thread's 577th record), goes when that thread makes its next chunk with a keep of 0.
TEST(JournalStoreTest, LinesReleasedSinceTheLastReadAreNotCountedTwice) {
  auto store = std::make_unique<JournalStore>();
  auto other = [&](std::uint32_t from, std::uint32_t to) {
    TestThreads t;
    t.start([&] {
      for (std::uint32_t i = from; i < to; ++i) store->append(dealloc(0x7700000u + i), kLive);
    });
    ASSERT_TRUE(t.join(kJoinMs));
  };
  for (std::uint32_t i = 0; i < 512; ++i) ASSERT_TRUE(store->append(dealloc(i), kLive));
  other(0, JournalStore::kRecordsPerChunk);
  for (std::uint32_t i = 512; i < 2048; ++i) ASSERT_TRUE(store->append(dealloc(i), kLive));
  ASSERT_EQ(store->cut(), 3072u);
  ASSERT_EQ(addresses(*store, 0, 1), std::vector<std::uint32_t>{0u});
  store->set_keep(0);
  other(JournalStore::kRecordsPerChunk, JournalStore::kRecordsPerChunk + 1);
  ASSERT_EQ(store->cut(), 3073u);
  std::vector<std::uint32_t> want;
  for (std::uint32_t i = 576; i < 676; ++i) want.push_back(i);
  EXPECT_EQ(addresses(*store, 1600, 1700), want);
}

// Not live: nothing stored, nothing dropped, no sequence taken.
TEST(JournalStoreTest, NothingIsStoredOnceNotLive) {
  auto store = std::make_unique<JournalStore>();
  const bool gone = false;
  EXPECT_FALSE(store->append(dealloc(1), gone));
  EXPECT_EQ(store->dropped(), 0u);
  EXPECT_EQ(store->cut(), 0u);
}

}  // namespace
