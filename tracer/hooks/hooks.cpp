#include "tracer/hooks/hooks.h"

#include <MinHook.h>

#include "hostbind/code/scanner.h"
#include "hostbind/code/symbols.h"
#include "tracer/attribution/detour_frames.h"
#include "tracer/state/tracer_state.h"

op__new_t op__new, op__newOriginal;
op__delete_t op__delete, op__deleteOriginal;
SimObject__method_t SimObject__onAdd, SimObject__onAddOriginal;
SimObject__method_t SimObject__registerObject, SimObject__registerObjectOriginal;
SimObject__method_t SimObject__onRemove, SimObject__onRemoveOriginal;

namespace {

struct HookRow {
  const char* name;
  const char* pattern;
  // Target and original point at the globals above, so filling a row's slots is what makes the
  // host function callable from the detours.
  void** target;
  void** original;
  void* detour;
};

const HookRow kHooks[] = {
  {"op__new", "55 8b ec 83 e4 f8 80 3d ? ? ? ? 00",
   reinterpret_cast<void**>(&op__new), reinterpret_cast<void**>(&op__newOriginal),
   reinterpret_cast<void*>(&op__newHook)},
  {"op__delete", "51 53 55 56 8b 35 ? ? ? ?",
   reinterpret_cast<void**>(&op__delete), reinterpret_cast<void**>(&op__deleteOriginal),
   reinterpret_cast<void*>(&op__deleteHook)},
  {"SimObject__onAdd", "56 8b f1 83 4e 18 08",
   reinterpret_cast<void**>(&SimObject__onAdd), reinterpret_cast<void**>(&SimObject__onAddOriginal),
   reinterpret_cast<void*>(&SimObject__onAddHook)},
  {"SimObject__registerObject", "51 53 56 8b f1 83 66 18 fc",
   reinterpret_cast<void**>(&SimObject__registerObject),
   reinterpret_cast<void**>(&SimObject__registerObjectOriginal),
   reinterpret_cast<void*>(&SimObject__registerObjectHook)},
  {"SimObject__onRemove", "83 61 18 f7 8b 51 2c",
   reinterpret_cast<void**>(&SimObject__onRemove), reinterpret_cast<void**>(&SimObject__onRemoveOriginal),
   reinterpret_cast<void*>(&SimObject__onRemoveHook)},
};

}  // namespace

bool install_hooks() {
  // Every detour is known before any is enabled, so that each of their frames is told apart.
  set_detour_span(detours_begin(), detours_end());
  for (const HookRow& row : kHooks) note_detour(row.detour, nullptr);
  for (const HookRow& row : kHooks) {
    *row.target = tsh_ScanFunctionHex(row.pattern);
    note_detour(row.detour, *row.target);
    if (!*row.target) {
      tsh_BlPrintf("VIDizor | Cannot find function %s!", row.name);
      return false;
    }
    MH_STATUS status = MH_CreateHook(*row.target, row.detour, row.original);
    // Made by an earlier, refused attach of this module and only disabled since; its trampoline
    // is still the one in `original`.
    if (status == MH_ERROR_ALREADY_CREATED && *row.original) status = MH_OK;
    if (status != MH_OK) {
      tsh_BlPrintf("VIDizor | Failed to create hook for %s: %s", row.name, MH_StatusToString(status));
      return false;
    }
    status = MH_EnableHook(*row.target);
    if (status != MH_OK) {
      tsh_BlPrintf("VIDizor | Failed to enable hook for %s: %s", row.name, MH_StatusToString(status));
      return false;
    }
  }
  return true;
}

void remove_hooks() {
  MH_DisableHook(MH_ALL_HOOKS);
  // A detour already past its hook may still be inside a lock; let it finish before the
  // caller goes on to tear the registry and journal down.
  tracer.drain();
}

void tracer_process_exit() { tracer.process_exit(); }
