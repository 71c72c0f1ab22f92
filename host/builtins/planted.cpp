// Planted cases for a reachability scan: blocks of the engine's heap that are lost, held from a
// global, held only in a chain, on another thread's stack, through a pointer into their middle,
// or inside memory from the C runtime's malloc.
//
// Each command gives its block's address back as text only (the script sees no binary copy), and
// clears behind itself: the compiler leaves copies of an address in stack slots of the frames it
// went through (the allocation's, the plug-in's detour's), which a conservative scan of the main
// thread's stack would take for pointers. wipeStack() does the same for a script that plants
// through `new` and `removeObject`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/engine/engine.h"

// The globals that hold blocks: in the host's data, a root as a game's globals are (with external
// names, so that the compiler keeps stores that nothing in the host reads back).
extern "C" {
void* planted_held[64];
unsigned planted_held_count;
void* planted_chain_heads[16];
unsigned planted_chain_count;
char* planted_interior[16];
unsigned planted_interior_count;
void** planted_malloc_boxes[16];
unsigned planted_malloc_count;
}

namespace {

typedef const char* (*Command)(unsigned, int, const char**);

constexpr std::uintptr_t kMask = 0xA5A5A5A5u;

// Blocks are handed to the script as text, made from the masked address in a frame of its own
// (wiped by the next wipeStack()).
__attribute__((noinline)) const char* address_text(std::uintptr_t masked) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(masked ^ kMask));
  return arg_buffer_copy(text);
}

unsigned size_argument(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 0)); }

// Zeroes the stack below the caller's frame: the dead frames its calls left behind.
__attribute__((noinline)) void wipe_below() {
  volatile char area[48 * 1024];
  for (std::size_t i = sizeof area; i >= 4; i -= 4) *reinterpret_cast<volatile std::uint32_t*>(&area[i - 4]) = 0;
  __asm__ volatile("xorl %%eax, %%eax; xorl %%ecx, %%ecx; xorl %%edx, %%edx" ::: "eax", "ecx", "edx", "memory");
}

// An allocation whose address leaves masked: no word equal to it stays in the caller's frame.
__attribute__((noinline)) std::uintptr_t masked_new(unsigned size) {
  return reinterpret_cast<std::uintptr_t>(engine_new(size)) ^ kMask;
}

// `count` blocks, each one's last word pointing to the next (a link at an offset of its own, as a
// list node's); gives the head, masked.
__attribute__((noinline)) std::uintptr_t masked_chain(unsigned count, unsigned size) {
  std::uintptr_t head = 0;
  for (unsigned i = 0; i < count; ++i) {
    auto* block = reinterpret_cast<std::uintptr_t*>(masked_new(size) ^ kMask);
    std::memset(block, 0, size);
    block[size / 4 - 1] = head;   // built from the tail: each new block points to the chain so far
    head = reinterpret_cast<std::uintptr_t>(block);
  }
  return head ^ kMask;
}

// A thread that keeps one block on its stack only, until stopThreads().
HANDLE g_stop = nullptr;
std::vector<HANDLE> g_threads;

struct ThreadStart {
  unsigned size;
  HANDLE ready;
  char text[16];
};

DWORD WINAPI hold_on_stack(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  void* volatile block = engine_new(start->size);
  std::snprintf(start->text, sizeof start->text, "0x%08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(block)));
  SetEvent(start->ready);
  WaitForSingleObject(g_stop, INFINITE);
  engine_delete(block);
  return 0;
}

// A thread that allocates and frees without end, keeping its latest blocks on its stack, until
// stopThreads(); every thread's pairs are counted, for churnWait().
volatile LONG g_churn_pairs = 0;
unsigned g_churners = 0;   // churning threads running

DWORD WINAPI churn(void* arg) {
  unsigned seed = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(arg));
  void* volatile kept[8] = {};
  for (unsigned i = 0; WaitForSingleObject(g_stop, 0) == WAIT_TIMEOUT; ++i) {
    unsigned slot = (i + seed) % 8;
    engine_delete(kept[slot]);
    kept[slot] = engine_new(24 + (i % 5) * 8);
    InterlockedIncrement(&g_churn_pairs);
  }
  for (void* volatile& b : kept) engine_delete(b);
  return 0;
}

void start_stop_event() {
  if (!g_stop) g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace

extern "C" {

const char* cmd_allocLost(unsigned, int, const char** argv) {
  std::uintptr_t masked = masked_new(size_argument(argv[1]));
  wipe_below();
  return address_text(masked);
}

const char* cmd_allocHeld(unsigned, int, const char** argv) {
  std::uintptr_t masked = masked_new(size_argument(argv[1]));
  wipe_below();
  if (planted_held_count == 64) return "0x00000000";
  planted_held[planted_held_count++] = reinterpret_cast<void*>(masked ^ kMask);
  return address_text(masked);
}

// allocChain(count, size, keepHead): the head kept in a global when keepHead is non-zero,
// dropped otherwise. Gives the head.
const char* cmd_allocChain(unsigned, int, const char** argv) {
  unsigned size = size_argument(argv[2]);
  std::uintptr_t masked = masked_chain(size_argument(argv[1]), size < 4 ? 4 : size);
  wipe_below();
  if (std::strtol(argv[3], nullptr, 0) != 0 && planted_chain_count < 16)
    planted_chain_heads[planted_chain_count++] = reinterpret_cast<void*>(masked ^ kMask);
  return address_text(masked);
}

// A block held only by a pointer into its middle.
const char* cmd_allocInterior(unsigned, int, const char** argv) {
  unsigned size = size_argument(argv[1]);
  if (size < 8) size = 8;
  std::uintptr_t masked = masked_new(size);
  wipe_below();
  if (planted_interior_count < 16) planted_interior[planted_interior_count++] = reinterpret_cast<char*>(masked ^ kMask) + size / 2;
  return address_text(masked);
}

// A block held only from a block the host took from the C runtime's malloc.
const char* cmd_allocInMalloc(unsigned, int, const char** argv) {
  std::uintptr_t masked = masked_new(size_argument(argv[1]));
  wipe_below();
  void** box = static_cast<void**>(std::calloc(4, sizeof(void*)));
  if (!box || planted_malloc_count == 16) return "0x00000000";
  box[1] = reinterpret_cast<void*>(masked ^ kMask);
  planted_malloc_boxes[planted_malloc_count++] = box;
  return address_text(masked);
}

// chainLink(head, size, i): the address of the i-th block (0: the head) of a chain of blocks of
// `size` bytes, read from the chain.
const char* cmd_chainLink(unsigned, int, const char** argv) {
  auto* block = reinterpret_cast<std::uintptr_t*>(static_cast<std::uintptr_t>(std::strtoul(argv[1], nullptr, 0)));
  unsigned size = size_argument(argv[2]);
  if (size < 4) size = 4;
  for (unsigned i = size_argument(argv[3]); block && i > 0; --i)
    block = reinterpret_cast<std::uintptr_t*>(block[size / 4 - 1]);
  return address_text(reinterpret_cast<std::uintptr_t>(block) ^ kMask);
}

// A block that another thread keeps on its stack while it waits (until stopThreads()).
const char* cmd_allocOnThread(unsigned, int, const char** argv) {
  start_stop_event();
  ThreadStart start{size_argument(argv[1]), CreateEventA(nullptr, TRUE, FALSE, nullptr), {}};
  HANDLE thread = CreateThread(nullptr, 0, hold_on_stack, &start, 0, nullptr);
  if (!thread) return "0x00000000";
  WaitForSingleObject(start.ready, INFINITE);
  CloseHandle(start.ready);
  g_threads.push_back(thread);
  return arg_buffer_copy(start.text);
}

// Threads that allocate and free until stopThreads(); gives how many started.
const char* cmd_churnThreads(unsigned, int, const char** argv) {
  start_stop_event();
  unsigned n = size_argument(argv[1]);
  unsigned started = 0;
  for (unsigned i = 0; i < n && i < 64; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, churn, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), 0, nullptr);
    if (thread) {
      g_threads.push_back(thread);
      ++started;
      ++g_churners;
    }
  }
  return arg_buffer_copy(std::to_string(started).c_str());
}

// Waits until the churning threads have made `pairs` more pairs between them: a test's next step
// then surely comes after their blocks of this moment, however slowly they are scheduled.
const char* cmd_churnWait(unsigned, int, const char** argv) {
  LONG from = g_churn_pairs, pairs = static_cast<LONG>(size_argument(argv[1]));
  while (g_churners && g_churn_pairs - from < pairs) Sleep(1);
  return "";
}

const char* cmd_stopThreads(unsigned, int, const char**) {
  if (g_stop) SetEvent(g_stop);
  for (HANDLE t : g_threads) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  g_threads.clear();
  g_churners = 0;
  if (g_stop) ResetEvent(g_stop);
  return "";
}

// allocMany(count, size): `count` blocks of `size` bytes, all held from one block of the C runtime's
// heap, for a scan's benchmark; gives how many were allocated.
const char* cmd_allocMany(unsigned, int, const char** argv) {
  unsigned count = size_argument(argv[1]), size = size_argument(argv[2]);
  void** held = static_cast<void**>(std::calloc(count ? count : 1, sizeof(void*)));
  unsigned made = 0;
  for (; held && made < count; ++made)
    if (!(held[made] = engine_new(size))) break;
  return arg_buffer_copy(std::to_string(made).c_str());
}

const char* cmd_wipeStack(unsigned, int, const char**) {
  wipe_below();
  return "";
}

}  // extern "C"

namespace {

struct Planted {
  const char* name;
  Command fn;
  int minArgs, maxArgs;
  const char* usage;
};

const Planted kPlanted[] = {
    {"allocLost", cmd_allocLost, 2, 2, "(size)"},
    {"allocHeld", cmd_allocHeld, 2, 2, "(size)"},
    {"allocChain", cmd_allocChain, 4, 4, "(count, size, keepHead)"},
    {"chainLink", cmd_chainLink, 4, 4, "(head, size, index)"},
    {"allocInterior", cmd_allocInterior, 2, 2, "(size)"},
    {"allocInMalloc", cmd_allocInMalloc, 2, 2, "(size)"},
    {"allocOnThread", cmd_allocOnThread, 2, 2, "(size)"},
    {"churnThreads", cmd_churnThreads, 2, 2, "(threads)"},
    {"churnWait", cmd_churnWait, 2, 2, "(pairs)"},
    {"stopThreads", cmd_stopThreads, 1, 1, "()"},
    {"allocMany", cmd_allocMany, 3, 3, "(count, size)"},
    {"wipeStack", cmd_wipeStack, 1, 1, "()"},
};

}  // namespace

void planted_register() {
  Namespace* global = global_namespace();
  for (const Planted& p : kPlanted)
    host_add_command(global, intern(p.name), 1, p.minArgs, p.maxArgs, reinterpret_cast<void*>(p.fn), p.usage);
}
