/* Writing and removing hook jumps while the other threads are frozen. The pages are made
   writable before the freeze and restored after it: changing protection takes the system's
   virtual-memory lock, which a frozen thread may hold. */
#include <string.h>

#include "memory/code_write.h"
#include "hook_table.h"
#include "threads/thread_freeze.h"
#include "x86/x86_jumps.h"

#define PAGE_BYTES 0x1000

/* What an enabled hook holds at patch_at: the jump to the detour, then, above a short function,
   the short jump at its entry back up to that jump. */
typedef struct __attribute__((packed)) hook_image {
    jmp_rel32 to_detour;
    jmp_rel8 up_to_jump;
} hook_image;

_Static_assert(sizeof(hook_image) == sizeof(((hook_entry *)0)->backup), "the image covers the backup");

/* Enabling writes image, disabling the saved original bytes. Above a short function only the last
   two bytes are code a thread can reach, the rest is padding: it is written before them on
   enable and after them on disable. */
static void write_patch_locked(hook_entry *h, const uint8_t *bytes, bool enable)
{
    trampoline *t = &h->tramp;
    unsigned padding = t->patch_above ? JMP_REL32_SIZE : 0;
    if (enable)
        memcpy(t->patch_at, bytes, padding);
    code_write_entry(t->patch_at + padding, bytes + padding, t->patch_size - padding);
    if (!enable)
        memcpy(t->patch_at, bytes, padding);
}

static void write_jump_locked(hook_entry *h)
{
    trampoline *t = &h->tramp;
    hook_image image;
    image.to_detour.opcode = JMP_REL32_OPCODE;
    image.to_detour.rel = (int32_t)((uintptr_t)h->detour - ((uintptr_t)t->patch_at + sizeof image.to_detour));
    image.up_to_jump.opcode = JMP_REL8_OPCODE;
    image.up_to_jump.rel = -(int8_t)sizeof image;
    write_patch_locked(h, (const uint8_t *)&image, true);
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

/* The patch's bytes on each page they lie on (one or two), each page with its own protection. */
static unsigned patch_spans(const hook_entry *h, uint8_t *at[2], SIZE_T size[2])
{
    uint8_t *start = h->tramp.patch_at, *end = start + h->tramp.patch_size;
    uint8_t *second_page = (uint8_t *)(((uintptr_t)end - 1) & ~(uintptr_t)(PAGE_BYTES - 1));
    at[0] = start;
    if (second_page <= start) {
        size[0] = h->tramp.patch_size;
        return 1;
    }
    size[0] = (SIZE_T)(second_page - start);
    at[1] = second_page;
    size[1] = (SIZE_T)(end - second_page);
    return 2;
}

/* Gives the first upto spans (every span, when there are fewer) their saved protection back. */
static void restore_spans(hook_entry *h, unsigned upto)
{
    uint8_t *at[2];
    SIZE_T size[2];
    unsigned spans = patch_spans(h, at, size);
    for (unsigned k = upto < spans ? upto : spans; k-- > 0;) {
        DWORD ignored;
        VirtualProtect(at[k], size[k], h->saved_protect[k], &ignored);
    }
}

static bool make_writable(hook_entry *h)
{
    uint8_t *at[2];
    SIZE_T size[2];
    unsigned spans = patch_spans(h, at, size);
    for (unsigned k = 0; k < spans; k++) {
        if (!VirtualProtect(at[k], size[k], PAGE_EXECUTE_READWRITE, &h->saved_protect[k])) {
            restore_spans(h, k);
            return false;
        }
    }
    return true;
}

static void restore_protection_locked(unsigned upto)
{
    /* Reverse order, so that two hooks on one page leave its first saved protection. */
    for (unsigned i = upto; i-- > 0;) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (h->pending)
            restore_spans(h, 2);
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
        if (!make_writable(h)) {
            h->pending = false;
            restore_protection_locked(i);
            clear_pending_locked();
            return MH_ERROR_MEMORY_PROTECT;
        }
    }
    if (!any)
        return MH_OK;

    frozen_threads ft;
    MH_STATUS status = thread_freeze_prepare(&ft, hook_engine_state.heap);
    if (status != MH_OK) {
        restore_protection_locked(hook_engine_state.count);
        clear_pending_locked();
        return status;
    }

    thread_freeze_suspend(&ft);
    /* No heap, no stdio from here to the resume. */
    if (!thread_freeze_move_ips(&ft, move_ip_locked, NULL)) {
        status = MH_UNKNOWN;
    } else {
        for (i = 0; i < hook_engine_state.count; i++) {
            hook_entry *h = &hook_engine_state.hooks[i];
            if (!h->pending)
                continue;
            if (h->want_enabled)
                write_jump_locked(h);
            else
                write_patch_locked(h, h->backup, false);
            h->enabled = h->queue_enable = h->want_enabled;
        }
    }
    thread_freeze_resume(&ft);

    for (i = 0; status == MH_OK && i < hook_engine_state.count; i++) {
        hook_entry *h = &hook_engine_state.hooks[i];
        if (h->pending)
            FlushInstructionCache(GetCurrentProcess(), h->tramp.patch_at, h->tramp.patch_size);
    }
    restore_protection_locked(hook_engine_state.count);
    clear_pending_locked();
    thread_freeze_release(&ft);
    return status;
}
