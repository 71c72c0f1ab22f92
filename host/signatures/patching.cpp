// Changes to the engine's own code made at start-up: --break and --decoy.
#include <windows.h>

#include <cstring>

#include "host/engine/engine.h"
#include "host/signatures/signatures.h"

namespace {

void write_code(void* at, const void* bytes, size_t n) {
  DWORD old;
  VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old);
  memcpy(at, bytes, n);
  VirtualProtect(at, n, old, &old);
  FlushInstructionCache(GetCurrentProcess(), at, n);
}

int g_decoys = 0;

}  // namespace

// A jmp to the equivalent code over the first bytes: the signature is gone, the function works.
bool apply_break(const std::string& name) {
  const HostSignature* s = find_signature(name.c_str());
  if (!s) return false;
  unsigned char jmp[5] = {0xE9};
  int rel = static_cast<int>(reinterpret_cast<intptr_t>(s->replacement) - (reinterpret_cast<intptr_t>(s->entry) + 5));
  memcpy(jmp + 1, &rel, 4);
  write_code(const_cast<void*>(s->entry), jmp, 5);
  return true;
}

// A copy of the function's first bytes in the page below the entries, which is then made
// read-only: a scan finds the copy first, and it cannot be hooked.
bool apply_decoy(const std::string& name) {
  const HostSignature* s = find_signature(name.c_str());
  if (!s || !s->decoyLength) return false;
  if (g_decoys >= static_cast<int>(sizeof host_decoy_page / 64)) return true;   // the page is full
  char* slot = host_decoy_page + 64 * g_decoys++;
  DWORD old;
  VirtualProtect(host_decoy_page, sizeof host_decoy_page, PAGE_READWRITE, &old);
  memcpy(slot, s->entry, s->decoyLength);
  VirtualProtect(host_decoy_page, sizeof host_decoy_page, PAGE_READONLY, &old);
  return true;
}
