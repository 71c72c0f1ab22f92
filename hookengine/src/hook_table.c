/* The hook table and the engine's lock. */
#include "hook_table.h"

#include <stdint.h>
#include <string.h>

hook_engine hook_engine_state;

/* The loader's lock, from ntdll. A thread that is starting takes it before it runs any code of
   its own (to call the DLLs' thread-attach entry points), and keeps it up to that point only. */
NTSTATUS NTAPI LdrLockLoaderLock(ULONG flags, ULONG *state, ULONG_PTR *cookie);
NTSTATUS NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);

#define LOADER_WAITER_PATIENCE_MS 500

static volatile LONG lock_word;
static ULONG_PTR loader_cookie;   /* 0: the loader's lock is not held */

void hook_engine_lock(void)
{
    /* Always the loader's lock first: a DLL entry point that calls the engine already holds it. */
    ULONG_PTR cookie;
    if (LdrLockLoaderLock(0, NULL, &cookie) != 0)
        cookie = 0;
    for (unsigned spins = 0; InterlockedCompareExchange(&lock_word, 1, 0) != 0; spins++)
        Sleep(spins < 16 ? 0 : 1);
    loader_cookie = cookie;
}

/* The loader's lock itself (PEB.LoaderLock), to see whether a thread waits for it. */
static volatile RTL_CRITICAL_SECTION *loader_section(void)
{
    const uint8_t *peb;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    return *(RTL_CRITICAL_SECTION *const *)(peb + 0xA0);
}

void hook_engine_unlock(void)
{
    ULONG_PTR cookie = loader_cookie;
    loader_cookie = 0;
    InterlockedExchange(&lock_word, 0);
    if (!cookie)
        return;
    LdrUnlockLoaderLock(0, cookie);
    /* The loader's lock is not fair: taken again at once, as by a caller switching hooks in a
       loop, it would starve a thread waiting to start or end (a start took up to seconds). So
       while it is free but waited for, the waiter is let take it first. A woken waiter takes it
       within a scheduling delay; one that does not come (suspended, say) is given up on. */
    volatile RTL_CRITICAL_SECTION *cs = loader_section();
    DWORD start = GetTickCount();
    for (unsigned spins = 0; cs->LockCount != -1 && !cs->OwningThread; spins++) {
        if (spins < 16) {
            SwitchToThread();
            continue;
        }
        if (GetTickCount() - start > LOADER_WAITER_PATIENCE_MS)
            break;
        Sleep(1);
    }
}

hook_entry *hook_find_locked(const void *target)
{
    for (unsigned i = 0; i < hook_engine_state.count; i++)
        if (hook_engine_state.hooks[i].tramp.target == target)
            return &hook_engine_state.hooks[i];
    return NULL;
}

hook_entry *hook_add_locked(void)
{
    if (hook_engine_state.count == hook_engine_state.capacity) {
        unsigned capacity = hook_engine_state.capacity ? hook_engine_state.capacity * 2 : 16;
        hook_entry *grown = hook_engine_state.hooks ? HeapReAlloc(hook_engine_state.heap, 0, hook_engine_state.hooks, capacity * sizeof *grown)
                                         : HeapAlloc(hook_engine_state.heap, 0, capacity * sizeof *grown);
        if (!grown)
            return NULL;
        hook_engine_state.hooks = grown;
        hook_engine_state.capacity = capacity;
    }
    hook_entry *entry = &hook_engine_state.hooks[hook_engine_state.count++];
    memset(entry, 0, sizeof *entry);
    return entry;
}

void hook_delete_locked(hook_entry *entry)
{
    unsigned i = (unsigned)(entry - hook_engine_state.hooks);
    hook_engine_state.hooks[i] = hook_engine_state.hooks[--hook_engine_state.count];
}
