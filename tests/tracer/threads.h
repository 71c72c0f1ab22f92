#pragma once
// Threads for the tracer's concurrency tests: started at once, joined with a bounded wait, so a
// lock that never lets go fails one test within seconds instead of hanging the run.
#include <windows.h>

#include <functional>
#include <vector>

class TestThreads {
 public:
  TestThreads() = default;
  ~TestThreads();
  TestThreads(const TestThreads&) = delete;
  TestThreads& operator=(const TestThreads&) = delete;

  void start(std::function<void()> work);
  // Waits up to `ms` for every thread; false if any is still running (they are then left
  // running: the test has failed, and the process ends with it).
  bool join(DWORD ms);

 private:
  struct Entry {
    std::function<void()> work;
    HANDLE handle;
  };
  static DWORD WINAPI run(void* entry);
  std::vector<Entry*> entries_;
  bool joined_ = false;
};

// Bounded waits of these tests: far above what a working lock needs on a loaded machine.
constexpr DWORD kJoinMs = 60000;
