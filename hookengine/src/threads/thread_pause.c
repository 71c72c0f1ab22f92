/* thread_pause.h over the engine's thread freezing (thread_freeze.h). */
#include "thread_pause.h"

#include "threads/thread_freeze.h"

NTSTATUS NTAPI LdrLockLoaderLock(ULONG flags, ULONG *state, ULONG_PTR *cookie);
NTSTATUS NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);

struct thread_pause {
    frozen_threads ft;
};

thread_pause *thread_pause_prepare(HANDLE heap, MH_STATUS *status)
{
    thread_pause *pause = HeapAlloc(heap, 0, sizeof *pause);
    if (!pause) {
        *status = MH_ERROR_MEMORY_ALLOC;
        return NULL;
    }
    *status = thread_freeze_prepare(&pause->ft, heap);
    if (*status != MH_OK) {
        HeapFree(heap, 0, pause);
        return NULL;
    }
    return pause;
}

unsigned thread_pause_suspend(thread_pause *pause)
{
    thread_freeze_suspend(&pause->ft);
    return pause->ft.frozen;
}

unsigned thread_pause_listed(const thread_pause *pause) { return pause->ft.count; }

HANDLE thread_pause_handle(const thread_pause *pause, unsigned index) { return pause->ft.threads[index].handle; }

void thread_pause_resume(thread_pause *pause) { thread_freeze_resume(&pause->ft); }

void thread_pause_release(thread_pause *pause)
{
    if (!pause)
        return;
    HANDLE heap = pause->ft.heap;
    thread_freeze_resume(&pause->ft);
    thread_freeze_release(&pause->ft);
    HeapFree(heap, 0, pause);
}

ULONG_PTR thread_pause_lock_loader(void)
{
    ULONG_PTR cookie;
    return LdrLockLoaderLock(0, NULL, &cookie) == 0 ? cookie : 0;
}

void thread_pause_unlock_loader(ULONG_PTR cookie)
{
    if (cookie)
        LdrUnlockLoaderLock(0, cookie);
}
