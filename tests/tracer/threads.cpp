/*
 * Runs each piece of work on its own Windows thread and waits for the threads by polling. start()
 * keeps a heap entry per thread; join() and wait_until() both go through wait(), which sums the
 * processor time of the threads still running and gives up once neither that sum nor the progress
 * value changes for kStillMs.
 */
#include "tests/tracer/threads.h"

#include <cstdint>

namespace {
constexpr DWORD kPollMs = 20;

std::uint64_t cpu_time(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return ticks(kernel) + ticks(user);
}
}  // namespace

DWORD WINAPI TestThreads::run(void* entry) {
  static_cast<Entry*>(entry)->work();
  return 0;
}

void TestThreads::start(std::function<void()> work) {
  auto* e = new Entry{std::move(work), nullptr};
  e->handle = CreateThread(nullptr, 0, &TestThreads::run, e, 0, nullptr);
  entries_.push_back(e);
}

bool TestThreads::wait(DWORD ms, const std::function<long long()>& progress, const std::function<bool()>& done) {
  DWORD start = GetTickCount(), still_since = start;
  std::uint64_t seen_cpu = ~std::uint64_t(0);
  long long seen_progress = 0;
  for (;;) {
    if (done && done()) return true;
    HANDLE running = nullptr;
    std::uint64_t cpu = 0;
    for (Entry* e : entries_) {
      if (WaitForSingleObject(e->handle, 0) == WAIT_OBJECT_0) continue;
      running = e->handle;
      cpu += cpu_time(e->handle);
    }
    if (!running) return !done || done();
    long long now_progress = progress ? progress() : 0;
    DWORD now = GetTickCount();
    // Compared for any difference, not growth: the sum can drop when a thread ends and leaves it.
    if (cpu != seen_cpu || now_progress != seen_progress) {
      seen_cpu = cpu;
      seen_progress = now_progress;
      still_since = now;
    }
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // With ms 0 this gives up after one pass.
    if (now - start >= ms || now - still_since >= kStillMs) return false;
    DWORD left = ms - (now - start);
    WaitForSingleObject(running, done ? 1 : left < kPollMs ? left : kPollMs);
  }
}

bool TestThreads::join(DWORD ms, const std::function<long long()>& progress) {
  if (!wait(ms, progress, nullptr)) return false;
  // Only a successful join sets this, so after wait_until alone the destructor frees nothing.
  joined_ = true;
  return true;
}

bool TestThreads::wait_until(const std::function<bool()>& done, DWORD ms) { return wait(ms, nullptr, done); }

TestThreads::~TestThreads() {
  if (!joined_) return;   // a thread still running keeps its entry
  for (Entry* e : entries_) {
    CloseHandle(e->handle);
    delete e;
  }
}
