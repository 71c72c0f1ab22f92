/* The hook table and the engine's lock. */
#include "hook_table.h"

#include <string.h>

hook_engine engine;

static volatile LONG lock_word;

void engine_lock(void)
{
    for (unsigned spins = 0; InterlockedCompareExchange(&lock_word, 1, 0) != 0; spins++)
        Sleep(spins < 16 ? 0 : 1);
}

void engine_unlock(void)
{
    InterlockedExchange(&lock_word, 0);
}

hook_entry *hook_find_locked(const void *target)
{
    for (unsigned i = 0; i < engine.count; i++)
        if (engine.hooks[i].tramp.target == target)
            return &engine.hooks[i];
    return NULL;
}

hook_entry *hook_add_locked(void)
{
    if (engine.count == engine.capacity) {
        unsigned capacity = engine.capacity ? engine.capacity * 2 : 16;
        hook_entry *grown = engine.hooks ? HeapReAlloc(engine.heap, 0, engine.hooks, capacity * sizeof *grown)
                                         : HeapAlloc(engine.heap, 0, capacity * sizeof *grown);
        if (!grown)
            return NULL;
        engine.hooks = grown;
        engine.capacity = capacity;
    }
    hook_entry *entry = &engine.hooks[engine.count++];
    memset(entry, 0, sizeof *entry);
    return entry;
}

void hook_delete_locked(hook_entry *entry)
{
    unsigned i = (unsigned)(entry - engine.hooks);
    engine.hooks[i] = engine.hooks[--engine.count];
}
