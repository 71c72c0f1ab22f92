/* Thread freezing. The thread list is taken and every thread opened before the first suspension:
   the snapshot and the list's growth allocate, and a thread frozen inside the allocator would hold
   the heap's lock. Between suspension and resumption only system calls on thread handles run. */
#include "thread_freeze.h"

#include <tlhelp32.h>

#define THREAD_ACCESS (THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION)

static bool append(frozen_threads *ft, HANDLE thread)
{
    if (ft->count == ft->capacity) {
        unsigned capacity = ft->capacity ? ft->capacity * 2 : 64;
        HANDLE *grown = ft->threads ? HeapReAlloc(ft->heap, 0, ft->threads, capacity * sizeof *grown)
                                    : HeapAlloc(ft->heap, 0, capacity * sizeof *grown);
        if (!grown)
            return false;
        ft->threads = grown;
        ft->capacity = capacity;
    }
    ft->threads[ft->count++] = thread;
    return true;
}

bool thread_freeze_prepare(frozen_threads *ft, HANDLE heap)
{
    ft->threads = NULL;
    ft->count = ft->capacity = ft->frozen = 0;
    ft->heap = heap;

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return true;
    DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    bool ok = true;
    if (Thread32First(snapshot, &te)) {
        do {
            if (te.dwSize < FIELD_OFFSET(THREADENTRY32, th32OwnerProcessID) + sizeof te.th32OwnerProcessID ||
                te.th32OwnerProcessID != process || te.th32ThreadID == self)
                continue;
            HANDLE thread = OpenThread(THREAD_ACCESS, FALSE, te.th32ThreadID);
            if (!thread)
                continue; /* gone already, or not ours to touch */
            if (!append(ft, thread)) {
                CloseHandle(thread);
                ok = false;
                break;
            }
        } while ((te.dwSize = sizeof te, Thread32Next(snapshot, &te)));   /* reset on every path */
    }
    CloseHandle(snapshot);
    if (!ok)
        thread_freeze_release(ft);
    return ok;
}

void thread_freeze_suspend(frozen_threads *ft)
{
    /* A thread that cannot be suspended moves behind the frozen ones; its handle is closed only
       at release, since closing is a call we need not make now. */
    unsigned i = 0, frozen = ft->count;
    while (i < frozen) {
        if (SuspendThread(ft->threads[i]) != (DWORD)-1) {
            i++;
            continue;
        }
        frozen--;
        HANDLE failed = ft->threads[i];
        ft->threads[i] = ft->threads[frozen];
        ft->threads[frozen] = failed;
    }
    ft->frozen = frozen;
}

void thread_freeze_move_ips(frozen_threads *ft, uintptr_t (*move)(uintptr_t ip, void *arg), void *arg)
{
    for (unsigned i = 0; i < ft->frozen; i++) {
        CONTEXT context;
        context.ContextFlags = CONTEXT_CONTROL;
        /* Also waits until the thread has really stopped. */
        if (!GetThreadContext(ft->threads[i], &context))
            continue;
        uintptr_t ip = move(context.Eip, arg);
        if (ip != context.Eip) {
            context.Eip = ip;
            SetThreadContext(ft->threads[i], &context);
        }
    }
}

void thread_freeze_resume(frozen_threads *ft)
{
    for (unsigned i = 0; i < ft->frozen; i++)
        ResumeThread(ft->threads[i]);
    ft->frozen = 0;
}

void thread_freeze_release(frozen_threads *ft)
{
    for (unsigned i = 0; i < ft->count; i++)
        CloseHandle(ft->threads[i]);
    if (ft->threads)
        HeapFree(ft->heap, 0, ft->threads);
    ft->threads = NULL;
    ft->count = ft->capacity = ft->frozen = 0;
}
