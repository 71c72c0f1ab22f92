/* The engine's state: its lock, its private heap and the table of hooks. */
#ifndef ZELVIN_HOOK_TABLE_H
#define ZELVIN_HOOK_TABLE_H

#include <stdbool.h>
#include <windows.h>

#include "MinHook.h"
#include "trampoline.h"

typedef struct hook_entry {
    trampoline tramp;       /* target, trampoline code and the bytes the hook overwrites */
    void *detour;
    uint8_t backup[JMP_REL32_SIZE + 2]; /* the original bytes at tramp.patch_at */
    bool enabled;
    bool queue_enable;      /* the state MH_ApplyQueued brings the hook to */
    bool pending;           /* chosen for the change being applied... */
    bool want_enabled;      /* ...and the state it changes to */
    DWORD saved_protect[2]; /* protection of the patch's page(s) while the change is written */
} hook_entry;

typedef struct hook_engine {
    HANDLE heap;            /* private heap for the table and the thread list; NULL: not initialised */
    hook_entry *hooks;
    unsigned count, capacity;
} hook_engine;

extern hook_engine hook_engine_state;

/* One lock serialises every API call. It is a spin lock so that it needs no set-up. Whoever holds
   it holds the loader's lock too, so that no thread created meanwhile runs code of its own while
   hooks are being switched: the list of threads to freeze, taken once, stays complete. On
   release, a thread already waiting for the loader's lock gets it before the releaser can take it
   again, so that one starting while hooks are switched in a loop waits for one switch only. */
void hook_engine_lock(void);
void hook_engine_unlock(void);

hook_entry *hook_find_locked(const void *target);
/* A new zeroed entry at the end of the table, or NULL when out of memory. Pointers to entries
   are invalidated. */
hook_entry *hook_add_locked(void);
void hook_delete_locked(hook_entry *entry);

/* Enables or disables, to want_enabled, every entry marked pending, freezing the other threads
   once for all of them, and clears the marks. */
MH_STATUS hooks_apply_pending_locked(void);

#endif
