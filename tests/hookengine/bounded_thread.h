// A test's helper thread whose end, and any wait on its progress, is bounded, so that a hang fails
// the one test that caused it, within seconds, instead of stalling the program until the runner
// kills it.
//
// A slow thread is never taken for a hung one. The verdicts are:
//  - it stands on a jump to itself (what a patch left half written looks like from inside): seen
//    by suspending it, so only for threads made Inspectable, those that never call the engine (a
//    thread that freezes others, suspended by us while it suspends us, would hang both);
//  - it is blocked: it used no processor time at all through kBlockedMs of waiting (a deadlock,
//    or a thread left suspended). A thread that runs, however slowly, uses some;
//  - a backstop, kBackstopMs, for a thread that keeps running and never ends (a livelock).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace bounded {

constexpr DWORD kPollMs = 20;
constexpr DWORD kBlockedMs = 5000;
constexpr DWORD kBackstopMs = 60000;

inline uint64_t cpu_time(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return ticks(kernel) + ticks(user);
}

// Whether the thread stands on a jmp rel8 to itself.
inline bool spins_in_place(HANDLE thread) {
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT c{};
  c.ContextFlags = CONTEXT_CONTROL;
  uint8_t code[2] = {};
  SIZE_T got = 0;
  const bool spins = GetThreadContext(thread, &c) &&
                     ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(c.Eip), code, 2, &got) &&
                     got == 2 && code[0] == 0xEB && code[1] == 0xFE;
  ResumeThread(thread);
  return spins;
}

}  // namespace bounded

class BoundedThread {
 public:
  enum Kind { CallsTheEngine, Inspectable };

  explicit BoundedThread(std::function<void()> fn, Kind kind = CallsTheEngine) : fn_(std::move(fn)), kind_(kind) {
    handle_ = CreateThread(nullptr, 0, run, this, 0, &id_);
  }
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;
  ~BoundedThread() { join(); }

  HANDLE handle() const { return handle_; }
  bool ended() const { return !handle_ || WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

  // Waits (bounded) until the thread runs its own code: past its start-up, which holds the
  // loader's lock, so that suspending it cannot leave that lock held.
  bool wait_running();

  // Polled while waiting on this thread: an empty string while it may still make progress, else
  // why it cannot. Reset by progress(), which a waiter calls whenever the thread has moved on.
  std::string hang() {
    if (ended()) return "";
    const uint64_t cpu = bounded::cpu_time(handle_);
    if (cpu != cpu_seen_) {
      cpu_seen_ = cpu;
      idle_ms_ = 0;
    } else {
      idle_ms_ += bounded::kPollMs;
    }
    waited_ms_ += bounded::kPollMs;
    if (kind_ == Inspectable && bounded::spins_in_place(handle_)) return "spins in a jump to itself";
    if (idle_ms_ >= bounded::kBlockedMs) return "blocked: no processor time in " + std::to_string(idle_ms_) + " ms";
    if (waited_ms_ >= bounded::kBackstopMs) return "running without end for " + std::to_string(waited_ms_) + " ms";
    return "";
  }
  void progress() { idle_ms_ = waited_ms_ = 0; }

  // Waits for the thread to end. On a hang, the test fails with what was seen, rescue runs (to
  // undo what holds the thread, so that it can finish and leave the program usable), and a thread
  // still not ended after that is terminated; false then.
  bool join(const std::function<void()>& rescue = {}) {
    if (!handle_) return true;
    progress();
    std::string why;
    while (WaitForSingleObject(handle_, bounded::kPollMs) != WAIT_OBJECT_0 && (why = hang()).empty()) {
    }
    const bool ok = why.empty();
    if (!ok) {
      ADD_FAILURE() << "thread " << id_ << " " << why;
      if (rescue) rescue();
      if (!rescue || WaitForSingleObject(handle_, bounded::kBlockedMs) != WAIT_OBJECT_0) {
        TerminateThread(handle_, 1);
        WaitForSingleObject(handle_, INFINITE);
      }
    }
    CloseHandle(handle_);
    handle_ = nullptr;
    return ok;
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<BoundedThread*>(self)->running_ = true;
    static_cast<BoundedThread*>(self)->fn_();
    return 0;
  }
  std::function<void()> fn_;
  Kind kind_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
  std::atomic<bool> running_{false};
  uint64_t cpu_seen_ = ~uint64_t{0};
  DWORD idle_ms_ = 0, waited_ms_ = 0;
};

// Waits until done() holds, while the threads it depends on can still bring it about; false
// (and the test fails) when one of them cannot. A change in progress() counts as their progress.
template <typename Done, typename Progress>
bool wait_for(Done done, Progress progress, std::initializer_list<BoundedThread*> threads) {
  auto seen = progress();
  for (DWORD last_poll = GetTickCount(); !done();) {
    Sleep(0);
    const DWORD now = GetTickCount();
    if (now - last_poll < bounded::kPollMs) continue;
    last_poll = now;
    const auto p = progress();
    for (BoundedThread* t : threads) {
      if (p != seen) t->progress();
      std::string why = t->ended() && !done() ? "ended" : t->hang();
      if (!why.empty()) {
        ADD_FAILURE() << "waiting on a thread that " << why;
        return false;
      }
    }
    seen = p;
  }
  return true;
}

inline bool BoundedThread::wait_running() {
  return wait_for([this] { return running_.load(); }, [] { return 0; }, {this});
}
