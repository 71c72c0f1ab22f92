/* The public API: argument checks and bookkeeping around the hook table. */
#include <string.h>

#include "MinHook.h"
#include "memory/exec_memory.h"
#include "hook_table.h"
#include "trampoline.h"

/* The heap handle is tested and created under one lock, so of two threads racing here one creates
   the heap and the other gets MH_ERROR_ALREADY_INITIALIZED with the existing table untouched. */
MH_STATUS WINAPI MH_Initialize(VOID)
{
    MH_STATUS status = MH_OK;
    hook_engine_lock();
    if (hook_engine_state.heap)
        status = MH_ERROR_ALREADY_INITIALIZED;
    else if (!(hook_engine_state.heap = HeapCreate(0, 0, 0)))
        status = MH_ERROR_MEMORY_ALLOC;
    hook_engine_unlock();
    return status;
}

/* Teardown runs in a fixed order: hooks are switched off first, and only then is the trampoline
   memory released. If switching off fails, nothing is freed and the engine stays initialised,
   because a target that still jumps to its detour may need its trampoline. */
MH_STATUS WINAPI MH_Uninitialize(VOID)
{
    hook_engine_lock();
    if (!hook_engine_state.heap) {
        hook_engine_unlock();
        return MH_ERROR_NOT_INITIALIZED;
    }
    for (unsigned i = 0; i < hook_engine_state.count; i++) {
        /* A hook that is already disabled is left unmarked. */
        hook_engine_state.hooks[i].pending = hook_engine_state.hooks[i].enabled;
        hook_engine_state.hooks[i].want_enabled = false;
    }
    MH_STATUS status = hooks_apply_pending_locked();
    if (status == MH_OK) {
        exec_memory_release_all_locked();
        HeapDestroy(hook_engine_state.heap);
        /* Zeroing the state also drops the table pointer, which died with the heap. A later
           MH_Initialize then starts with count and capacity at 0, and hook_add_locked allocates a
           new table instead of growing the old one. */
        memset(&hook_engine_state, 0, sizeof hook_engine_state);
    }
    hook_engine_unlock();
    return status;
}

static bool executable(const void *p)
{
    /* Only the first byte is checked here; trampoline_build checks the span of each instruction it
       decodes. */
    return exec_memory_executable_span(p, 1) == 1;
}

/* Leaves the target's code unchanged: the new entry is zeroed, so the hook starts disabled and not
   queued. */
MH_STATUS WINAPI MH_CreateHook(LPVOID pTarget, LPVOID pDetour, LPVOID *ppOriginal)
{
    MH_STATUS status = MH_OK;
    hook_engine_lock();
    if (!hook_engine_state.heap) {
        status = MH_ERROR_NOT_INITIALIZED;
    } else if (!executable(pTarget) || !executable(pDetour)) {
        status = MH_ERROR_NOT_EXECUTABLE;
    } else if (hook_find_locked(pTarget)) {
        status = MH_ERROR_ALREADY_CREATED;
    } else {
        /* The slot comes first because the relocated branches depend on its address. The table
           entry comes last, so a failed build leaves no half-filled hook behind, and each later
           failure has just the slot to give back. */
        void *slot = exec_slot_alloc_locked();
        trampoline t;
        hook_entry *h;
        if (!slot) {
            status = MH_ERROR_MEMORY_ALLOC;
        } else if (!trampoline_build(pTarget, slot, EXEC_SLOT_SIZE, &t)) {
            exec_slot_free_locked(slot);
            status = MH_ERROR_UNSUPPORTED_FUNCTION;
        } else if (!(h = hook_add_locked())) {
            exec_slot_free_locked(slot);
            status = MH_ERROR_MEMORY_ALLOC;
        } else {
            h->tramp = t;
            h->detour = pDetour;
            /* Copies 5 bytes from the target, or 7 starting at target - 5 when the jump sits in
               the padding above; backup has room for exactly 7. */
            memcpy(h->backup, t.patch_at, t.patch_size);
            if (ppOriginal)
                *ppOriginal = slot;
        }
    }
    hook_engine_unlock();
    return status;
}

/* The lookup runs before the engine's lock is taken, and GetModuleHandleW finds only modules
   already loaded. A missing module or function is therefore reported even when the engine is not
   initialised. */
MH_STATUS WINAPI MH_CreateHookApiEx(LPCWSTR pszModule, LPCSTR pszProcName, LPVOID pDetour, LPVOID *ppOriginal,
                                    LPVOID *ppTarget)
{
    HMODULE module = GetModuleHandleW(pszModule);
    if (!module)
        return MH_ERROR_MODULE_NOT_FOUND;
    LPVOID target = (LPVOID)GetProcAddress(module, pszProcName);
    if (!target)
        return MH_ERROR_FUNCTION_NOT_FOUND;
    /* Stored before the hook is created, so the caller gets the address even if MH_CreateHook then
       fails. */
    if (ppTarget)
        *ppTarget = target;
    return MH_CreateHook(target, pDetour, ppOriginal);
}

MH_STATUS WINAPI MH_CreateHookApi(LPCWSTR pszModule, LPCSTR pszProcName, LPVOID pDetour, LPVOID *ppOriginal)
{
    return MH_CreateHookApiEx(pszModule, pszProcName, pDetour, ppOriginal, NULL);
}

MH_STATUS WINAPI MH_RemoveHook(LPVOID pTarget)
{
    MH_STATUS status = MH_OK;
    hook_engine_lock();
    hook_entry *h;
    if (!hook_engine_state.heap) {
        status = MH_ERROR_NOT_INITIALIZED;
    } else if (!(h = hook_find_locked(pTarget))) {
        status = MH_ERROR_NOT_CREATED;
    } else {
        if (h->enabled) {
            h->pending = true;
            h->want_enabled = false;
            status = hooks_apply_pending_locked();
        }
        /* If disabling failed, the hook keeps its slot and its entry. The slot must be freed
           before the entry is deleted, since deletion copies the table's last entry over this one. */
        if (status == MH_OK) {
            exec_slot_free_locked(h->tramp.code);
            hook_delete_locked(h);
        }
    }
    hook_engine_unlock();
    return status;
}

/* MH_EnableHook and MH_DisableHook. */
static MH_STATUS switch_hooks(LPVOID pTarget, bool enable)
{
    MH_STATUS status = MH_OK;
    hook_engine_lock();
    hook_entry *h;
    if (!hook_engine_state.heap) {
        status = MH_ERROR_NOT_INITIALIZED;
    } else if (pTarget == MH_ALL_HOOKS) {
        for (unsigned i = 0; i < hook_engine_state.count; i++) {
            /* Hooks already in the wanted state are skipped without an error, unlike a single
               target below: with three hooks, one of them enabled, enabling all marks two. */
            hook_engine_state.hooks[i].pending = hook_engine_state.hooks[i].enabled != enable;
            hook_engine_state.hooks[i].want_enabled = enable;
        }
        status = hooks_apply_pending_locked();
    } else if (!(h = hook_find_locked(pTarget))) {
        status = MH_ERROR_NOT_CREATED;
    } else if (h->enabled == enable) {
        status = enable ? MH_ERROR_ENABLED : MH_ERROR_DISABLED;
    } else {
        h->pending = true;
        h->want_enabled = enable;
        status = hooks_apply_pending_locked();
    }
    hook_engine_unlock();
    return status;
}

MH_STATUS WINAPI MH_EnableHook(LPVOID pTarget)
{
    return switch_hooks(pTarget, true);
}

MH_STATUS WINAPI MH_DisableHook(LPVOID pTarget)
{
    return switch_hooks(pTarget, false);
}

/* MH_QueueEnableHook and MH_QueueDisableHook. */
static MH_STATUS queue_hooks(LPVOID pTarget, bool enable)
{
    MH_STATUS status = MH_OK;
    hook_engine_lock();
    hook_entry *h;
    if (!hook_engine_state.heap) {
        status = MH_ERROR_NOT_INITIALIZED;
    } else if (pTarget == MH_ALL_HOOKS) {
        /* Queueing only records the wanted state; no code is patched until MH_ApplyQueued. */
        for (unsigned i = 0; i < hook_engine_state.count; i++)
            hook_engine_state.hooks[i].queue_enable = enable;
    } else if (!(h = hook_find_locked(pTarget))) {
        status = MH_ERROR_NOT_CREATED;
    } else {
        h->queue_enable = enable;
    }
    hook_engine_unlock();
    return status;
}

MH_STATUS WINAPI MH_QueueEnableHook(LPVOID pTarget)
{
    return queue_hooks(pTarget, true);
}

MH_STATUS WINAPI MH_QueueDisableHook(LPVOID pTarget)
{
    return queue_hooks(pTarget, false);
}

MH_STATUS WINAPI MH_ApplyQueued(VOID)
{
    MH_STATUS status = MH_OK;
    hook_engine_lock();
    if (!hook_engine_state.heap) {
        status = MH_ERROR_NOT_INITIALIZED;
    } else {
        for (unsigned i = 0; i < hook_engine_state.count; i++) {
            hook_entry *h = &hook_engine_state.hooks[i];
            /* Only the last request counts: a disabled hook queued for enabling and then for
               disabling matches its current state again and is not marked. */
            h->pending = h->queue_enable != h->enabled;
            h->want_enabled = h->queue_enable;
        }
        status = hooks_apply_pending_locked();
    }
    hook_engine_unlock();
    return status;
}
