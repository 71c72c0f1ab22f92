// The hooking engine on real code: every prologue shape, the state changes and their batch
// forms, restoration of the original bytes, threads running through targets, every error.
#include <gtest/gtest.h>
#include <windows.h>

#include <MinHook.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/hookengine/bounded_thread.h"
#include "tests/hookengine/child_process.h"
#include "tests/hookengine/fixtures.h"

namespace {

// Object layout the "thiscall" fixtures work on: dwords at 0x18 and 0x2c.
struct Object {
  // With flags at 0x18 and four bytes long, pad2 starts at 0x1c and its 0x10 bytes bring extra to
  // 0x2c.
  uint8_t pad[0x18];
  uint32_t flags;
  uint8_t pad2[0x2c - 0x1c];
  uint32_t extra;
};
// The assembly reaches these fields by fixed displacement, so a shifted member would make it touch
// the wrong dword without any error; this stops the build instead.
static_assert(offsetof(Object, extra) == 0x2c, "layout");

Object g_object;
// MH_CreateHook fills it and the two detours below jump through it unchecked, so it must be set
// before a hook using them is enabled and run. It holds one trampoline: tests that run several
// detours at once need storage of their own.
void* g_original;  // the trampoline of the hook under test
// Atomic because the toggling test enters the detour from two threads at once.
std::atomic<int> g_detour_calls;

// The added 1000 shows which way a call went: if the target gives 6 for 5, the hooked one gives
// 1006, which also proves that the trampoline ran the original code.
int detour_cdecl(int x) {
  g_detour_calls++;
  return reinterpret_cast<cdecl_fn>(g_original)(x) + 1000;
}

// Serves the Fastcall and the This cases alike: both pass their first argument in ecx and here
// neither has arguments on the stack, so the object pointer simply arrives as ecx.
int __attribute__((fastcall)) detour_fastcall(int ecx, int edx) {
  g_detour_calls++;
  return reinterpret_cast<fastcall_fn>(g_original)(ecx, edx) + 1000;
}

enum class Call { Cdecl, Fastcall, This };

// For Call::This the arg is ignored, since call() passes the address of g_object instead.
struct Prologue {
  const char* name;
  uint8_t* target;
  Call call;
  int arg;
};

// Calls fn the way the case wants, from a fresh object state; checks that the stack came back.
int call(const Prologue& p, const void* fn) {
  // The This fixtures change flags in place, so without this reset a second call would start from
  // the first one's result and comparing plain, trampoline and hooked results would mean nothing.
  g_object.flags = 0x13;
  g_object.extra = 0x100;
  // Starts at 0, so a helper that never reports a balanced stack counts as a failure.
  int balanced = 0, result;
  if (p.call == Call::Cdecl)
    result = call_cdecl_balanced(fn, p.arg, &balanced);
  else if (p.call == Call::Fastcall)
    result = call_fastcall_balanced(fn, p.arg, 0, &balanced);
  else
    result = call_fastcall_balanced(fn, reinterpret_cast<int>(&g_object), 0, &balanced);
  // An EXPECT, as the fatal ASSERT forms cannot be used in a function that returns a value.
  EXPECT_TRUE(balanced) << p.name << ": stack not balanced";
  return result;
}

// The detour must have the calling convention of the target, or it would look for its argument in
// the wrong place and hand the trampoline a wrong one.
void* detour_for(const Prologue& p) {
  return p.call == Call::Cdecl ? reinterpret_cast<void*>(detour_cdecl) : reinterpret_cast<void*>(detour_fastcall);
}

// The entry is at index before of the result: bytes(p, 5, 8) gives 13 bytes, with 0 to 4 from
// above the function and 5 its first byte.
std::vector<uint8_t> bytes(const uint8_t* p, int before, int after) {
  const uint8_t* at = p;
  asm("" : "+r"(at));  // the fixtures are labels in code, not real arrays: keep the compiler's bounds out of it
  return std::vector<uint8_t>(at - before, at + after);
}

// Each test starts with an initialised engine and no hooks. A test that uninitialises in its body
// must initialise again before it creates further hooks.
class HookEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MH_Initialize(), MH_OK); }
  // Hooks that a test leaves behind, enabled or not, are dropped here, so the shared fixtures are
  // back to their own bytes for the next test.
  void TearDown() override { MH_Uninitialize(); }
};

// A conditional jump appears twice with the same target, once for each way it can go, because the
// relocated copy must be right for both. The second round also hooks a function that was hooked
// and removed just before.
const Prologue kHookable[] = {
    {"push ebp / mov ebp, esp", fixture_plain, Call::Cdecl, 5},
    {"aligned frame, cmp byte [abs32], 0", fixture_aligned_frame, Call::Cdecl, 0},
    {"four pushes, mov esi, [abs32]", fixture_pushes_global, Call::Cdecl, 0},
    {"push esi / mov esi, ecx / or [esi+18h], 8", fixture_this_or, Call::This, 0},
    {"three pushes / mov esi, ecx / and [esi+18h], -4", fixture_this_and, Call::This, 0},
    {"and [ecx+18h], -9 / mov edx, [ecx+2Ch]", fixture_this_no_frame, Call::This, 0},
    {"call rel32 first", fixture_call_first, Call::Cdecl, 20},
    {"call rel32 whose callee reads its return address", fixture_get_pc, Call::Cdecl, 0},
    {"jcc rel8 taken", fixture_jcc_short, Call::Fastcall, 0},
    {"jcc rel8 not taken", fixture_jcc_short, Call::Fastcall, 1},
    {"jcc rel32 taken", fixture_jcc_near, Call::Fastcall, 0},
    {"jcc rel32 not taken", fixture_jcc_near, Call::Fastcall, 1},
    {"jmp rel8 inside the first bytes", fixture_jmp_short, Call::Cdecl, 4},
    {"short function padded with int3", fixture_short_padded, Call::Cdecl, 0},
    {"short function, padding above", fixture_short_above, Call::Cdecl, 0},
    {"already hooked: jmp rel32", fixture_prehooked, Call::Cdecl, 7},
    {"loop head and its branch in the first bytes", fixture_loop_head, Call::Fastcall, 5},
};

TEST_F(HookEngine, EveryPrologueRunsThroughDetourAndTrampoline) {
  for (const Prologue& p : kHookable) {
    SCOPED_TRACE(p.name);
    // The yardstick for the whole round, so it is taken while the target is still untouched.
    const int plain = call(p, p.target);
    // Five bytes above the entry are included because a short function gets its long jump there;
    // the 16 from the entry on reach well past the five-byte jump of the usual case.
    const auto before = bytes(p.target, 5, 16);

    ASSERT_EQ(MH_CreateHook(p.target, detour_for(p), &g_original), MH_OK);
    EXPECT_EQ(bytes(p.target, 5, 16), before) << "creating must not touch the target";
    // The trampoline must already work while the hook is off, since it holds its own copy of the
    // first instructions.
    EXPECT_EQ(call(p, g_original), plain);

    ASSERT_EQ(MH_EnableHook(p.target), MH_OK);
    g_detour_calls = 0;
    EXPECT_EQ(call(p, p.target), plain + 1000);
    // Exactly one: a copied branch that went back to the patched entry instead of into the
    // trampoline, as in the loop head case, would enter the detour again.
    EXPECT_EQ(g_detour_calls, 1);
    EXPECT_EQ(call(p, g_original), plain);

    ASSERT_EQ(MH_DisableHook(p.target), MH_OK);
    EXPECT_EQ(bytes(p.target, 5, 16), before);
    EXPECT_EQ(call(p, p.target), plain);

    // Enabled a second time so that the removal below meets a live hook and has to restore the
    // bytes itself.
    ASSERT_EQ(MH_EnableHook(p.target), MH_OK);
    EXPECT_EQ(call(p, p.target), plain + 1000);
    ASSERT_EQ(MH_RemoveHook(p.target), MH_OK);
    EXPECT_EQ(bytes(p.target, 5, 16), before);
    EXPECT_EQ(call(p, p.target), plain);
  }
}

TEST_F(HookEngine, ShortFunctionWithoutPaddingAboveIsHookedThere) {
  ASSERT_EQ(MH_CreateHook(fixture_short_above, reinterpret_cast<void*>(detour_cdecl), &g_original), MH_OK);
  const auto before = bytes(fixture_short_above, 5, 8);
  ASSERT_EQ(MH_EnableHook(fixture_short_above), MH_OK);
  const auto after = bytes(fixture_short_above, 5, 8);
  EXPECT_EQ(after[0], 0xE9) << "long jump in the padding above";
  EXPECT_EQ(after[5], 0xEB) << "short jump up at the entry";
  // 0xF9 is -7, counted from the end of the two-byte jump: entry + 2 - 7 = entry - 5, which is
  // where the long jump checked above begins.
  EXPECT_EQ(after[6], 0xF9);
  // Index 7 is the first byte not written: five of padding, then two at the entry.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 7, after.end()), std::vector<uint8_t>(before.begin() + 7, before.end()))
      << "the rest of the function and the next one are left alone";
}

TEST_F(HookEngine, RelocatedJumpOfAnotherHookKeepsItsDestination) {
  ASSERT_EQ(MH_CreateHook(fixture_prehooked, reinterpret_cast<void*>(detour_cdecl), &g_original), MH_OK);
  auto* t = static_cast<uint8_t*>(g_original);
  ASSERT_EQ(t[0], 0xE9);
  int32_t rel;
  std::memcpy(&rel, t + 1, 4);
  // The displacement counts from the end of the five-byte jump, so a plain copy at another address
  // would lead elsewhere. The sum gives the real destination, which must be the one
  // fixture_prehooked jumps to.
  EXPECT_EQ(t + 5 + rel, fixture_plain);
}

TEST_F(HookEngine, UnrelocatableProloguesAreRefused) {
  const struct {
    const char* name;
    uint8_t* target;
  } cases[] = {
      {"jne from after the first bytes back into them", fixture_loop_outside},
      {"jne from after the first bytes to the last one they overwrite", fixture_loop_into_last},
      {"short, padding above, a jmp after it to the second byte", fixture_short_above_branch},
      {"jecxz leaving the first bytes", fixture_jecxz},
      {"one byte long, no padding either side", fixture_short_unhookable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = bytes(c.target, 5, 8);
    // Its own address serves as a mark that no trampoline can have, so any write by the refused
    // call shows below.
    void* original = &original;
    EXPECT_EQ(MH_CreateHook(c.target, reinterpret_cast<void*>(detour_cdecl), &original),
              MH_ERROR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(original, &original) << "no trampoline handed out";
    // The refused create must leave no half-made hook behind that could be enabled later.
    EXPECT_EQ(MH_EnableHook(c.target), MH_ERROR_NOT_CREATED);
    EXPECT_EQ(bytes(c.target, 5, 8), before);
  }
}

// Targets of the batch tests: all cdecl, original results x + 1 ... and the detour adds 1000.
uint8_t* const kBatch[] = {fixture_plain, fixture_spin, fixture_pushes_global};
// Three hooks are on at the same time, so each has its own slot. Each also has its own detour
// function, since a detour sees only x and cannot tell which target it was entered from.
void* g_batch_original[3];
int batch_detour0(int x) { return reinterpret_cast<cdecl_fn>(g_batch_original[0])(x) + 1000; }
int batch_detour1(int x) { return reinterpret_cast<cdecl_fn>(g_batch_original[1])(x) + 1000; }
int batch_detour2(int x) { return reinterpret_cast<cdecl_fn>(g_batch_original[2])(x) + 1000; }
void* const kBatchDetours[] = {reinterpret_cast<void*>(batch_detour0), reinterpret_cast<void*>(batch_detour1),
                               reinterpret_cast<void*>(batch_detour2)};

// Which of the batch targets currently divert, as a string of 0/1.
std::string diverted() {
  std::string s;
  for (int i = 0; i < 3; i++) {
    // The trampoline gives the undiverted result whether the hook is on or off, so all three hooks
    // must have been created before this is called. For fixture_plain, 3 gives 4, and 1004 when
    // diverted.
    int plain = reinterpret_cast<cdecl_fn>(g_batch_original[i])(3);
    s += reinterpret_cast<cdecl_fn>(kBatch[i])(3) == plain + 1000 ? '1' : '0';
  }
  return s;
}

TEST_F(HookEngine, AllHooksQueuedFormsAndUninitializeRestoreEveryByte) {
  std::vector<std::vector<uint8_t>> before;
  for (int i = 0; i < 3; i++) {
    before.push_back(bytes(kBatch[i], 0, 16));
    ASSERT_EQ(MH_CreateHook(kBatch[i], kBatchDetours[i], &g_batch_original[i]), MH_OK);
  }
  EXPECT_EQ(diverted(), "000");
  EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
  EXPECT_EQ(diverted(), "111");
  EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK) << "nothing left to enable is fine";
  // Leaves a mixed state, so the disable of all hooks below meets one that is already off and must
  // still succeed.
  EXPECT_EQ(MH_DisableHook(kBatch[1]), MH_OK);
  EXPECT_EQ(diverted(), "101");
  EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
  EXPECT_EQ(diverted(), "000");
  for (int i = 0; i < 3; i++) EXPECT_EQ(bytes(kBatch[i], 0, 16), before[i]);

  EXPECT_EQ(MH_QueueEnableHook(kBatch[0]), MH_OK);
  EXPECT_EQ(MH_QueueEnableHook(kBatch[2]), MH_OK);
  EXPECT_EQ(diverted(), "000") << "queueing changes nothing yet";
  EXPECT_EQ(MH_ApplyQueued(), MH_OK);
  EXPECT_EQ(diverted(), "101");
  EXPECT_EQ(MH_QueueEnableHook(MH_ALL_HOOKS), MH_OK);
  // The later request for the same hook replaces the earlier one. From 101, hook 0 goes off, hook
  // 1 goes on and hook 2 stays on, which gives 011.
  EXPECT_EQ(MH_QueueDisableHook(kBatch[0]), MH_OK);
  EXPECT_EQ(MH_ApplyQueued(), MH_OK);
  EXPECT_EQ(diverted(), "011");
  EXPECT_EQ(MH_QueueDisableHook(MH_ALL_HOOKS), MH_OK);
  EXPECT_EQ(MH_ApplyQueued(), MH_OK);
  EXPECT_EQ(diverted(), "000");

  EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
  // Called with all three hooks on, so the restoring is done by the uninitialising alone.
  EXPECT_EQ(MH_Uninitialize(), MH_OK);
  for (int i = 0; i < 3; i++) EXPECT_EQ(bytes(kBatch[i], 0, 16), before[i]);
  EXPECT_EQ(reinterpret_cast<cdecl_fn>(fixture_plain)(3), 4);
  EXPECT_EQ(MH_Initialize(), MH_OK) << "initialising again after uninitialising";
  // Succeeds only if the old hooks were forgotten; otherwise this target would count as already
  // created.
  EXPECT_EQ(MH_CreateHook(fixture_plain, kBatchDetours[0], &g_batch_original[0]), MH_OK);
}

TEST_F(HookEngine, RemovedHookCanBeCreatedAgainAndTrampolineSlotsAreReused) {
  void *first, *other;
  ASSERT_EQ(MH_CreateHook(fixture_plain, reinterpret_cast<void*>(detour_cdecl), &first), MH_OK);
  // Stays created while the first hook is removed, so a slot is freed with another still in use.
  ASSERT_EQ(MH_CreateHook(fixture_spin, reinterpret_cast<void*>(detour_cdecl), &other), MH_OK);
  ASSERT_EQ(MH_RemoveHook(fixture_plain), MH_OK);
  void* second;
  ASSERT_EQ(MH_CreateHook(fixture_plain, reinterpret_cast<void*>(detour_cdecl), &second), MH_OK);
  EXPECT_EQ(second, first) << "the freed slot is handed out again";
  // Many hooks need more than one page of slots; all of them work.
  std::vector<uint8_t*> targets;
  for (int i = 0; i < 200; i++) {
    auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 16, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    const uint8_t body[] = {0x8b, 0x44, 0x24, 0x04, 0x83, 0xc0, 0x01, 0xc3};  // return x + 1
    std::memcpy(code, body, sizeof body);
    targets.push_back(code);
    void* original;
    // These detours are never entered: detour_cdecl goes through g_original, which is not set
    // here. While the hooks are on, only the first byte of each target is looked at.
    ASSERT_EQ(MH_CreateHook(code, reinterpret_cast<void*>(detour_cdecl), &original), MH_OK);
    EXPECT_EQ(reinterpret_cast<cdecl_fn>(original)(i), i + 1);
  }
  EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
  for (uint8_t* t : targets) EXPECT_EQ(t[0], 0xE9);
  // Must come before the memory is released, because restoring the targets writes to those pages.
  EXPECT_EQ(MH_Uninitialize(), MH_OK);
  for (uint8_t* t : targets) {
    EXPECT_EQ(t[0], 0x8b);
    VirtualFree(t, 0, MEM_RELEASE);
  }
  EXPECT_EQ(MH_Initialize(), MH_OK);
}

// Two threads call the target without pause while the hook is switched on and off; after each
// switch both must have made a call before the next one, so every state is run through.
TEST_F(HookEngine, ThreadSpinningThroughTargetWhileHookToggles) {
  void* original;
  ASSERT_EQ(MH_CreateHook(fixture_spin, reinterpret_cast<void*>(detour_cdecl), &original), MH_OK);
  // Set before the first switch: the threads below may be in the detour the moment the hook goes
  // on.
  g_original = original;
  g_detour_calls = 0;
  std::atomic<bool> stop{false};
  // 64 bits: at tens of millions of calls a second, a 32-bit count wraps within a minute.
  std::atomic<int64_t> calls[2] = {{0}, {0}}, wrong{0};
  auto spin = [&](int id) {
    cdecl_fn target = reinterpret_cast<cdecl_fn>(fixture_spin);
    // Wrapping at 0xffff keeps x + 1001 far from the limit of an int however long the test runs.
    for (int x = 0; !stop; x = (x + 1) & 0xffff) {
      int r = target(x);
      // A call may meet the hook on or off, so for x = 5 both 6 and 1006 are right; anything else
      // means that mixed code was run.
      if (r != x + 1 && r != x + 1001) wrong++;
      calls[id]++;
    }
  };
  BoundedThread a([&] { spin(0); }, BoundedThread::Inspectable), b([&] { spin(1); }, BoundedThread::Inspectable);
  // Both counts must pass their old values, since one busy thread could otherwise hide that the
  // other is stuck. The sum is handed over as the measure of progress.
  auto both_called_since = [&](int64_t c0, int64_t c1) {
    return wait_for([&] { return calls[0] > c0 && calls[1] > c1; }, [&] { return calls[0] + calls[1]; }, {&a, &b});
  };
  MH_STATUS status = MH_OK;
  int switches = 0;
  // Even rounds enable and odd ones disable, so a full run ends with the hook off. A stuck thread
  // leaves the loop with switches below 400, while a failed last switch still counts to 400 and
  // shows only in status; hence both checks below.
  for (; switches < 400 && status == MH_OK; switches++) {
    const int64_t c0 = calls[0], c1 = calls[1];
    status = switches % 2 ? MH_DisableHook(fixture_spin) : MH_EnableHook(fixture_spin);
    if (!both_called_since(c0, c1)) break;
  }
  // The threads use locals of this test by reference, so they are ended before the results are
  // checked.
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(status, MH_OK);
  EXPECT_EQ(switches, 400);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(g_detour_calls, 0);
}

// Threads that keep taking the process heap's lock get frozen while holding it, many times over:
// enabling and disabling must not need that lock while they are frozen, or this deadlocks. The
// deadlock would stop every thread of the process, so the test runs in a process of its own.
TEST_F(HookEngine, ThreadsFrozenHoldingTheHeapLockDoNotBlockSwitching) {
  // The parent returns here with the child's verdict; only the child, which finds the marker in
  // its environment, goes on to the hooks.
  if (!child::inside()) return child::run_current_test();
  void* original;
  ASSERT_EQ(MH_CreateHook(fixture_spin, reinterpret_cast<void*>(detour_cdecl), &original), MH_OK);
  g_original = original;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> held{0};
  auto allocator = [&] {
    HANDLE heap = GetProcessHeap();
    while (!stop) {
      HeapLock(heap);
      // Keeps the lock for a while so that a freeze is likely to land inside it; volatile stops
      // the compiler from dropping the empty loop.
      for (volatile int i = 0; i < 2000; i = i + 1) {
      }
      held++;
      HeapUnlock(heap);
    }
  };
  BoundedThread a(allocator), b(allocator);
  int switched = 0;
  for (; switched < 100; switched++)
    if (MH_EnableHook(fixture_spin) != MH_OK || MH_DisableHook(fixture_spin) != MH_OK) break;
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(switched, 100);
  // Without this the test could pass although no thread ever took the lock.
  EXPECT_GT(held, 0);
}

// A thread stopped inside the bytes a hook overwrites is moved into the trampoline, and back.
TEST_F(HookEngine, FrozenThreadInsideOverwrittenBytesIsMoved) {
  std::atomic<bool> stop{false};
  BoundedThread parked([&] {
    while (!stop) Sleep(1);
  });
  ASSERT_TRUE(parked.wait_running());
  HANDLE h = parked.handle();
  ASSERT_NE(SuspendThread(h), (DWORD)-1);
  CONTEXT saved{};
  saved.ContextFlags = CONTEXT_FULL;
  // Suspending only asks for the stop; reading the context waits until the thread really stands
  // still, so saved is its true state.
  ASSERT_TRUE(GetThreadContext(h, &saved));
  // Whatever fails below, the thread gets its own state back and ends.
  struct Release {
    HANDLE h;
    CONTEXT* saved;
    std::atomic<bool>* stop;
    // A destructor, because a failed ASSERT returns at once. The context goes back before the
    // resume, or the thread would run on from the borrowed address. Being declared after parked,
    // this object is destroyed first, so the thread can already end when parked is destroyed.
    ~Release() {
      SetThreadContext(h, saved);
      ResumeThread(h);
      *stop = true;
    }
  } release{h, &saved, &stop};

  void* original;
  ASSERT_EQ(MH_CreateHook(fixture_plain, reinterpret_cast<void*>(detour_cdecl), &original), MH_OK);
  // fixture_plain: push ebp (0) / mov ebp, esp (1) / mov eax, [ebp+8] (3); copied unchanged.
  for (int offset : {0, 1, 3}) {
    SCOPED_TRACE(offset);
    CONTEXT c = saved;
    // The thread never runs from here: the test's own suspension stays in force even when the
    // engine suspends and resumes it again, so only the instruction pointer matters.
    c.Eip = reinterpret_cast<DWORD>(fixture_plain + offset);
    ASSERT_TRUE(SetThreadContext(h, &c));
    ASSERT_EQ(MH_EnableHook(fixture_plain), MH_OK);
    c.ContextFlags = CONTEXT_CONTROL;
    ASSERT_TRUE(GetThreadContext(h, &c));
    // The same offset holds on both sides because the instructions were copied unchanged. A thread
    // left at offset 1 or 3 of the target would resume in the middle of the new jump.
    EXPECT_EQ(c.Eip, reinterpret_cast<DWORD>(original) + offset);
    ASSERT_EQ(MH_DisableHook(fixture_plain), MH_OK);
    ASSERT_TRUE(GetThreadContext(h, &c));
    EXPECT_EQ(c.Eip, reinterpret_cast<DWORD>(fixture_plain) + offset);
  }
  // Stopped on the trampoline's jump back (after the 6 copied bytes): sent on to the target.
  ASSERT_EQ(MH_EnableHook(fixture_plain), MH_OK);
  CONTEXT c = saved;
  c.Eip = reinterpret_cast<DWORD>(original) + 6;
  ASSERT_TRUE(SetThreadContext(h, &c));
  ASSERT_EQ(MH_DisableHook(fixture_plain), MH_OK);
  c.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(h, &c));
  // The five-byte jump ends inside the third instruction, so 1 + 2 + 3 = 6 bytes were copied, and
  // target + 6 is the first instruction that was not.
  EXPECT_EQ(c.Eip, reinterpret_cast<DWORD>(fixture_plain) + 6);
}

// Several threads creating, enabling, calling, disabling and removing hooks of their own at once.
TEST_F(HookEngine, ApiCallsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4, kTargets = 8, kRounds = 4;
  const uint8_t body[] = {0x8b, 0x44, 0x24, 0x04, 0x83, 0xc0, 0x01, 0xc3};  // return x + 1
  auto* code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  // 4 * 8 = 32 functions, 16 bytes apart, take 512 bytes of the page. Each is longer than the
  // five-byte jump, so no hook reaches into its neighbour.
  for (int i = 0; i < kThreads * kTargets; i++) std::memcpy(code + 16 * i, body, sizeof body);
  std::atomic<int> failures{0};
  auto worker = [&](int id) {
    for (int round = 0; round < kRounds; round++) {
      for (int k = 0; k < kTargets; k++) {
        // Every thread has a block of its own: thread 1 with k = 2 gets 16 * (8 + 2) = 160. The
        // threads therefore share only the engine, not a target.
        uint8_t* target = code + 16 * (id * kTargets + k);
        void* original;
        if (MH_CreateHook(target, reinterpret_cast<void*>(detour_cdecl), &original) != MH_OK) failures++;
        if (MH_EnableHook(target) != MH_OK || target[0] != 0xE9) failures++;
        // Called through the trampoline and not the target, because the detour would go through
        // g_original, which this test does not set.
        if (reinterpret_cast<cdecl_fn>(original)(k) != k + 1) failures++;
        if (MH_DisableHook(target) != MH_OK || reinterpret_cast<cdecl_fn>(target)(k) != k + 1) failures++;
        if (MH_RemoveHook(target) != MH_OK) failures++;
      }
    }
  };
  std::vector<std::unique_ptr<BoundedThread>> threads;
  // i is captured by value, as the loop changes it while the threads start; worker can be a
  // reference because all are joined before it goes away.
  for (int i = 0; i < kThreads; i++) threads.push_back(std::make_unique<BoundedThread>([&worker, i] { worker(i); }));
  for (auto& t : threads) t->join();
  EXPECT_EQ(failures, 0);
  VirtualFree(code, 0, MEM_RELEASE);
}

TEST_F(HookEngine, ApiHooksByModuleAndExportName) {
  void* target = nullptr;
  void* original = nullptr;
  // Static, because a member function of a local struct cannot use the ordinary locals of the
  // test.
  static void* s_original;
  struct D {
    static DWORD WINAPI detour() { return reinterpret_cast<DWORD(WINAPI*)()>(s_original)() + 1; }
  };
  ASSERT_EQ(MH_CreateHookApiEx(L"kernel32", "GetCurrentProcessId", reinterpret_cast<void*>(D::detour), &original,
                               &target),
            MH_OK);
  // Must be set before the hook is enabled, since any call of the export then goes through it.
  s_original = original;
  EXPECT_EQ(target, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "GetCurrentProcessId")));
  const DWORD pid = reinterpret_cast<DWORD(WINAPI*)()>(original)();
  ASSERT_EQ(MH_EnableHook(target), MH_OK);
  EXPECT_EQ(reinterpret_cast<DWORD(WINAPI*)()>(target)(), pid + 1);
  ASSERT_EQ(MH_RemoveHook(target), MH_OK);
  EXPECT_EQ(reinterpret_cast<DWORD(WINAPI*)()>(target)(), pid);
  // The form without a target result; it also shows that the export can be hooked again after the
  // removal. This hook is never enabled.
  EXPECT_EQ(MH_CreateHookApi(L"kernel32", "GetCurrentProcessId", reinterpret_cast<void*>(D::detour), &original),
            MH_OK);
}

// Not on the HookEngine fixture, since the first group of calls needs an engine that is not
// initialised.
TEST(HookEngineErrors, EveryStatus) {
  void* original;
  void* detour = reinterpret_cast<void*>(detour_cdecl);
  EXPECT_EQ(MH_Uninitialize(), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_CreateHook(fixture_plain, detour, &original), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_EnableHook(fixture_plain), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_RemoveHook(fixture_plain), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_QueueEnableHook(fixture_plain), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_ApplyQueued(), MH_ERROR_NOT_INITIALIZED);

  ASSERT_EQ(MH_Initialize(), MH_OK);
  EXPECT_EQ(MH_Initialize(), MH_ERROR_ALREADY_INITIALIZED);

  static uint8_t data_bytes[16] = {0x55, 0x8b, 0xec};  // readable, writable, not executable
  void* reserved = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_EXECUTE_READWRITE);  // not committed
  EXPECT_EQ(MH_CreateHook(data_bytes, detour, &original), MH_ERROR_NOT_EXECUTABLE);
  EXPECT_EQ(MH_CreateHook(reserved, detour, &original), MH_ERROR_NOT_EXECUTABLE);
  EXPECT_EQ(MH_CreateHook(nullptr, detour, &original), MH_ERROR_NOT_EXECUTABLE);
  // The detour is checked as well as the target, which is a valid one here.
  EXPECT_EQ(MH_CreateHook(fixture_plain, data_bytes, &original), MH_ERROR_NOT_EXECUTABLE);
  VirtualFree(reserved, 0, MEM_RELEASE);

  EXPECT_EQ(MH_EnableHook(fixture_plain), MH_ERROR_NOT_CREATED);
  EXPECT_EQ(MH_DisableHook(fixture_plain), MH_ERROR_NOT_CREATED);
  EXPECT_EQ(MH_RemoveHook(fixture_plain), MH_ERROR_NOT_CREATED);
  EXPECT_EQ(MH_QueueDisableHook(fixture_plain), MH_ERROR_NOT_CREATED);

  // From here the order matters: each call relies on the state left by the one before. A new hook
  // is off, so disabling it is refused, and only after the enable is a second enable refused.
  ASSERT_EQ(MH_CreateHook(fixture_plain, detour, &original), MH_OK);
  EXPECT_EQ(MH_CreateHook(fixture_plain, detour, &original), MH_ERROR_ALREADY_CREATED);
  EXPECT_EQ(MH_DisableHook(fixture_plain), MH_ERROR_DISABLED);
  ASSERT_EQ(MH_EnableHook(fixture_plain), MH_OK);
  EXPECT_EQ(MH_EnableHook(fixture_plain), MH_ERROR_ENABLED);
  EXPECT_EQ(MH_CreateHook(fixture_jecxz, detour, &original), MH_ERROR_UNSUPPORTED_FUNCTION);
  EXPECT_EQ(MH_CreateHookApi(L"zelvin_no_such_module.dll", "f", detour, &original), MH_ERROR_MODULE_NOT_FOUND);
  EXPECT_EQ(MH_CreateHookApi(L"kernel32", "ZelvinNoSuchExport", detour, &original), MH_ERROR_FUNCTION_NOT_FOUND);
  // Ends with the hook still on and leaves the engine closed, as the SetUp of any later test
  // expects its own initialising to succeed.
  EXPECT_EQ(MH_Uninitialize(), MH_OK);
}

TEST(HookEngineStatus, NamesComeFromTheEnumerators) {
  EXPECT_STREQ(MH_StatusToString(MH_OK), "MH_OK");
  EXPECT_STREQ(MH_StatusToString(MH_UNKNOWN), "MH_UNKNOWN");
  EXPECT_STREQ(MH_StatusToString(MH_ERROR_NOT_EXECUTABLE), "MH_ERROR_NOT_EXECUTABLE");
  EXPECT_STREQ(MH_StatusToString(MH_ERROR_FUNCTION_NOT_FOUND), "MH_ERROR_FUNCTION_NOT_FOUND");
  // 13 is one past the last enumerator, checked below to be 12, and -2 lies below MH_UNKNOWN, so
  // both ends of the range are tried.
  EXPECT_STREQ(MH_StatusToString(static_cast<MH_STATUS>(13)), "(unknown)");
  EXPECT_STREQ(MH_StatusToString(static_cast<MH_STATUS>(-2)), "(unknown)");
  // Pins the numbers at both ends of the error codes, so an enumerator added or dropped between
  // them is noticed.
  EXPECT_EQ(MH_ERROR_ALREADY_INITIALIZED, 1);
  EXPECT_EQ(MH_ERROR_FUNCTION_NOT_FOUND, 12);
}

}  // namespace
