#include <windows.h>

#include "hostbind/memory/host_access.h"

extern "C" {
extern char host_probe_begin[], host_probe_end[], host_probe_fault[];
int host_probe_copy(void* to, const void* from, unsigned size);
int host_probe_text(const char* text, unsigned longest);
}

namespace {

// A fault inside a probe resumes at host_probe_fault; every other exception goes on to the
// handlers after this one.
LONG CALLBACK probe_fault(EXCEPTION_POINTERS* e) {
  CONTEXT* c = e->ContextRecord;
  if (c->Eip < host_address(host_probe_begin) || c->Eip >= host_address(host_probe_end))
    return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_ACCESS_VIOLATION && code != STATUS_GUARD_PAGE_VIOLATION && code != EXCEPTION_IN_PAGE_ERROR)
    return EXCEPTION_CONTINUE_SEARCH;
  // The system takes a guard page's guard away as it reports the touch; its owner (a thread's
  // stack growing, a program watching its memory) relies on it, so it is put back.
  if (code == STATUS_GUARD_PAGE_VIOLATION && e->ExceptionRecord->NumberParameters >= 2) {
    const void* page = reinterpret_cast<const void*>(e->ExceptionRecord->ExceptionInformation[1]);
    MEMORY_BASIC_INFORMATION info;
    DWORD was;
    if (VirtualQuery(page, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT)
      VirtualProtect(const_cast<void*>(page), 1, info.Protect | PAGE_GUARD, &was);
  }
  c->Eip = host_address(host_probe_fault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Installed at the first guarded read, first in the chain so that no other handler sees a probe's
// fault; removed when the module goes (a handler left behind would point into unloaded code), after
// which every guarded read fails.
void* volatile g_handler = nullptr;

struct FaultHandler {
  FaultHandler() { g_handler = AddVectoredExceptionHandler(1, probe_fault); }
  ~FaultHandler() {
    void* handler = g_handler;
    g_handler = nullptr;
    if (handler) RemoveVectoredExceptionHandler(handler);
  }
};

bool guarded() {
  static FaultHandler installed;
  return g_handler != nullptr;
}

}  // namespace

bool host_read(host_addr address, void* out, std::size_t size) {
  if (size == 0) return true;
  if (address + size < address) return false;   // wraps past the top of the address space
  return guarded() && host_probe_copy(out, reinterpret_cast<const void*>(address), size);
}

bool host_text_ends(host_addr text, std::size_t longest) {
  if (!text) return false;
  // Never scanned past the top of the address space.
  if (longest > 0 - static_cast<std::size_t>(text)) longest = 0 - static_cast<std::size_t>(text);
  return guarded() && host_probe_text(reinterpret_cast<const char*>(text), longest);
}
