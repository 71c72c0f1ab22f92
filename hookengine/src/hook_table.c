/* The hook table and the engine's lock. */
#include "hook_table.h"

#include <string.h>

hook_engine hook_engine_state;

static volatile LONG lock_word;

void hook_engine_lock(void)
{
    for (unsigned spins = 0; InterlockedCompareExchange(&lock_word, 1, 0) != 0; spins++)
        Sleep(spins < 16 ? 0 : 1);
}

void hook_engine_unlock(void)
{
    InterlockedExchange(&lock_word, 0);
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
