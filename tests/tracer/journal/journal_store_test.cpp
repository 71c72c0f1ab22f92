// The journal's storage on its own: per-thread logs merged in sequence order, storage that comes
// from the plug-in's heap (a refused chunk costs its one record and no sequence), and logs that
// keep their records when their thread ends.
#include <gtest/gtest.h>

#include <atomic>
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
// back: here the second thread's first chunk, lines 512 to 1535, between line 1 (read first) and
// line 1600 (the first thread's 577th record), goes when that thread opens its third chunk with a
// keep of 2049 (its lines have 2560 newer ones; the first thread's first chunk, 2048 newer, stays).
// Both threads' blocks lie in one address region, so the lines keep the order they were added in.
TEST(JournalStoreTest, LinesReleasedSinceTheLastReadAreNotCountedTwice) {
  auto store = std::make_unique<JournalStore>();
  auto other = [&](std::uint32_t from, std::uint32_t to) {
    TestThreads t;
    t.start([&] {
      for (std::uint32_t i = from; i < to; ++i) store->append(dealloc(0x8000u + i), kLive);
    });
    ASSERT_TRUE(t.join(kJoinMs));
  };
  for (std::uint32_t i = 0; i < 512; ++i) ASSERT_TRUE(store->append(dealloc(i), kLive));
  other(0, JournalStore::kRecordsPerChunk);
  for (std::uint32_t i = 512; i < 2048; ++i) ASSERT_TRUE(store->append(dealloc(i), kLive));
  ASSERT_EQ(store->cut(), 3072u);
  ASSERT_EQ(addresses(*store, 0, 1), std::vector<std::uint32_t>{0u});
  store->set_keep(2049);
  other(JournalStore::kRecordsPerChunk, 2 * JournalStore::kRecordsPerChunk + 1);
  ASSERT_EQ(store->cut(), 4097u);
  std::vector<std::uint32_t> want;
  for (std::uint32_t i = 576; i < 676; ++i) want.push_back(i);
  EXPECT_EQ(addresses(*store, 1600, 1700), want);
}

// A store whose thread has appended 8 chunks' worth of lines and whose console then refilled the
// reserve: to four times that demand, 32 chunks.
class ReserveTest : public testing::Test {
 protected:
  void SetUp() override {
    append_chunks(8);
    ASSERT_EQ(store->cut(), next);
    store->refill();
    ASSERT_EQ(store->reserved(), 32u);
  }
  void append_chunks(std::uint32_t chunks) {
    for (std::uint32_t i = 0; i < chunks * JournalStore::kRecordsPerChunk; ++i) store->append(dealloc(next++), kLive);
  }
  void expect_every_line() {
    ASSERT_EQ(store->cut(), next);
    EXPECT_EQ(addresses(*store, 0, next).size(), next);
  }
  std::unique_ptr<JournalStore> store = std::make_unique<JournalStore>();
  std::uint32_t next = 0;
};

// Appends take no heap block while the reserve the console filled last lasts; the refill also
// grew the log's chunk table once it was half full (16 slots at first), so the next 16 chunks
// come from the reserve and fit the table.
TEST_F(ReserveTest, AppendsTakeTheirChunksFromTheReserveTheConsoleFilled) {
  std::size_t taken = tracer_heap_allocations();
  append_chunks(16);
  EXPECT_EQ(tracer_heap_allocations(), taken);
  EXPECT_EQ(store->reserved(), 16u);
  expect_every_line();
}

// Between two refills the console's long work (a registry's copy) tops the reserve up to four
// times what the logs took since the last refill, and never lowers it; the next refill still
// counts those chunks.
TEST_F(ReserveTest, ATopUpRaisesTheReserveAndNeverLowersIt) {
  append_chunks(12);
  ASSERT_EQ(store->reserved(), 20u);
  store->top_up();
  EXPECT_EQ(store->reserved(), 48u);
  store->top_up();
  EXPECT_EQ(store->reserved(), 48u);
  std::size_t taken = tracer_heap_allocations();
  append_chunks(16);
  EXPECT_EQ(tracer_heap_allocations(), taken);
  store->refill();   // 28 taken since the last refill
  EXPECT_EQ(store->reserved(), 112u);
  expect_every_line();
}

// A journal at its limit feeds itself: a thread whose log is new takes for each chunk the oldest
// chunk of another log whose lines all have `keep` newer ones, not a heap block, and the newest
// lines stay, in order. (All blocks in one address region: the lines keep the order they were
// added in.)
TEST(JournalStoreTest, AFullJournalFeedsItsLogsFromTheLinesThatFellOff) {
  auto store = std::make_unique<JournalStore>();
  std::atomic<int> stage{0};   // 1: the other thread's lines are in; 2: it may end
  TestThreads other;           // alive meanwhile: its log stays its own, not this thread's
  other.start([&] {
    for (std::uint32_t i = 0; i < 3 * JournalStore::kRecordsPerChunk; ++i) store->append(dealloc(i), kLive);
    stage.store(1);
    while (stage.load() != 2) SwitchToThread();
  });
  while (stage.load() != 1) SwitchToThread();
  store->set_keep(JournalStore::kRecordsPerChunk);
  const std::uint32_t kMine = 2 * JournalStore::kRecordsPerChunk;
  ASSERT_TRUE(store->append(dealloc(0x9000u), kLive));   // the log and its chunk table are made
  std::size_t taken = tracer_heap_allocations();
  for (std::uint32_t i = 1; i < kMine; ++i) ASSERT_TRUE(store->append(dealloc(0x9000u + i), kLive));
  EXPECT_EQ(tracer_heap_allocations(), taken);
  EXPECT_EQ(store->chunks(), 3u) << "two of the other log's chunks taken over";
  std::uint64_t end = store->cut();
  ASSERT_EQ(end, 3 * JournalStore::kRecordsPerChunk + kMine);
  std::vector<std::uint32_t> newest = addresses(*store, end - kMine - 1024, end), want;
  for (std::uint32_t i = 2048; i < 3072; ++i) want.push_back(i);
  for (std::uint32_t i = 0; i < kMine; ++i) want.push_back(0x9000u + i);
  EXPECT_EQ(newest, want);
  stage.store(2);
  ASSERT_TRUE(other.join(kJoinMs));
}

// A pin keeps its lines' chunks and no others: lines added after it was taken that fell behind
// the front go, though a pinned chunk lies before them in their log.
TEST(JournalStoreTest, AReleaseKeepsThePinnedChunksAndNoMore) {
  auto store = std::make_unique<JournalStore>();
  const std::uint32_t kChunk = JournalStore::kRecordsPerChunk;
  std::uint32_t next = 0;
  auto chunks_of_appends = [&](std::uint32_t chunks) {
    for (std::uint32_t i = 0; i < chunks * kChunk; ++i) store->append(dealloc(next++), kLive);
  };
  chunks_of_appends(4);
  ASSERT_EQ(store->cut(), 4 * kChunk);
  JournalStore::Pin pin;
  store->pin(pin, 0);
  chunks_of_appends(4);
  ASSERT_EQ(store->cut(), 8 * kChunk);
  store->release_below(7 * kChunk);
  EXPECT_EQ(store->chunks(), 5u) << "the 4 pinned and the last";
  std::vector<std::uint32_t> pinned = addresses(*store, 0, 4 * kChunk), newest = addresses(*store, 7 * kChunk, 8 * kChunk);
  ASSERT_EQ(pinned.size(), 4 * kChunk);
  ASSERT_EQ(newest.size(), kChunk);
  EXPECT_EQ(pinned.back(), 4 * kChunk - 1);
  EXPECT_EQ(newest.front(), 7 * kChunk);
  store->unpin(pin);
  store->release_below(7 * kChunk);
  EXPECT_EQ(store->chunks(), 1u);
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
