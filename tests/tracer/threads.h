#pragma once
// Threads for the tracer's concurrency tests: started at once, joined with a bounded wait, so a
// lock that never lets go fails one test within seconds instead of hanging the run. A slow thread
// is never taken for a hung one: the wait gives up early only when the threads still running have
// all stood still, using no processor time at all, through kStillMs (a deadlock: they sleep on a
// lock or an event that nothing will release); a thread that runs, however slowly, uses some.
#include <windows.h>

#include <functional>
#include <vector>

// Bounded waits of these tests: far above what a working lock needs on a loaded machine (a
// backstop for threads that keep running and never end), and the time threads may stand still.
constexpr DWORD kJoinMs = 60000;
constexpr DWORD kStillMs = 5000;

class TestThreads {
 public:
  TestThreads() = default;
  ~TestThreads();
  TestThreads(const TestThreads&) = delete;
  TestThreads& operator=(const TestThreads&) = delete;

  void start(std::function<void()> work);
  // Waits for every thread, up to `ms` in all and while they move; false if any is still running
  // (they are then left running: the test has failed, and the process ends with it). Threads
  // that sleep most of the time (a lock's waiter) may be charged no processor time for long:
  // a change in `progress` then counts as moving too.
  bool join(DWORD ms, const std::function<long long()>& progress = nullptr);
  // Waits, by the same rule, until `done()` holds while the threads run: false if it never came
  // (the threads stood still, or all ended, or `ms` ran out first).
  bool wait_until(const std::function<bool()>& done, DWORD ms = kJoinMs);

 private:
  struct Entry {
    std::function<void()> work;
    HANDLE handle;
  };
  static DWORD WINAPI run(void* entry);
  // The wait both share: true once `done()` holds, false as join's wait gives up.
  bool wait(DWORD ms, const std::function<long long()>& progress, const std::function<bool()>& done);
  std::vector<Entry*> entries_;
  bool joined_ = false;
};

