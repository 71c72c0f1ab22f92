/* Freezing every other thread of the process while code is rewritten. */
#ifndef ZELVIN_THREAD_FREEZE_H
#define ZELVIN_THREAD_FREEZE_H

#include <stdbool.h>
#include <stdint.h>
#include <windows.h>

#include "MinHook.h"

typedef struct frozen_thread {
    HANDLE handle;        /* opened before anything is suspended */
    DWORD moved_from;     /* the instruction pointer before thread_freeze_move_ips moved it; 0: not moved */
} frozen_thread;

typedef struct frozen_threads {
    frozen_thread *threads;
    unsigned count, capacity;
    unsigned frozen;      /* threads[0..frozen) are suspended */
    HANDLE heap;          /* where threads lives */
} frozen_threads;

/* Lists and opens every other thread of the process, into memory from heap. Nothing is suspended
   yet. MH_ERROR_MEMORY_ALLOC when out of memory, MH_UNKNOWN when the system cannot list the
   threads; the list is empty then. The caller holds the loader lock from here to the resume: a
   thread created meanwhile then waits in its start-up, before any of its own code runs, so the
   list stays complete. */
MH_STATUS thread_freeze_prepare(frozen_threads *ft, HANDLE heap);

/* Suspends every listed thread; one that cannot be suspended is skipped and never resumed. From
   here until thread_freeze_resume nothing may take a lock a frozen thread could hold: no heap, no
   stdio. */
void thread_freeze_suspend(frozen_threads *ft);

/* For every frozen thread, asks move(ip, arg) where its instruction pointer should be, and
   writes the thread's context back when the answer differs. False when a thread could not be
   moved: every thread moved so far is then put back where it was. */
bool thread_freeze_move_ips(frozen_threads *ft, uintptr_t (*move)(uintptr_t ip, void *arg), void *arg);

void thread_freeze_resume(frozen_threads *ft);

/* Closes the handles and frees the list. */
void thread_freeze_release(frozen_threads *ft);

#endif
