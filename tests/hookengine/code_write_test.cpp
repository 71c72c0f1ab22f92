// The write over live code, one instruction at a time: the writer is single-stepped and the
// bytes are looked at after every instruction it runs. A thread arriving at the entry in any of
// those states must meet the old code, the new code, or a jump to itself that holds it until the
// write is done; never old bytes followed by new ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "code_write.h"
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
};
Recording g_rec;

LONG CALLBACK on_single_step(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP || GetCurrentThreadId() != g_rec.thread)
    return EXCEPTION_CONTINUE_SEARCH;
  g_rec.steps++;
  g_rec.record();
  if (g_rec.stepping) e->ContextRecord->EFlags |= kTrapFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs code_write_entry(entry, bytes, n) one instruction at a time, recording the window's states.
void write_single_stepped(uint8_t* entry, const uint8_t* bytes, unsigned n) {
  g_rec = Recording{};
  g_rec.thread = GetCurrentThreadId();
  g_rec.window = entry;
  g_rec.size = n;
  g_rec.record();
  PVOID handler = AddVectoredExceptionHandler(1, on_single_step);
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

// push ebp / mov ebp, esp / mov eax, [ebp+8] / inc eax / pop ebp / ret, and a jmp rel32.
const uint8_t kOld[] = {0x55, 0x8b, 0xec, 0x8b, 0x45, 0x08, 0x40, 0x5d, 0xc3};
const uint8_t kNew[] = {0xe9, 0x11, 0x22, 0x33, 0x44, 0xeb, 0xf9};

TEST(CodeWrite, EveryStateOfTheWriteIsWholeCodeForAThreadArrivingAtTheEntry) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(page, nullptr);
  // The 5-byte jump and the 2-byte short jump (the entry of a function hooked from above) at
  // every place in an 8-byte word, and across a cache line.
  struct Case {
    unsigned offset, n;
  } cases[] = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {60, 5}, {62, 5},
               {0, 2}, {3, 2}, {6, 2}, {7, 2}, {63, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry at +" << c.offset << ", " << c.n << " bytes");
    uint8_t* entry = page + 128 + c.offset;
    std::memcpy(entry, kOld, sizeof kOld);
    write_single_stepped(entry, kNew, c.n);
    ASSERT_FALSE(g_rec.overflow);
    ASSERT_GT(g_rec.steps, 1u) << "the writer was not single-stepped";
    const std::vector<uint8_t> old_code(kOld, kOld + c.n), new_code(kNew, kNew + c.n);
    EXPECT_EQ(state(g_rec.count - 1), new_code) << "the write ends with the new bytes";
    for (unsigned i = 0; i < g_rec.count; i++) {
      const std::vector<uint8_t> s = state(i);
      const bool spins = s[0] == 0xeb && s[1] == 0xfe;
      EXPECT_TRUE(s == old_code || s == new_code || spins)
          << "state " << i << " of " << g_rec.count << " mixes old and new bytes: " << hex(s);
    }
    EXPECT_EQ(std::memcmp(entry + c.n, kOld + c.n, sizeof kOld - c.n), 0) << "bytes after the window are left alone";
  }
  VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace
