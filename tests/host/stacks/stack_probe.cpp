// A test DLL that the host loads with --plugin. On attach it diverts the engine's operator new to a
// detour that records the stack by a frame-pointer walk, as a plug-in that attributes allocations
// does, runs a few scripts through the engine's evaluate entry, a built-in through its executef
// entry and a method of its own that allocates through the executef entry on an object, and
// prints, per allocation:
//   STACK <case> <frame> <frame> ...   the return addresses, innermost first: an offset from the
//                                      host's image base, "probe" for the return address of the
//                                      probe's own call into the entry, "-" for any other
// and DONE at the end. The entry's bytes are put back before DllMain returns.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/engine/signature_record.h"

extern "C" void stack_probe_new_detour();
extern "C" const char* stack_probe_call3(const void* fn, unsigned a, unsigned b, unsigned c);
extern "C" char stack_probe_call3_return[];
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

typedef const char* (__attribute__((stdcall)) * Insert)(const char* text, int caseSensitive);
typedef void* (__attribute__((fastcall)) * FindNamespace)(const char* name, const char* package);
typedef void* (__attribute__((fastcall)) * FindObject)(const char* name);
typedef char* (__attribute__((thiscall)) * CreateEntry)(void* ns, const char* name);
typedef void* (__attribute__((fastcall)) * OpNew)(unsigned size, unsigned spare);

OpNew g_op_new;

const char* allocating_method(unsigned, int, const char**) {
  g_op_new(24, 0);
  return "";
}

// A method of HostSettings' own namespace that allocates.
void add_method(const char* name) {
  auto insert = reinterpret_cast<Insert>(const_cast<void*>(sig("tsf_BlStringTable__insert")->entry));
  auto find = reinterpret_cast<FindNamespace>(const_cast<void*>(sig("tsf_BlNamespace__find")->entry));
  auto create = reinterpret_cast<CreateEntry>(const_cast<void*>(sig("tsf_BlNamespace__createLocalEntry")->entry));
  char* e = create(find(insert("HostSettings", 0), nullptr), insert(name, 0));
  int fields[] = {1, 2, 2};   // text result; argc 2: the name and the object's id
  memcpy(e + 12, fields, sizeof fields);
  const char* usage = "()";
  memcpy(e + 24, &usage, 4);
  const void* callback = reinterpret_cast<const void*>(allocating_method);
  memcpy(e + 40, &callback, 4);
  ++*static_cast<unsigned*>(const_cast<void*>(sig("tsf_mCacheSequence")->operandTarget));
}

uintptr_t g_base, g_size;

// Prints the stacks recorded since the last call.
void print_stacks(const char* name) {
  for (int i = 0; i < g_stack_count; ++i) {
    printf("STACK %s", name);
    for (int k = 0; k < g_stacks[i].depth; ++k) {
      uintptr_t a = address(g_stacks[i].frames[k]);
      if (a >= g_base && a < g_base + g_size) printf(" %x", static_cast<unsigned>(a - g_base));
      else printf(a == address(stack_probe_call3_return) ? " probe" : " -");
    }
    printf("\n");
  }
  g_stack_count = 0;
}

const char* const kCases[][2] = {
    {"deep", "allocDeep(24);"},
    {"deepElsewhere", "allocDeepElsewhere(24);"},
    {"shallow", "allocShallow(24);"},
    {"object", "new ScriptObject(StackProbeShip) { class = StackProbeVehicle; color = red; };"},
};

void run() {
  HMODULE exe = GetModuleHandleA(nullptr);
  g_base = address(exe);
  auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS32*>(g_base + reinterpret_cast<const IMAGE_DOS_HEADER*>(exe)->e_lfanew);
  g_size = nt->OptionalHeader.SizeOfImage;
  g_sigs = reinterpret_cast<const HostSignature*>(GetProcAddress(exe, "zelvin_host_signatures"));
  if (!g_sigs) {
    printf("FAIL stack probe: the host exports no signature table\n");
    return;
  }
  const HostSignature* opNew = sig("op__new");
  const void* evaluate = sig("tsf_BlCon__evaluate")->entry;
  g_op_new = reinterpret_cast<OpNew>(const_cast<void*>(opNew->entry));
  add_method("stackProbeAlloc");
  unsigned settings = address(reinterpret_cast<FindObject>(const_cast<void*>(sig("tsf_BlSim__findObject_name")->entry))(
      "HostSettings"));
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
    const char* argv[2] = {nullptr, c[1]};
    g_recording = true;
    stack_probe_call3(evaluate, 0, 2, address(argv));
    g_recording = false;
    print_stacks(c[0]);
  }
  g_recording = true;
  stack_probe_call3(sig("tsf_BlCon__executef")->entry, 2, address("allocDeep"), address("24"));
  g_recording = false;
  print_stacks("executef");
  g_recording = true;
  stack_probe_call3(sig("tsf_BlCon__executefSimObj")->entry, settings, 1, address("stackProbeAlloc"));
  g_recording = false;
  print_stacks("method");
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
