/* Thread freezing. The thread list is taken and every thread opened before the first suspension:
   the snapshot and the list's growth allocate, and a thread frozen inside the allocator would hold
   the heap's lock. Between suspension and resumption only system calls on thread handles run. */
#include "threads/thread_freeze.h"

#include <tlhelp32.h>

#define THREAD_ACCESS (THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION)

static bool append(frozen_threads *ft, HANDLE thread)
{
    if (ft->count == ft->capacity) {
        unsigned capacity = ft->capacity ? ft->capacity * 2 : 64;
        frozen_thread *grown = ft->threads ? HeapReAlloc(ft->heap, 0, ft->threads, capacity * sizeof *grown)
                                           : HeapAlloc(ft->heap, 0, capacity * sizeof *grown);
        if (!grown)
            return false;
        ft->threads = grown;
        ft->capacity = capacity;
    }
    ft->threads[ft->count].handle = thread;
    ft->threads[ft->count].moved_from = 0;
    ft->count++;
    return true;
}

MH_STATUS thread_freeze_prepare(frozen_threads *ft, HANDLE heap)
{
    ft->threads = NULL;
    ft->count = ft->capacity = ft->frozen = 0;
    ft->heap = heap;

    /* With no list, no thread could be frozen, and one running through the bytes being written
       would run half of them. The process's own thread is always in a good snapshot, so an empty
       one is a failure too. */
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return MH_UNKNOWN;
    DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    MH_STATUS status = MH_OK;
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
                status = MH_ERROR_MEMORY_ALLOC;
                break;
            }
        } while ((te.dwSize = sizeof te, Thread32Next(snapshot, &te)));   /* reset on every path */
    } else {
        status = MH_UNKNOWN;
    }
    CloseHandle(snapshot);
    if (status != MH_OK)
        thread_freeze_release(ft);
    return status;
}

void thread_freeze_suspend(frozen_threads *ft)
{
    /* A thread that cannot be suspended moves behind the frozen ones; its handle is closed only
       at release, since closing is a call we need not make now. */
    unsigned i = 0, frozen = ft->count;
    while (i < frozen) {
        if (SuspendThread(ft->threads[i].handle) != (DWORD)-1) {
            i++;
            continue;
        }
        frozen--;
        frozen_thread failed = ft->threads[i];
        ft->threads[i] = ft->threads[frozen];
        ft->threads[frozen] = failed;
    }
    ft->frozen = frozen;
}

static void put_back(frozen_threads *ft, unsigned upto)
{
    for (unsigned i = 0; i < upto; i++) {
        frozen_thread *t = &ft->threads[i];
        CONTEXT context;
        context.ContextFlags = CONTEXT_CONTROL;
        if (t->moved_from && GetThreadContext(t->handle, &context)) {
            context.Eip = t->moved_from;
            SetThreadContext(t->handle, &context);
        }
        t->moved_from = 0;
    }
}

bool thread_freeze_move_ips(frozen_threads *ft, uintptr_t (*move)(uintptr_t ip, void *arg), void *arg)
{
    for (unsigned i = 0; i < ft->frozen; i++) {
        frozen_thread *t = &ft->threads[i];
        CONTEXT context;
        context.ContextFlags = CONTEXT_CONTROL;
        /* Also waits until the thread has really stopped. */
        if (!GetThreadContext(t->handle, &context))
            continue;
        uintptr_t ip = move(context.Eip, arg);
        if (ip == context.Eip)
            continue;
        DWORD from = context.Eip;
        context.Eip = ip;
        if (!SetThreadContext(t->handle, &context)) {
            /* Left where it is, it would run the bytes about to be written, half old, half new. */
            put_back(ft, i);
            return false;
        }
        t->moved_from = from;
    }
    return true;
}

void thread_freeze_resume(frozen_threads *ft)
{
    for (unsigned i = 0; i < ft->frozen; i++)
        ResumeThread(ft->threads[i].handle);
    ft->frozen = 0;
}

void thread_freeze_release(frozen_threads *ft)
{
    for (unsigned i = 0; i < ft->count; i++)
        CloseHandle(ft->threads[i].handle);
    if (ft->threads)
        HeapFree(ft->heap, 0, ft->threads);
    ft->threads = NULL;
    ft->count = ft->capacity = ft->frozen = 0;
}
