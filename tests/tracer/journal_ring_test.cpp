// The journal's storage on its own: a sequence whose chunk could not be made is given back, or,
// when a later append took the next one meanwhile, stays a hole that reads as one, also once a
// later append has made its chunk out of a spare that held other records.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/threads.h"
#include "tracer/journal/journal_ring.h"

namespace {

JournalRecord dealloc(std::uint32_t address) {
  JournalRecord r{};
  r.kind = JournalKind::Dealloc;
  r.address = address;
  return r;
}

// With no spare chunk, the record that needs a new chunk from a heap that refuses it is lost
// alone: its sequence goes back, and the next record takes it, with no hole between.
TEST(JournalRingTest, ARefusedChunkGivesItsSequenceBack) {
  auto ring = std::make_unique<JournalRing>();
  std::uint64_t s = 0;
  for (std::uint32_t i = 0; i < JournalRing::kRecordsPerChunk; ++i) ASSERT_TRUE(ring->append(dealloc(i), s));
  fail_allocations = true;
  bool stored = ring->append(dealloc(0xBAD), s);
  fail_allocations = false;
  EXPECT_FALSE(stored);
  EXPECT_EQ(ring->end_sequence(), JournalRing::kRecordsPerChunk);
  ASSERT_TRUE(ring->append(dealloc(JournalRing::kRecordsPerChunk), s));
  EXPECT_EQ(s, JournalRing::kRecordsPerChunk);
  for (std::uint64_t q = 0; q < ring->end_sequence(); ++q) {
    const JournalRecord* r = ring->at(q);
    ASSERT_NE(r, nullptr) << "a hole at " << q;
    EXPECT_EQ(r->address, q);
  }
}

// The heap refuses the next block this thread asks for, once the other thread has taken the
// sequence after this thread's; set by the test, read by the heap.
struct RefuseOnce {
  DWORD thread = 0;
  std::atomic<bool>* go = nullptr;
  const JournalRing* ring = nullptr;
  std::uint64_t wait_for_end = 0;
  TestThreads* other = nullptr;
  bool waited = false;
};
RefuseOnce refuse_once;

bool refuse_after_the_other_append(std::size_t) {
  if (GetCurrentThreadId() != refuse_once.thread) return false;
  refuse_once.thread = 0;
  refuse_once.go->store(true);
  refuse_once.waited = refuse_once.other->wait_until([] { return refuse_once.ring->end_sequence() >= refuse_once.wait_for_end; });
  return true;
}

// This thread's append takes the first sequence of a new page of chunks and finds the heap
// refusing the page, after another thread took the next sequence: its own stays a hole. The other
// append then makes the page and the chunk, out of a spare that held other records, or fresh from
// a heap whose block holds zeros (which read as a text record with no text: a walk would follow
// its pointer, and the ring's release free it). Either way the hole must read as a hole.
TEST(JournalRingTest, AHoleReadsAsAHoleOnceItsChunkIsMade) {
  struct Case {
    const char* what;
    bool release_as_it_goes;   // leaves spares holding the records released
    int fill;                  // what the heap's new blocks hold
  };
  const Case cases[] = {{"a spare chunk", true, -1}, {"a new chunk of zeros", false, 0}};
  const std::uint64_t kPage = std::uint64_t(JournalRing::kRecordsPerChunk) * JournalRing::kChunksPerPage;
  for (const Case& c : cases) {
    auto ring = std::make_unique<JournalRing>();
    std::uint64_t s = 0;
    for (std::uint64_t i = 0; i < kPage; ++i) {
      ASSERT_TRUE(ring->append(dealloc(static_cast<std::uint32_t>(i)), s));
      if (c.release_as_it_goes && s % JournalRing::kRecordsPerChunk == 0 && s >= JournalRing::kRecordsPerChunk)
        ring->release_below(s - JournalRing::kRecordsPerChunk + 1);
    }
    ASSERT_EQ(ring->end_sequence(), kPage);

    std::atomic<bool> go{false};
    TestThreads other;
    other.start([&] {
      while (!go.load()) {
      }
      std::uint64_t taken = 0;
      ring->append(dealloc(0xB), taken);
    });
    refuse_once = {GetCurrentThreadId(), &go, ring.get(), kPage + 2, &other, false};
    fill_new_blocks = c.fill;
    refuse_allocation = &refuse_after_the_other_append;
    bool stored = ring->append(dealloc(0xA), s);
    refuse_allocation = nullptr;
    go.store(true);   // in case the heap was never asked
    bool joined = other.join(kJoinMs);
    fill_new_blocks = -1;
    ASSERT_TRUE(joined) << c.what;
    ASSERT_TRUE(refuse_once.waited) << c.what << ": the other append never took its sequence";
    EXPECT_FALSE(stored) << c.what;
    EXPECT_EQ(s, kPage) << c.what;
    ASSERT_EQ(ring->end_sequence(), kPage + 2) << c.what;
    if (ring->at(kPage)) {
      ring.release();   // its release might follow what the slot holds: the process would die
      ADD_FAILURE() << c.what << ": the hole reads as a record";
      continue;
    }
    const JournalRecord* b = ring->at(kPage + 1);
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_EQ(b->kind, JournalKind::Dealloc) << c.what;
    EXPECT_EQ(b->address, 0xBu) << c.what;
  }
}

}  // namespace
