// The write over live code, one instruction at a time: the writer is single-stepped and the
// bytes are looked at after every instruction it runs. A thread arriving at the entry in any of
// those states must meet the old code, the new code, or a jump to itself that holds it until the
// write is done; never old bytes followed by new ones. Each new state is also run: a thread is
// frozen, set at the entry and let run one instruction, and where it went is checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "memory/code_write.h"
}

namespace {

constexpr unsigned kMaxStates = 256;
constexpr DWORD kTrapFlag = 0x100;

// What the single-step handler records: every distinct state of the window, in order.
struct Recording {
  DWORD thread = 0;
  volatile bool stepping = false;
  const uint8_t* window = nullptr;
  unsigned size = 0;
  uint8_t states[kMaxStates][8];
  uint32_t went_to[kMaxStates], eax[kMaxStates];  // where the probe went from the entry, per state
  bool probed[kMaxStates];
  unsigned count = 0;
  bool overflow = false;
  unsigned steps = 0;

  void record() {
    if (count && std::memcmp(states[count - 1], window, size) == 0) return;
    if (count == kMaxStates) {
      overflow = true;
      return;
    }
    std::memcpy(states[count++], window, size);
  }
  void run(unsigned i);  // probes state i, the window's current one
};
Recording g_rec;

// The thread set at the entry: parked in a spin of its own between probes.
struct Probe {
  HANDLE thread = nullptr;
  DWORD id = 0;
  CONTEXT parked{};          // its context in the park, restored after each probe
  HANDLE stepped = nullptr;  // set once its one instruction has run
  DWORD eip = 0, eax = 0;    // where that instruction left it
};
Probe g_probe;
std::atomic<bool> g_probe_quit{false};
std::atomic<int64_t> g_parks{0};  // times the probe came into its park
constexpr DWORD kMarker = 0x5a5a5a5a;  // in EAX before each probe

[[noreturn]] void probe_park() {
  g_parks++;
  while (!g_probe_quit) asm volatile("pause");
  ExitThread(0);
}

DWORD WINAPI probe_main(void*) { probe_park(); }

// Sets the probe at entry, lets it run one instruction, and records where that left it. False
// when the probe could not be run (its failure is reported).
bool probe_at(const uint8_t* entry) {
  Probe& p = g_probe;
  if (SuspendThread(p.thread) == static_cast<DWORD>(-1)) return false;
  CONTEXT c{};
  c.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(p.thread, &c);  // returns once the thread has really stopped
  c = p.parked;
  c.Eip = reinterpret_cast<DWORD>(entry);
  c.Eax = kMarker;
  c.EFlags |= kTrapFlag;
  ResetEvent(p.stepped);
  const bool set = SetThreadContext(p.thread, &c);
  const int64_t parks = g_parks;
  ResumeThread(p.thread);
  // One instruction, then back into the park, out of the system call that signalled (a context
  // set during a system call would get that call's result in EAX). The bounds only keep a broken
  // run from hanging the program.
  if (!set || WaitForSingleObject(p.stepped, 10000) != WAIT_OBJECT_0) return false;
  for (const DWORD start = GetTickCount(); g_parks == parks; Sleep(0))
    if (GetTickCount() - start > 10000) return false;
  return true;
}

void Recording::run(unsigned i) {
  probed[i] = probe_at(window);
  went_to[i] = g_probe.eip;
  eax[i] = g_probe.eax;
}

LONG CALLBACK on_single_step(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP) return EXCEPTION_CONTINUE_SEARCH;
  if (GetCurrentThreadId() == g_probe.id) {
    g_probe.eip = e->ContextRecord->Eip;
    g_probe.eax = e->ContextRecord->Eax;
    *e->ContextRecord = g_probe.parked;
    e->ContextRecord->Eip = reinterpret_cast<DWORD>(probe_park);  // which counts the return
    SetEvent(g_probe.stepped);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (GetCurrentThreadId() != g_rec.thread) return EXCEPTION_CONTINUE_SEARCH;
  g_rec.steps++;
  const unsigned before = g_rec.count;
  g_rec.record();
  if (g_rec.count != before) g_rec.run(g_rec.count - 1);
  if (g_rec.stepping) e->ContextRecord->EFlags |= kTrapFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs code_write_entry(entry, bytes, n) one instruction at a time, recording the window's states.
void write_single_stepped(uint8_t* entry, const uint8_t* bytes, unsigned n) {
  g_rec = Recording{};
  g_rec.thread = GetCurrentThreadId();
  g_rec.window = entry;
  g_rec.size = n;
  PVOID handler = AddVectoredExceptionHandler(1, on_single_step);
  g_rec.record();
  g_rec.run(0);
  g_rec.stepping = true;
  asm volatile("pushfl; orl %0, (%%esp); popfl" : : "i"(kTrapFlag) : "memory", "cc");
  code_write_entry(entry, bytes, n);
  g_rec.stepping = false;  // the trap after this store is the last
  RemoveVectoredExceptionHandler(handler);
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02x ", x);
    s += b;
  }
  return s;
}

std::vector<uint8_t> state(unsigned i) { return std::vector<uint8_t>(g_rec.states[i], g_rec.states[i] + g_rec.size); }

// mov eax, 04030201h (5 bytes): harmless to run whatever bytes a faulty write mixes into it. The
// new bytes: a jmp rel32, or the 2-byte short jump at the entry of a function hooked from above.
const uint8_t kOld[] = {0xb8, 0x01, 0x02, 0x03, 0x04, 0xc3, 0xc3, 0xc3, 0xc3};
constexpr DWORD kOldEax = 0x04030201;
const uint8_t kNew[] = {0xe9, 0x11, 0x22, 0x33, 0x44, 0xeb, 0xf9};

// Where the new bytes jump from entry: a jmp rel32 or a short jump.
DWORD new_destination(const uint8_t* entry, const uint8_t* bytes) {
  if (bytes[0] == 0xe9) {
    int32_t rel;
    std::memcpy(&rel, bytes + 1, 4);
    return reinterpret_cast<DWORD>(entry) + 5 + rel;
  }
  return reinterpret_cast<DWORD>(entry) + 2 + static_cast<int8_t>(bytes[1]);
}

class CodeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    g_probe = Probe{};
    g_probe_quit = false;
    g_probe.stepped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_probe.thread = CreateThread(nullptr, 0, probe_main, nullptr, 0, &g_probe.id);
    ASSERT_NE(g_probe.thread, nullptr);
    // Its park context: taken once it runs its own code (past its start-up, which holds the
    // loader's lock), i.e. once it stands in the park.
    for (;;) {
      ASSERT_NE(SuspendThread(g_probe.thread), static_cast<DWORD>(-1));
      g_probe.parked.ContextFlags = CONTEXT_FULL;
      ASSERT_TRUE(GetThreadContext(g_probe.thread, &g_probe.parked));
      const DWORD park = reinterpret_cast<DWORD>(probe_park);
      const bool parked = g_probe.parked.Eip - park < 64;
      ResumeThread(g_probe.thread);
      if (parked) break;
      ASSERT_EQ(WaitForSingleObject(g_probe.thread, 1), static_cast<DWORD>(WAIT_TIMEOUT)) << "the probe ended";
    }
  }
  void TearDown() override {
    g_probe_quit = true;
    WaitForSingleObject(g_probe.thread, 10000);
    CloseHandle(g_probe.thread);
    CloseHandle(g_probe.stepped);
  }
};

TEST_F(CodeWrite, EveryStateOfTheWriteIsWholeCodeForAThreadArrivingAtTheEntry) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(page, nullptr);
  // The 5-byte jump and the 2-byte short jump at every place in an 8-byte word, and across a
  // cache line.
  struct Case {
    unsigned offset, n;
  } cases[] = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {60, 5}, {62, 5},
               {0, 2}, {3, 2}, {6, 2}, {7, 2}, {63, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry at +" << c.offset << ", " << c.n << " bytes");
    uint8_t* entry = page + 128 + c.offset;
    std::memcpy(entry, kOld, sizeof kOld);
    const uint8_t* new_bytes = c.n == 5 ? kNew : kNew + 5;
    write_single_stepped(entry, new_bytes, c.n);
    ASSERT_FALSE(g_rec.overflow);
    ASSERT_GT(g_rec.steps, 1u) << "the writer was not single-stepped";
    const std::vector<uint8_t> old_code(kOld, kOld + c.n), new_code(new_bytes, new_bytes + c.n);
    EXPECT_EQ(state(g_rec.count - 1), new_code) << "the write ends with the new bytes";
    const DWORD at = reinterpret_cast<DWORD>(entry);
    for (unsigned i = 0; i < g_rec.count; i++) {
      const std::vector<uint8_t> s = state(i);
      const bool spins = s[0] == 0xeb && s[1] == 0xfe;
      EXPECT_TRUE(s == old_code || s == new_code || spins)
          << "state " << i << " of " << g_rec.count << " mixes old and new bytes: " << hex(s);
      ASSERT_TRUE(g_rec.probed[i]) << "the probe did not run";
      const DWORD to = g_rec.went_to[i];
      const bool held = to == at;
      const bool ran_old = to == at + 5 && g_rec.eax[i] == kOldEax;
      const bool ran_new = to == new_destination(entry, new_bytes) && g_rec.eax[i] == kMarker;
      EXPECT_TRUE(held || ran_old || ran_new)
          << "in state " << i << " (" << hex(s) << "), a thread arriving at the entry went to +"
          << static_cast<int64_t>(to) - static_cast<int64_t>(at) << " with eax " << std::hex << g_rec.eax[i];
    }
    EXPECT_EQ(std::memcmp(entry + c.n, kOld + c.n, sizeof kOld - c.n), 0) << "bytes after the window are left alone";
  }
  VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace
