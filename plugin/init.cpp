#include "plugin/init.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "hostbind/code/symbols.h"
#include "tracer/commands/commands.h"
#include "tracer/hooks/hooks.h"
#include "tracer/journal/journal.h"
#include "tracer/state/tracer_state.h"
#include "tracer/output/string_format.h"

namespace {

const char* const kLabel = "Zelvin";
const char* const kVersion = "1.0.0";
const char* const kBuildKind = "release";

// Once the host holds our variables' storage or our commands, it may reach them until the process
// ends, so the module must never be unmapped: pin it (a failed attach or FreeLibrary then leaves the
// image in place, and the final detach comes only at process exit).
//
// A pinned module keeps its state across a refused attach, and the hooking library with it: the
// hooks made before the refusal are only disabled, never removed, since a host thread may still
// be on its way through a trampoline. A later load of the same module attaches again on top of
// them and, failing where the first try failed, prints the same cause.
bool pinned = false;   // a plain global: a second attach of the mapped module finds what the first left

// False, with the refusal printed, when the system would not pin us: unpinned, the module could
// be unmapped under commands the host still holds, so nothing may be registered then.
bool pin_module() {
  HMODULE self;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCSTR>(&pin_module), &self)) {
    tsh_BlPrintf("%s | Cannot attach: the module cannot be pinned in memory (error %lu)", kLabel,
                 static_cast<unsigned long>(GetLastError()));
    return false;
  }
  pinned = true;
  return true;
}

bool tracer_torn_down() { return !tracer.journal(); }

}  // namespace

bool init() {
  if (!tsh_InitInternal(pinned)) return false;   // image bounds, print function, hooking library
  if (!tsf_InitInternal()) return false;         // the rest of the host symbol table

  // The re-entrancy guard needs a thread-local slot: without it a detour reached from the
  // tracer's own work would wait for a lock its thread holds.
  if (tracer_work_slot == TLS_OUT_OF_INDEXES) {
    tsh_BlPrintf("%s | Cannot attach: no thread-local slot is left for the tracer (error %lu)", kLabel,
                 static_cast<unsigned long>(tracer_work_slot_error));
    return false;
  }
  if (!pin_module()) return false;
  register_debug_variables();
  bool hooked = install_hooks();
  // A refused attach before this one had its registry and journal destroyed, and a module that
  // stays mapped never builds them again: with them gone this attach could only pretend to trace.
  if (hooked && tracer_torn_down()) {
    tsh_BlPrintf("%s | Cannot attach again after a refused attach in this process: restart it", kLabel);
    hooked = false;
  }
  if (!hooked) {
    // The loader is about to tear down our registry and journal: no detour may run after that.
    // Done here as well as in deinit, whose detach flag may claim process exit for a module
    // loaded with the process.
    remove_hooks();
    return false;
  }
  register_commands();

  // Eight lowercase digits, formatted here: the host's own formatter renders %p its own way. Nothing
  // of ours may unwind into the loader: should the plug-in's heap fail here, the line is lost.
  try {
    tsh_BlPrintf("%s", string_format("    object_journal pointer: 0x%08x",
                                     static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&tracer))).c_str());
  } catch (...) {
  }
  tsh_BlPrintf("%s (v%s-%s): init'd", kLabel, kVersion, kBuildKind);
  return true;
}

bool deinit(bool processTerminating) {
  printf("%s: deinit'd\n", kLabel);
  if (!tracer.tracing()) printf("    - Zelvin was disabled\n");
  fflush(stdout);
  // Static teardown destroys the registry and the journal right after this returns. At process
  // exit the other threads are already gone (a thread killed inside a detour may have left the
  // tracer's lock held for ever), so the hooks are only switched to pass-through there.
  if (processTerminating) tracer_process_exit();
  else remove_hooks();
  return true;
}
