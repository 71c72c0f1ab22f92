// The tracer's locks under contention: waiters sleep and are woken by the release, none is
// starved by threads that take the lock again and again, and the journal's gate lets its
// sharers and its closers both through.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>

#include "tests/tracer/threads.h"
#include "tracer/base/lock.h"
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

// Sharers pass side by side; a closer waits for those inside, keeps new ones out while closed,
// and neither side starves the other. Judged by handshakes, not by how far each side got in a
// given time: the closer starts once every sharer has passed, and closes the gate again and
// again, with no pause, until every sharer has passed another hundred times (a gate that left
// sharers asleep or shut out would stop them there) and it has closed two thousand times itself
// (sharers that kept it waiting would stop it).
TEST(ShareGateTest, SharersAndClosersBothGetThrough) {
  constexpr int kSharers = 4;
  constexpr long long kPassesWhileClosing = 100;
  constexpr long long kClosings = 2000;
  ShareGate gate;
  std::atomic<bool> stop{false};
  std::atomic<long> inside{0};
  std::atomic<long long> seen_inside_while_closed{0};
  std::atomic<long long> passes[kSharers] = {};
  TestThreads sharers;
  for (int i = 0; i < kSharers; ++i)
    sharers.start([&, i] {
      while (!stop.load(std::memory_order_relaxed)) {
        gate.enter_shared();
        inside.fetch_add(1);
        inside.fetch_sub(1);
        gate.leave_shared();
        passes[i].fetch_add(1);
      }
    });
  auto every_sharer_at = [&](const long long* floor) {
    for (int i = 0; i < kSharers; ++i)
      if (passes[i].load() < floor[i]) return false;
    return true;
  };
  const long long once[kSharers] = {1, 1, 1, 1};
  bool all_started = eventually([&] { return every_sharer_at(once); });
  long long target[kSharers];
  for (int i = 0; i < kSharers; ++i) target[i] = passes[i].load() + kPassesWhileClosing;
  std::atomic<long long> closings{0};
  std::atomic<bool> sharers_passed{false};
  TestThreads closer;
  if (all_started)
    closer.start([&] {
      DWORD start = GetTickCount();
      while (closings.load() < kClosings || !sharers_passed.load()) {
        gate.lock();
        if (inside.load() != 0) seen_inside_while_closed.fetch_add(1);
        gate.unlock();
        closings.fetch_add(1);
        if (every_sharer_at(target)) sharers_passed.store(true);
        if (GetTickCount() - start > kJoinMs) break;   // a starved side: the checks below fail
      }
    });
  bool closer_done = closer.join(kJoinMs + 5000);
  stop.store(true);
  ASSERT_TRUE(sharers.join(kJoinMs)) << "a sharer never got through the gate again";
  ASSERT_TRUE(all_started) << "a sharer never got through the open gate";
  ASSERT_TRUE(closer_done) << "the closer was starved (" << closings.load() << " closings)";
  EXPECT_GE(closings.load(), kClosings) << "the closer was starved";
  EXPECT_TRUE(sharers_passed.load()) << "a sharer was starved while the closer kept closing";
  EXPECT_EQ(seen_inside_while_closed.load(), 0);
  EXPECT_EQ(gate.sharers(), 0u);
  EXPECT_FALSE(gate.closed());
}

// Sharers that find the gate closed for long go to sleep on it, and its opening wakes them all.
TEST(ShareGateTest, SharersAsleepOnTheClosedGateAreWokenByItsOpening) {
  ShareGate gate;
  gate.lock();
  std::atomic<int> passed{0};
  TestThreads sharers;
  for (int i = 0; i < 4; ++i)
    sharers.start([&] {
      gate.enter_shared();
      passed.fetch_add(1);
      gate.leave_shared();
    });
  if (tracer_lock_sleeps()) {
    EXPECT_TRUE(eventually([&] { return gate.sleepers() == 4; })) << gate.sleepers() << " asleep";
  }
  EXPECT_EQ(passed.load(), 0);
  gate.unlock();
  ASSERT_TRUE(sharers.join(kJoinMs)) << "a sharer asleep on the gate was never woken";
  EXPECT_EQ(passed.load(), 4);
  EXPECT_EQ(gate.sharers(), 0u);
}

// A closer waits for a sharer inside, however long it stays; the sharer's leaving lets it in,
// also once the closer has gone to sleep waiting for it (the last sharer out must wake it). A
// closer left asleep fails the test once it has stood still for kStillMs; its gate is then left
// to it, so that nothing else wakes it on memory that another test reuses.
TEST(ShareGateTest, CloserWaitsForTheSharerInside) {
  auto* gate = new ShareGate;
  gate->enter_shared();
  std::atomic<bool> closed{false};
  TestThreads closer;
  closer.start([&] {
    gate->lock();
    closed.store(true);
    gate->unlock();
  });
  EXPECT_TRUE(closer.wait_until([&] { return gate->closed(); }));   // it closed the gate and waits
  if (tracer_lock_sleeps()) {
    EXPECT_TRUE(closer.wait_until([&] { return gate->closer_asleep(); })) << "the closer never slept";
  }
  EXPECT_FALSE(closed.load());
  gate->leave_shared();
  ASSERT_TRUE(closer.join(kJoinMs)) << "the last sharer out did not wake the closer";
  EXPECT_TRUE(closed.load());
  delete gate;
}

}  // namespace
