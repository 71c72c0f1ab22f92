// The tracer's locks under contention: waiters sleep and are woken by the release, none is
// starved by threads that take the lock again and again, and the journal's gate lets its
// sharers and its closers both through.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "tests/tracer/threads.h"
#include "tracer/state/lock.h"
#include "tracer/state/share_gate.h"

namespace {

// Polls `done` for up to `ms`; false if it never came.
template <typename F> bool eventually(F done, DWORD ms = kJoinMs) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    SwitchToThread();
  }
  return true;
}

// A lock held for a long time: its waiters go to sleep on it (they do not spin or poll), and
// the release wakes every one of them in turn.
TEST(TracerLockTest, WaitersSleepAndTheReleaseWakesThem) {
  TracerLock lock;
  std::atomic<int> got{0};
  lock.lock();
  TestThreads threads;
  for (int i = 0; i < 4; ++i)
    threads.start([&] {
      lock.lock();
      got.fetch_add(1);
      lock.unlock();
    });
  if (tracer_lock_sleeps()) {
    EXPECT_TRUE(eventually([&] { return lock.sleepers() == 4; })) << lock.sleepers() << " asleep";
  }
  EXPECT_EQ(got.load(), 0);
  lock.unlock();
  ASSERT_TRUE(threads.join(kJoinMs)) << "a waiter was never woken";
  EXPECT_EQ(got.load(), 4);
  EXPECT_EQ(lock.sleepers(), 0u);
  EXPECT_TRUE(lock.try_lock());   // and the lock is free
  lock.unlock();
}

// A thread that takes the lock again the moment it lets go (holding it for a while each time)
// cannot keep a sleeping waiter out: woken by each release, the waiter would find it taken again
// every time, so the release after it lost once hands the lock to it instead.
TEST(TracerLockTest, AWaiterIsNotStarvedByAThreadTakingItAgain) {
  TracerLock lock;
  std::atomic<bool> stop{false};
  long shared = 0;   // written only under the lock
  TestThreads hammer;
  hammer.start([&] {
    lock.lock();
    while (!stop.load(std::memory_order_relaxed)) {
      ++shared;
      for (volatile int spin = 0; spin < 20000; ++spin) {
      }
      lock.unlock();
      lock.lock();   // at once: no gap for a waiter that is still waking up
    }
    lock.unlock();
  });
  TestThreads waiter;
  std::atomic<int> turns{0};
  waiter.start([&] {
    for (int i = 0; i < 200; ++i) {
      lock.lock();
      ++shared;
      lock.unlock();
      turns.fetch_add(1);
    }
  });
  bool served = waiter.join(kJoinMs);
  stop.store(true);
  ASSERT_TRUE(hammer.join(kJoinMs));
  ASSERT_TRUE(served) << "the waiter got " << turns.load() << " turns of 200";
  lock.lock();
  EXPECT_GE(shared, 200);
  lock.unlock();
}

// Sharers pass side by side; a closer waits for those inside, keeps new ones out while closed,
// and neither side starves the other.
TEST(ShareGateTest, SharersAndClosersBothGetThrough) {
  ShareGate gate;
  std::atomic<bool> stop{false};
  std::atomic<long> inside{0};
  std::atomic<long> seen_inside_while_closed{0};
  std::atomic<long> shared_passes{0};
  TestThreads sharers;
  for (int i = 0; i < 4; ++i)
    sharers.start([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        gate.enter_shared();
        inside.fetch_add(1);
        inside.fetch_sub(1);
        gate.leave_shared();
        shared_passes.fetch_add(1, std::memory_order_relaxed);
      }
    });
  TestThreads closer;
  closer.start([&] {
    for (int i = 0; i < 2000; ++i) {
      gate.lock();
      if (inside.load() != 0) seen_inside_while_closed.fetch_add(1);
      gate.unlock();
    }
  });
  bool closed_enough = closer.join(kJoinMs);
  long passes_then = shared_passes.load();
  // The sharers keep passing after the closer is done, and passed while it worked.
  EXPECT_TRUE(eventually([&] { return shared_passes.load() > passes_then + 1000; }));
  stop.store(true);
  ASSERT_TRUE(sharers.join(kJoinMs));
  ASSERT_TRUE(closed_enough) << "the closer was starved";
  EXPECT_GT(passes_then, 0);
  EXPECT_EQ(seen_inside_while_closed.load(), 0);
  EXPECT_EQ(gate.sharers(), 0u);
  EXPECT_FALSE(gate.closed());
}

// A closer waits for a sharer inside, however long it stays; the sharer's leaving lets it in.
TEST(ShareGateTest, CloserWaitsForTheSharerInside) {
  ShareGate gate;
  gate.enter_shared();
  std::atomic<bool> closed{false};
  TestThreads closer;
  closer.start([&] {
    gate.lock();
    closed.store(true);
    gate.unlock();
  });
  EXPECT_TRUE(eventually([&] { return gate.closed(); }));   // it closed the gate and waits
  EXPECT_FALSE(closed.load());
  gate.leave_shared();
  ASSERT_TRUE(closer.join(kJoinMs)) << "the last sharer out did not wake the closer";
  EXPECT_TRUE(closed.load());
}

}  // namespace
