// The tracer's locks under contention: waiters sleep and are woken by the release, and none is
// starved by threads that take the lock again and again.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>

#include "tests/tracer/threads.h"
#include "tracer/base/lock.h"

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
  bool served = waiter.join(kJoinMs, [&] { return turns.load(); });
  stop.store(true);
  ASSERT_TRUE(hammer.join(kJoinMs));
  ASSERT_TRUE(served) << "the waiter got " << turns.load() << " turns of 200";
  lock.lock();
  EXPECT_GE(shared, 200);
  lock.unlock();
}

// The same, step by step: a sleeping waiter is woken by each release and finds the lock taken
// again at once, until it asks for the hand-over (should it get in between instead, a new waiter
// tries). The release after that must hand the lock to it: this thread, taking the lock again at
// once, gets it only after the waiter's turn, every time. Without the hand-over the lock is free
// for whoever is first, and this thread, running already, is first unless the woken waiter wins
// the race: it would have to win all twenty rounds.
TEST(TracerLockTest, TheReleaseAfterAWaiterLostHandsTheLockToIt) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TracerLock lock;
    std::atomic<int> waiter_turns{0};
    std::unique_ptr<TestThreads> waiter;
    lock.lock();
    for (int tries = 0; !lock.hand_over_asked(); ++tries) {
      ASSERT_LT(tries, 100) << "the waiter got in between every release and retake";
      if (waiter) ASSERT_TRUE(waiter->join(kJoinMs));
      waiter_turns = 0;
      waiter = std::make_unique<TestThreads>();
      waiter->start([&] {
        lock.lock();
        waiter_turns.fetch_add(1);
        lock.unlock();
      });
      ASSERT_TRUE(eventually([&] { return lock.sleepers() == 1; })) << "the waiter never went to sleep";
      while (!lock.hand_over_asked() && waiter_turns.load() == 0) {
        lock.unlock();
        lock.lock();
        SwitchToThread();
      }
    }
    EXPECT_EQ(waiter_turns.load(), 0);
    lock.unlock();
    lock.lock();
    EXPECT_EQ(waiter_turns.load(), 1) << "the release let a running thread take the lock before the waiter";
    lock.unlock();
    ASSERT_TRUE(waiter->join(kJoinMs));
    EXPECT_EQ(waiter_turns.load(), 1);
    EXPECT_EQ(lock.sleepers(), 0u);
  }
}

}  // namespace
