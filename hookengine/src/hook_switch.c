/* Writing and removing hook jumps while the other threads are frozen. The pages are made
   writable before the freeze and restored after it: changing protection takes the system's
   virtual-memory lock, which a frozen thread may hold. */
#include <string.h>

#include "hook_table.h"
#include "thread_freeze.h"

static void write_jump_locked(hook_entry *h)
{
    trampoline *t = &h->tramp;
    uint8_t *at = t->patch_at;
    int32_t rel = (int32_t)((uintptr_t)h->detour - (uintptr_t)(at + JMP_REL32_SIZE));
    at[0] = 0xE9;
    memcpy(at + 1, &rel, 4);
    if (t->patch_above) {
        /* jmp short back up into the long jump: EB F9 is -7 from the end of the short jump */
        t->target[0] = 0xEB;
        t->target[1] = 0xF9;
    }
}

/* Where a frozen thread stopped at ip must continue once the pending hooks have changed: a
   thread inside overwritten bytes goes to the same instruction in the trampoline (enable), one
   inside a trampoline back to the original instruction (disable). */
static uintptr_t move_ip_locked(uintptr_t ip, void *unused)
{
    (void)unused;
    for (unsigned i = 0; i < hook_engine_state.count; i++) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (!h->pending)
            continue;
        trampoline *t = &h->tramp;
        for (unsigned k = 0; k < t->insn_count; k++) {
            uintptr_t original = (uintptr_t)t->target + t->old_offset[k];
            uintptr_t copy = (uintptr_t)t->code + t->new_offset[k];
            if (h->want_enabled && ip == original)
                return copy;
            if (!h->want_enabled && ip == copy)
                return original;
        }
        if (h->want_enabled)
            continue;
        /* about to take the long jump above a short function: run the original instead */
        if (t->patch_above && ip == (uintptr_t)t->patch_at)
            return (uintptr_t)t->target;
        /* about to leave the trampoline: take its last jump at once, so that nothing still runs
           in the trampoline should the hook be removed next */
        if (t->tail_jump != NO_TAIL_JUMP && ip == (uintptr_t)t->code + t->tail_jump)
            return (uintptr_t)t->tail_jump_dest;
    }
    return ip;
}

static void restore_protection_locked(unsigned upto)
{
    /* Reverse order, so that two hooks on one page leave its first saved protection. */
    for (unsigned i = upto; i-- > 0;) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (h->pending) {
            DWORD ignored;
            VirtualProtect(h->tramp.patch_at, h->tramp.patch_size, h->saved_protect, &ignored);
        }
    }
}

static void clear_pending_locked(void)
{
    for (unsigned i = 0; i < hook_engine_state.count; i++)
        hook_engine_state.hooks[i].pending = false;
}

MH_STATUS hooks_apply_pending_locked(void)
{
    unsigned i;
    bool any = false;
    for (i = 0; i < hook_engine_state.count; i++) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (!h->pending)
            continue;
        any = true;
        if (!VirtualProtect(h->tramp.patch_at, h->tramp.patch_size, PAGE_EXECUTE_READWRITE, &h->saved_protect)) {
            h->pending = false;
            restore_protection_locked(i);
            clear_pending_locked();
            return MH_ERROR_MEMORY_PROTECT;
        }
    }
    if (!any)
        return MH_OK;

    frozen_threads ft;
    if (!thread_freeze_prepare(&ft, hook_engine_state.heap)) {
        restore_protection_locked(hook_engine_state.count);
        clear_pending_locked();
        return MH_ERROR_MEMORY_ALLOC;
    }

    thread_freeze_suspend(&ft);
    /* No heap, no stdio from here to the resume. */
    thread_freeze_move_ips(&ft, move_ip_locked, NULL);
    for (i = 0; i < hook_engine_state.count; i++) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (!h->pending)
            continue;
        if (h->want_enabled)
            write_jump_locked(h);
        else
            memcpy(h->tramp.patch_at, h->backup, h->tramp.patch_size);
        h->enabled = h->queue_enable = h->want_enabled;
    }
    thread_freeze_resume(&ft);

    for (i = 0; i < hook_engine_state.count; i++) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (h->pending)
            FlushInstructionCache(GetCurrentProcess(), h->tramp.patch_at, h->tramp.patch_size);
    }
    restore_protection_locked(hook_engine_state.count);
    clear_pending_locked();
    thread_freeze_release(&ft);
    return MH_OK;
}
