// A test DLL that the host loads with --plugin. On attach it diverts the engine's operator new to a
// detour that records the stack by a frame-pointer walk, as a plug-in that attributes allocations
// does, runs a few scripts through the engine's evaluate entry and prints, per allocation:
//   STACK <case> <offset> <offset> ...     offsets of the return addresses from the image base,
//                                          the innermost first; "-" for one outside the image
// and DONE at the end. The entry's bytes are put back before DllMain returns.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/signature_record.h"

extern "C" void stack_probe_new_detour();
extern "C" {
const void* stack_probe_new_continue = nullptr;   // where the detour goes on
}

namespace {

const int kMaxFrames = 24;
const int kMaxStacks = 16;

struct Stack {
  int depth;
  const void* frames[kMaxFrames];
};
Stack g_stacks[kMaxStacks];
int g_stack_count = 0;
bool g_recording = false;

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// Return addresses from the one at returnSlot up the chain of saved frame pointers; the walk ends
// at a frame outside the thread's stack, misaligned, or not above the one before.
extern "C" void stack_probe_record(const void* const* returnSlot, const void* const* frame) {
  if (!g_recording || g_stack_count == kMaxStacks) return;
  uintptr_t low, high;   // the thread's stack, from its information block
  __asm__("movl %%fs:8, %0" : "=r"(low));
  __asm__("movl %%fs:4, %0" : "=r"(high));
  Stack& s = g_stacks[g_stack_count++];
  s.depth = 0;
  s.frames[s.depth++] = *returnSlot;
  uintptr_t fp = address(frame);
  while (s.depth < kMaxFrames && fp >= low && fp + 8 <= high && fp % 4 == 0) {
    const void* const* f = reinterpret_cast<const void* const*>(fp);
    s.frames[s.depth++] = f[1];
    uintptr_t next = address(f[0]);
    if (next <= fp) break;
    fp = next;
  }
}

namespace {

const HostSignature* g_sigs;

const HostSignature* sig(const char* name) {
  for (const HostSignature* s = g_sigs; s->name; ++s)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}

bool write_code(void* at, const void* bytes, size_t n) {
  DWORD old;
  if (!VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old)) return false;
  memcpy(at, bytes, n);
  VirtualProtect(at, n, old, &old);
  FlushInstructionCache(GetCurrentProcess(), at, n);
  return true;
}

typedef const char* (*Evaluate)(unsigned object, int argc, const char** argv);

const char* const kCases[][2] = {
    {"deep", "allocDeep(24);"},
    {"deepElsewhere", "allocDeepElsewhere(24);"},
    {"shallow", "allocShallow(24);"},
    {"object", "new ScriptObject(StackProbeShip) { class = StackProbeVehicle; color = red; };"},
};

void run() {
  HMODULE exe = GetModuleHandleA(nullptr);
  uintptr_t base = address(exe);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(exe)->e_lfanew);
  uintptr_t size = nt->OptionalHeader.SizeOfImage;
  g_sigs = reinterpret_cast<const HostSignature*>(GetProcAddress(exe, "zelvin_host_signatures"));
  if (!g_sigs) {
    printf("FAIL stack probe: the host exports no signature table\n");
    return;
  }
  const HostSignature* opNew = sig("op__new");
  auto evaluate = reinterpret_cast<Evaluate>(const_cast<void*>(sig("tsf_BlCon__evaluate")->entry));
  void* entry = const_cast<void*>(opNew->entry);
  // The equivalent copy of operator new that --break uses, so the entry's bytes need not be moved.
  stack_probe_new_continue = opNew->replacement;
  unsigned char saved[5], jump[5] = {0xE9};
  memcpy(saved, entry, 5);
  int rel = static_cast<int>(address(reinterpret_cast<void*>(stack_probe_new_detour)) - (address(entry) + 5));
  memcpy(jump + 1, &rel, 4);
  if (!write_code(entry, jump, 5)) {
    printf("FAIL stack probe: cannot write the entry (error %lu)\n", GetLastError());
    return;
  }
  for (const auto& c : kCases) {
    g_stack_count = 0;
    const char* argv[2] = {nullptr, c[1]};
    g_recording = true;
    evaluate(0, 2, argv);
    g_recording = false;
    for (int i = 0; i < g_stack_count; ++i) {
      printf("STACK %s", c[0]);
      for (int k = 0; k < g_stacks[i].depth; ++k) {
        uintptr_t a = address(g_stacks[i].frames[k]);
        if (a >= base && a < base + size) printf(" %x", static_cast<unsigned>(a - base));
        else printf(" -");
      }
      printf("\n");
    }
  }
  write_code(entry, saved, 5);
  printf("DONE\n");
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    run();
    fflush(stdout);
  }
  return TRUE;
}
