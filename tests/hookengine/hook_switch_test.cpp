// Switching hooks on and off under conditions the other tests do not create: threads that start
// while a switch is under way, system calls that fail (made to fail through this program's import
// table), a patch across two pages of different protection.
#include <gtest/gtest.h>
#include <windows.h>

#include <MinHook.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/hookengine/bounded_thread.h"
#include "tests/hookengine/fixtures.h"
#include "tests/hookengine/import_patch.h"

namespace {

void* g_original;

int detour(int x) { return reinterpret_cast<cdecl_fn>(g_original)(x) + 1000; }

std::vector<uint8_t> bytes(const uint8_t* p, size_t n) {
  asm("" : "+r"(p));  // fixtures are labels in code, not arrays the compiler knows the size of
  return std::vector<uint8_t>(p, p + n);
}

// Executable memory holding copies of one function at chosen offsets.
struct CodePage {
  uint8_t* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  ~CodePage() { VirtualFree(base, 0, MEM_RELEASE); }
};

// push ebp / mov ebp, esp / mov eax, [ebp+8] / inc eax / pop ebp / ret: returns x + 1, five
// instructions in its first eight bytes.
const uint8_t kPlusOne[] = {0x55, 0x8b, 0xec, 0x8b, 0x45, 0x08, 0x40, 0x5d, 0xc3};

class HookSwitch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MH_Initialize(), MH_OK); }
  void TearDown() override { MH_Uninitialize(); }
};

// --- threads that start while a hook is switched ---------------------------------------------

DWORD g_caller_slot = TlsAlloc();  // non-null in the threads that call the target
std::atomic<int64_t> g_faults{0};
std::atomic<uintptr_t> g_first_fault{0};

[[noreturn]] void WINAPI leave_faulted_thread() { ExitThread(1); }

LONG CALLBACK count_caller_fault(EXCEPTION_POINTERS* e) {
  if (!TlsGetValue(g_caller_slot)) return EXCEPTION_CONTINUE_SEARCH;
  if (g_faults++ == 0) g_first_fault = e->ContextRecord->Eip;
  e->ContextRecord->Eip = reinterpret_cast<DWORD>(leave_faulted_thread);
  return EXCEPTION_CONTINUE_EXECUTION;
}

struct Callers {
  cdecl_fn target;
  std::atomic<int64_t> calls{0}, wrong{0}, started{0}, ended{0};
};

DWORD WINAPI call_target(void* arg) {
  auto* c = static_cast<Callers*>(arg);
  TlsSetValue(g_caller_slot, c);
  c->started++;
  for (int x = 0; x < 20000; x++) {
    const int r = c->target(x);
    if (r != x + 1 && r != x + 1001) c->wrong++;
    c->calls++;
  }
  c->ended++;
  return 0;
}

// A new thread enters the target at any moment of a switch, or is already inside its first
// bytes when the switch begins: either way it must only ever run whole instructions. The target
// sits where the jump fits one aligned 8-byte word, where it does not, and where its first two
// bytes straddle a cache line. The switches go on without pause until enough threads have
// started and ended among them: a thread that starts meanwhile waits for one switch at most.
TEST_F(HookSwitch, ThreadsStartingDuringSwitchesRunOnlyWholeInstructions) {
  constexpr int kThreadsPerPlace = 40, kMinSwitches = 100;
  PVOID handler = AddVectoredExceptionHandler(1, count_caller_fault);
  CodePage page;
  for (unsigned offset : {0u, 5u, 63u}) {
    SCOPED_TRACE(offset);
    uint8_t* target = page.base + 64 + offset;
    std::memcpy(target, kPlusOne, sizeof kPlusOne);
    ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(detour), &g_original), MH_OK);
    Callers callers;
    callers.target = reinterpret_cast<cdecl_fn>(target);
    g_faults = 0;
    BoundedThread spawner([&] {
      // Four callers at a time; each is awaited (bounded) before its slot takes the next one.
      std::unique_ptr<BoundedThread> live[4];
      for (int n = 0; n < kThreadsPerPlace; n++)
        live[n % 4] = std::make_unique<BoundedThread>([&] { call_target(&callers); }, BoundedThread::Inspectable);
    });
    int switches = 0;
    MH_STATUS on = MH_OK, off = MH_OK;
    int64_t seen = -1;
    for (DWORD last_poll = GetTickCount(); on == MH_OK && off == MH_OK; switches++) {
      if (switches >= kMinSwitches && spawner.ended()) break;
      on = MH_EnableHook(target);
      off = MH_DisableHook(target);
      if (GetTickCount() - last_poll < bounded::kPollMs) continue;
      last_poll = GetTickCount();
      if (callers.ended + callers.calls != seen) spawner.progress();
      seen = callers.ended + callers.calls;
      const std::string why = spawner.hang();
      ASSERT_TRUE(why.empty()) << "the thread that starts the callers " << why;
    }
    spawner.join();
    EXPECT_EQ(on, MH_OK);
    EXPECT_EQ(off, MH_OK);
    EXPECT_EQ(g_faults, 0) << "first at " << reinterpret_cast<void*>(g_first_fault.load()) << ", target at "
                           << static_cast<void*>(target);
    EXPECT_EQ(callers.wrong, 0);
    EXPECT_EQ(callers.ended, kThreadsPerPlace);
    EXPECT_EQ(bytes(target, sizeof kPlusOne), bytes(kPlusOne, sizeof kPlusOne));
    ASSERT_EQ(MH_RemoveHook(target), MH_OK);
  }
  RemoveVectoredExceptionHandler(handler);
}

// --- the loader's lock, released fairly ---------------------------------------------------------

extern "C" NTSTATUS NTAPI LdrLockLoaderLock(ULONG flags, ULONG* state, ULONG_PTR* cookie);
extern "C" NTSTATUS NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);

volatile RTL_CRITICAL_SECTION* loader_section() {
  const uint8_t* peb;
  asm("movl %%fs:0x30, %0" : "=r"(peb));
  return *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(peb + 0xA0);
}

using SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
SnapshotFn g_snapshot;
int g_snapshots;
HANDLE g_take_loader_lock;          // set: the waiter asks for the loader's lock
std::atomic<bool> g_waiter_had_it;  // the waiter got it and let it go
bool g_had_it_at_second_switch;
BoundedThread* g_waiter;

// Called inside each switch, with the loader's lock held: in the first, a thread is made to wait
// for that lock; the second records whether that thread had its turn in between.
HANDLE WINAPI snapshot_with_a_waiter(DWORD flags, DWORD process) {
  if (++g_snapshots == 1) {
    const LONG before = loader_section()->LockCount;
    SetEvent(g_take_loader_lock);
    wait_for([&] { return loader_section()->LockCount != before; }, [] { return 0; }, {g_waiter});
  } else if (g_snapshots == 2) {
    g_had_it_at_second_switch = g_waiter_had_it;
  }
  return g_snapshot(flags, process);
}

// A thread that asks for the loader's lock (as every thread does to start and to end) while a
// switch holds it gets it before the next switch, however soon that one comes.
TEST_F(HookSwitch, ThreadWaitingForTheLoaderLockGetsItBeforeTheNextSwitch) {
  ASSERT_EQ(MH_CreateHook(fixture_plain, reinterpret_cast<void*>(detour), &g_original), MH_OK);
  g_take_loader_lock = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_snapshots = 0;
  g_waiter_had_it = false;
  g_had_it_at_second_switch = false;
  BoundedThread waiter([] {
    WaitForSingleObject(g_take_loader_lock, INFINITE);
    ULONG_PTR cookie;
    LdrLockLoaderLock(0, nullptr, &cookie);
    g_waiter_had_it = true;
    LdrUnlockLoaderLock(0, cookie);
  });
  g_waiter = &waiter;
  ASSERT_TRUE(waiter.wait_running());
  {
    ImportPatch patch("kernel32.dll", "CreateToolhelp32Snapshot", reinterpret_cast<void*>(snapshot_with_a_waiter));
    g_snapshot = patch.original<SnapshotFn>();
    EXPECT_EQ(MH_EnableHook(fixture_plain), MH_OK);
    EXPECT_EQ(MH_DisableHook(fixture_plain), MH_OK);
  }
  SetEvent(g_take_loader_lock);  // should the first switch not have come to it
  waiter.join();
  CloseHandle(g_take_loader_lock);
  EXPECT_EQ(g_snapshots, 2);
  EXPECT_TRUE(g_had_it_at_second_switch);
}

// --- system calls that fail ---------------------------------------------------------------------

HANDLE WINAPI failing_snapshot(DWORD, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_QUOTA);
  return INVALID_HANDLE_VALUE;
}

// Every form of switch, from all hooks disabled (on: true) or all enabled (on: false).
struct SwitchForm {
  const char* name;
  bool on;
  std::function<MH_STATUS()> apply;
};

const SwitchForm kForms[] = {
    {"enable one", true, [] { return MH_EnableHook(fixture_plain); }},
    {"enable all", true, [] { return MH_EnableHook(MH_ALL_HOOKS); }},
    {"apply queued enables", true, [] {
       MH_QueueEnableHook(MH_ALL_HOOKS);
       return MH_ApplyQueued();
     }},
    {"disable one", false, [] { return MH_DisableHook(fixture_plain); }},
    {"disable all", false, [] { return MH_DisableHook(MH_ALL_HOOKS); }},
    {"remove", false, [] { return MH_RemoveHook(fixture_plain); }},
};

// Without the list of threads none can be frozen: nothing is written and the switch fails.
TEST_F(HookSwitch, FailedThreadListFailsTheSwitchAndWritesNothing) {
  for (const SwitchForm& form : kForms) {
    SCOPED_TRACE(form.name);
    void* spin_original;
    ASSERT_EQ(MH_CreateHook(fixture_plain, reinterpret_cast<void*>(detour), &g_original), MH_OK);
    ASSERT_EQ(MH_CreateHook(fixture_spin, reinterpret_cast<void*>(detour), &spin_original), MH_OK);
    if (!form.on) {
      ASSERT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
    }
    const auto plain = bytes(fixture_plain, 8), spin = bytes(fixture_spin, 8);
    {
      ImportPatch fail("kernel32.dll", "CreateToolhelp32Snapshot", reinterpret_cast<void*>(failing_snapshot));
      EXPECT_EQ(form.apply(), MH_UNKNOWN);
    }
    EXPECT_EQ(bytes(fixture_plain, 8), plain);
    EXPECT_EQ(bytes(fixture_spin, 8), spin);
    EXPECT_EQ(MH_EnableHook(fixture_plain), form.on ? MH_OK : MH_ERROR_ENABLED) << "the state is unchanged";
    EXPECT_EQ(reinterpret_cast<cdecl_fn>(fixture_plain)(1), 1002);
    ASSERT_EQ(MH_RemoveHook(fixture_plain), MH_OK);
    ASSERT_EQ(MH_RemoveHook(fixture_spin), MH_OK);
  }
}

// A thread the switch suspends, parked by the test at an address of its choice.
struct ParkedThread {
  std::atomic<bool> stop{false};
  BoundedThread thread{[this] {
    while (!stop) Sleep(1);
  }};
  HANDLE handle = thread.handle();
  CONTEXT saved{};

  explicit ParkedThread(const uint8_t* at) {
    thread.wait_running();
    SuspendThread(handle);
    saved.ContextFlags = CONTEXT_FULL;
    GetThreadContext(handle, &saved);
    CONTEXT c = saved;
    c.Eip = reinterpret_cast<DWORD>(at);
    SetThreadContext(handle, &c);
  }
  uintptr_t ip() const {
    CONTEXT c{};
    c.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(handle, &c);
    return c.Eip;
  }
  // Suspensions beyond the test's own one.
  DWORD extra_suspensions() const {
    const DWORD count = SuspendThread(handle);
    ResumeThread(handle);
    return count - 1;
  }
  ~ParkedThread() {
    SetThreadContext(handle, &saved);
    ResumeThread(handle);
    stop = true;
    thread.join();
  }
};

using SetThreadContextFn = BOOL(WINAPI*)(HANDLE, const CONTEXT*);
SetThreadContextFn g_set_context;
std::atomic<int> g_set_context_calls{0};
int g_failing_call;  // which call fails (1: the first)

BOOL WINAPI set_context_failing_once(HANDLE thread, const CONTEXT* context) {
  if (++g_set_context_calls == g_failing_call) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return g_set_context(thread, context);
}

// Threads stopped inside the bytes the jump overwrites must be moved into the trampoline. When
// one cannot be moved, the switch writes nothing, every thread runs on where it was, and the
// status says so. fixture_plain: push ebp (0) / mov ebp, esp (1) / mov eax, [ebp+8] (3).
TEST_F(HookSwitch, ThreadThatCannotBeMovedFailsTheSwitch) {
  const struct {
    const char* name;
    std::vector<int> parked_at;  // offsets in fixture_plain
    int failing_call;
  } cases[] = {
      {"the only thread to move", {1}, 1},
      {"the second of two: the first is moved back", {1, 3}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MH_CreateHook(fixture_plain, reinterpret_cast<void*>(detour), &g_original), MH_OK);
    const auto before = bytes(fixture_plain, 8);
    std::vector<std::unique_ptr<ParkedThread>> parked;
    for (int offset : c.parked_at) parked.push_back(std::make_unique<ParkedThread>(fixture_plain + offset));
    {
      g_set_context_calls = 0;
      g_failing_call = c.failing_call;
      ImportPatch fail("kernel32.dll", "SetThreadContext", reinterpret_cast<void*>(set_context_failing_once));
      g_set_context = fail.original<SetThreadContextFn>();
      EXPECT_EQ(MH_EnableHook(fixture_plain), MH_UNKNOWN);
    }
    EXPECT_EQ(bytes(fixture_plain, 8), before);
    for (size_t i = 0; i < parked.size(); i++) {
      EXPECT_EQ(parked[i]->ip(), reinterpret_cast<uintptr_t>(fixture_plain + c.parked_at[i]));
      EXPECT_EQ(parked[i]->extra_suspensions(), 0u) << "resumed by the engine";
    }
    EXPECT_EQ(MH_DisableHook(fixture_plain), MH_ERROR_DISABLED);
    parked.clear();
    ASSERT_EQ(MH_EnableHook(fixture_plain), MH_OK) << "works again once threads can be moved";
    EXPECT_EQ(reinterpret_cast<cdecl_fn>(fixture_plain)(1), 1002);
    ASSERT_EQ(MH_RemoveHook(fixture_plain), MH_OK);
  }
}

// --- a patch across two pages ---------------------------------------------------------------------

DWORD protection(const void* p) {
  MEMORY_BASIC_INFORMATION mbi;
  VirtualQuery(p, &mbi, sizeof mbi);
  return mbi.Protect;
}

TEST_F(HookSwitch, PatchAcrossTwoPagesKeepsEachPagesProtection) {
  const struct {
    DWORD first, second;
  } cases[] = {{PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE}, {PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READ}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " / " << c.second);
    CodePage page;
    uint8_t* target = page.base + 4096 - 2;  // mov edi, edi on the first page, the rest on the second
    target[0] = 0x8b;
    target[1] = 0xff;
    std::memcpy(target + 2, kPlusOne, sizeof kPlusOne);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(page.base, 4096, c.first, &old));
    ASSERT_TRUE(VirtualProtect(page.base + 4096, 4096, c.second, &old));
    ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(detour), &g_original), MH_OK);
    ASSERT_EQ(MH_EnableHook(target), MH_OK);
    EXPECT_EQ(protection(page.base), c.first);
    EXPECT_EQ(protection(page.base + 4096), c.second);
    EXPECT_EQ(reinterpret_cast<cdecl_fn>(target)(1), 1002);
    ASSERT_EQ(MH_DisableHook(target), MH_OK);
    EXPECT_EQ(protection(page.base), c.first);
    EXPECT_EQ(protection(page.base + 4096), c.second);
    EXPECT_EQ(reinterpret_cast<cdecl_fn>(target)(1), 2);
    ASSERT_EQ(MH_RemoveHook(target), MH_OK);
  }
}

}  // namespace
