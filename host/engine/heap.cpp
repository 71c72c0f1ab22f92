// The engine's heap behind its operator new and operator delete entries.
//
// Two modes, chosen once before the engine's first allocation:
//  - bookkeeping (the default): the heap keeps the set of its live blocks under a mutex and a
//    per-thread count (each address kept inverted, as a game's heap keeps no word that points into
//    a block it handed out: a reachability scan must not find every block held by the set), ignores a delete of anything that is not a live block, and leaves 0x5A5A
//    as the thread's last error after every new, as a system heap may;
//  - lean: a bare allocation from and release to the host's Win32 heap and nothing else, as close
//    to a game's allocator as this host gets. Deleting anything but a live block is then the
//    system heap's undefined behaviour, and neither the set nor the count exists.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "host/engine/engine.h"

extern "C" {
extern HANDLE host_heap_handle;
extern unsigned char host_heap_ready;
}

namespace {

// Larger requests fail, as an exhausted heap would.
const unsigned kMaxBlock = 256u * 1024 * 1024;

bool g_lean = false;

// A thread may be handed a heap of its own (heap_thread_own, for the thread benchmark): its new and
// delete then use that heap. The slot is looked up only once some thread has had one, and read
// from the thread's block itself, since TlsGetValue would clear the last error that the lean heap
// leaves as HeapAlloc left it (slots below 64 live in the block; TlsAlloc hands those out first).
std::atomic<DWORD> g_own_slot{TLS_OUT_OF_INDEXES};
inline HANDLE heap_of_thread() {
  const DWORD slot = g_own_slot.load(std::memory_order_relaxed);
  if (slot >= 64) return host_heap_handle;
  const char* teb;
  __asm__("movl %%fs:0x18, %0" : "=r"(teb));
  HANDLE own = reinterpret_cast<HANDLE const*>(teb + 0xE10)[slot];
  return own ? own : host_heap_handle;
}

std::mutex& live_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<std::uintptr_t>& live_blocks() {
  static std::unordered_set<std::uintptr_t> s;
  return s;
}
std::uintptr_t hidden(void* block) { return ~reinterpret_cast<std::uintptr_t>(block); }
thread_local int t_live = 0;

}  // namespace

bool heap_select_lean() {
  if (host_heap_ready) return false;   // blocks of one mode must not reach the other
  g_lean = true;
  return true;
}

extern "C" void host_heap_init() {
  std::lock_guard<std::mutex> hold(live_mutex());
  if (host_heap_ready) return;
  host_heap_handle = HeapCreate(0, 0, 0);
  live_blocks().reserve(4096);
  host_heap_ready = 1;
}

extern "C" void* host_op_new(unsigned size) {
  if (g_lean) return size <= kMaxBlock ? HeapAlloc(heap_of_thread(), 0, size ? size : 1) : nullptr;
  void* block = nullptr;
  if (size <= kMaxBlock) {
    block = HeapAlloc(heap_of_thread(), 0, size ? size : 1);
    if (block) {
      std::lock_guard<std::mutex> hold(live_mutex());
      live_blocks().insert(hidden(block));
      ++t_live;
    }
  }
  // A system heap may leave this behind; callers that read the last error must not rely on it.
  SetLastError(0x5A5A);
  return block;
}

// Null is ignored; so, in bookkeeping mode, is anything that is not a live block of this heap.
extern "C" void host_op_delete(void* block) {
  if (!block) return;
  if (!g_lean) {
    std::lock_guard<std::mutex> hold(live_mutex());
    if (live_blocks().erase(hidden(block)) == 0) return;
    --t_live;
  }
  HeapFree(heap_of_thread(), 0, block);
}

bool heap_thread_own(void* heap) {
  {
    std::lock_guard<std::mutex> hold(live_mutex());
    if (g_own_slot.load() == TLS_OUT_OF_INDEXES) g_own_slot.store(TlsAlloc());
  }
  const DWORD slot = g_own_slot.load();
  return slot < 64 && TlsSetValue(slot, heap);
}

unsigned heap_thread_live_blocks() { return static_cast<unsigned>(t_live); }

namespace {
CRITICAL_SECTION& engine_cs() {
  static CRITICAL_SECTION cs;
  static bool ready = [] {
    InitializeCriticalSection(&cs);
    return true;
  }();
  (void)ready;
  return cs;
}
}  // namespace

void engine_lock() { EnterCriticalSection(&engine_cs()); }
void engine_unlock() { LeaveCriticalSection(&engine_cs()); }

extern "C" void host_zero(void* block, unsigned size) {
  if (block) ZeroMemory(block, size);
}
