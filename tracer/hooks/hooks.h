#pragma once
#include "tracer/state/tracer_state.h"

// The five diverted host functions: installed in order at attach; taken out before teardown.
//
// Each host function takes its one argument in ECX and nothing on the stack; the detours are
// fastcall with two parameters (ECX, EDX), pass both on unchanged and return EAX unchanged.

typedef void* (__fastcall* op__new_t)(unsigned int size, void* edx);
typedef unsigned int (__fastcall* op__delete_t)(unsigned int* block, void* edx);
typedef unsigned int (__fastcall* SimObject__method_t)(unsigned int* object, void* edx);

// Targets (where the signatures matched) and trampolines (the host functions, still callable).
extern op__new_t op__new, op__newOriginal;
extern op__delete_t op__delete, op__deleteOriginal;
extern SimObject__method_t SimObject__onAdd, SimObject__onAddOriginal;
extern SimObject__method_t SimObject__registerObject, SimObject__registerObjectOriginal;
extern SimObject__method_t SimObject__onRemove, SimObject__onRemoveOriginal;

void* __fastcall op__newHook(unsigned int size, void* edx);
unsigned int __fastcall op__deleteHook(unsigned int* block, void* edx);
unsigned int __fastcall SimObject__onAddHook(unsigned int* object, void* edx);
unsigned int __fastcall SimObject__registerObjectHook(unsigned int* object, void* edx);
unsigned int __fastcall SimObject__onRemoveHook(unsigned int* object, void* edx);

// The span of the plug-in's code that holds the five detours and nothing else.
const void* detours_begin();
const void* detours_end();

// Scans, creates and enables the five hooks in order; prints the failing row's message and
// reports false at the first failure (the rows before it stay live until remove_hooks). A hook
// that an earlier attach of the module made, and remove_hooks disabled, is enabled again.
bool install_hooks();
// Disables every hook and waits until no detour holds the tracer lock. Safe to call twice.
void remove_hooks();
// Detach at process exit, where other threads are already gone: the hooks stay (the module is
// pinned) but pass straight to the host, and teardown never waits for a lock a dead thread held.
void tracer_process_exit();
