// The engine's heap behind its operator new and operator delete entries.
#include <windows.h>

#include <mutex>
#include <unordered_set>

#include "host/engine.h"

extern "C" {
extern HANDLE host_heap_handle;
extern unsigned char host_heap_ready;
}

namespace {

// Larger requests fail, as an exhausted heap would.
const unsigned kMaxBlock = 256u * 1024 * 1024;

std::mutex& live_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<void*>& live_blocks() {
  static std::unordered_set<void*> s;
  return s;
}
thread_local int t_live = 0;

}  // namespace

extern "C" void host_heap_init() {
  std::lock_guard<std::mutex> hold(live_mutex());
  if (host_heap_ready) return;
  host_heap_handle = HeapCreate(0, 0, 0);
  live_blocks().reserve(4096);
  host_heap_ready = 1;
}

extern "C" void* host_op_new(unsigned size) {
  void* block = nullptr;
  if (size <= kMaxBlock) {
    block = HeapAlloc(host_heap_handle, 0, size ? size : 1);
    if (block) {
      std::lock_guard<std::mutex> hold(live_mutex());
      live_blocks().insert(block);
      ++t_live;
    }
  }
  // A system heap may leave this behind; callers that read the last error must not rely on it.
  SetLastError(0x5A5A);
  return block;
}

// Null and anything that is not a live block of this heap are ignored.
extern "C" void host_op_delete(void* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> hold(live_mutex());
    if (live_blocks().erase(block) == 0) return;
    --t_live;
  }
  HeapFree(host_heap_handle, 0, block);
}

bool heap_is_live_block(void* block) {
  std::lock_guard<std::mutex> hold(live_mutex());
  return live_blocks().count(block) != 0;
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
