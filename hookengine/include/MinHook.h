/*
 * Zelvin's inline hooking engine for 32-bit x86 Windows, with MinHook's C API: the same names,
 * values, calling convention and meanings, so code written against it builds unchanged against
 * MinHook itself.
 *
 * A hook diverts a function ("target") to a replacement ("detour") by writing a 5-byte jmp over
 * the target's first instructions. Those instructions are copied into a "trampoline", followed by
 * a jump back to the rest of the target, so the detour can still call the original function.
 *
 * Every function may be called from several threads at once. While hooks are enabled or disabled,
 * every other thread of the process is suspended, and threads that start meanwhile wait (the
 * engine holds the loader's lock during every call: a DLL entry point may call it, but a thread
 * that a DLL entry point waits for must not).
 */
#ifndef ZELVIN_MINHOOK_H
#define ZELVIN_MINHOOK_H

#include <windows.h>

#if !defined(_M_IX86) && !defined(__i386__)
#error "This hooking engine supports 32-bit x86 only."
#endif

/* The one list of statuses: the enum and MH_StatusToString are both made from it.
   MH_UNKNOWN is what enabling, disabling, removing, MH_ApplyQueued and MH_Uninitialize return when
   the system would not let the other threads be handled safely: it could not list them, or a
   thread stopped inside the bytes to be written could not be moved out of them. Nothing is
   written then, every thread runs on, and the hooks keep their state; the call may be repeated.
   MinHook has no status for this; MH_UNKNOWN, its "unknown error", is the one a caller that
   checks for MH_OK treats as a failure without mistaking it for one of the causes named below. */
#define MH_STATUS_LIST(X)                                                                           \
    X(MH_UNKNOWN, -1)                   /* a system call on the process's threads failed (above) */\
    X(MH_OK, 0)                         /* success */                                              \
    X(MH_ERROR_ALREADY_INITIALIZED, 1)  /* MH_Initialize called twice */                           \
    X(MH_ERROR_NOT_INITIALIZED, 2)      /* MH_Initialize not called yet, or undone */              \
    X(MH_ERROR_ALREADY_CREATED, 3)      /* the target already has a hook */                        \
    X(MH_ERROR_NOT_CREATED, 4)          /* the target has no hook */                               \
    X(MH_ERROR_ENABLED, 5)              /* the hook is already enabled */                          \
    X(MH_ERROR_DISABLED, 6)             /* the hook is not enabled (already disabled) */           \
    X(MH_ERROR_NOT_EXECUTABLE, 7)       /* target or detour not in committed executable memory */ \
    X(MH_ERROR_UNSUPPORTED_FUNCTION, 8) /* the target's first instructions cannot be relocated */  \
    X(MH_ERROR_MEMORY_ALLOC, 9)         /* out of memory for trampolines or bookkeeping */         \
    X(MH_ERROR_MEMORY_PROTECT, 10)      /* the target's page protection could not be changed */   \
    X(MH_ERROR_MODULE_NOT_FOUND, 11)    /* MH_CreateHookApi: module not loaded */                  \
    X(MH_ERROR_FUNCTION_NOT_FOUND, 12)  /* MH_CreateHookApi: module has no such export */

typedef enum MH_STATUS {
#define MH_STATUS_ENUMERATOR(name, value) name = value,
    MH_STATUS_LIST(MH_STATUS_ENUMERATOR)
#undef MH_STATUS_ENUMERATOR
} MH_STATUS;

/* Passed as the target to MH_EnableHook, MH_DisableHook, MH_QueueEnableHook and
   MH_QueueDisableHook: every created hook at once. */
#define MH_ALL_HOOKS NULL

#ifdef __cplusplus
extern "C" {
#endif

/* Must be called once before any other function (except MH_StatusToString). */
MH_STATUS WINAPI MH_Initialize(VOID);

/* Disables and removes every hook and frees every trampoline; MH_Initialize may follow again. */
MH_STATUS WINAPI MH_Uninitialize(VOID);

/* Creates a disabled hook on pTarget that will divert to pDetour. On success *ppOriginal (if
   ppOriginal is not NULL) receives the trampoline: call it to run the original function. */
MH_STATUS WINAPI MH_CreateHook(LPVOID pTarget, LPVOID pDetour, LPVOID *ppOriginal);

/* Like MH_CreateHook for the export pszProcName of the loaded module pszModule. */
MH_STATUS WINAPI MH_CreateHookApi(LPCWSTR pszModule, LPCSTR pszProcName, LPVOID pDetour, LPVOID *ppOriginal);

/* Like MH_CreateHookApi; also returns the export's address in *ppTarget (if not NULL). */
MH_STATUS WINAPI MH_CreateHookApiEx(LPCWSTR pszModule, LPCSTR pszProcName, LPVOID pDetour, LPVOID *ppOriginal,
                                    LPVOID *ppTarget);

/* Disables (if enabled) and removes the hook on pTarget; its trampoline is freed. */
MH_STATUS WINAPI MH_RemoveHook(LPVOID pTarget);

/* Enables or disables the hook on pTarget, or every hook for MH_ALL_HOOKS (threads are suspended
   once for all of them). */
MH_STATUS WINAPI MH_EnableHook(LPVOID pTarget);
MH_STATUS WINAPI MH_DisableHook(LPVOID pTarget);

/* Marks the hook on pTarget (or every hook) to be enabled or disabled by MH_ApplyQueued. */
MH_STATUS WINAPI MH_QueueEnableHook(LPVOID pTarget);
MH_STATUS WINAPI MH_QueueDisableHook(LPVOID pTarget);

/* Applies every queued change at once, suspending threads once. */
MH_STATUS WINAPI MH_ApplyQueued(VOID);

/* The enumerator's own name ("MH_OK", "MH_ERROR_NOT_EXECUTABLE", ...), "(unknown)" for other values. */
const char *WINAPI MH_StatusToString(MH_STATUS status);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIN_MINHOOK_H */
