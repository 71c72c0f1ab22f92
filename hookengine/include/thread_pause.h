/* Pausing every other thread of the process, with the engine's own freezing, for a caller that
   reads the process's memory while nothing else runs (the hooking API stays in MinHook.h). */
#ifndef ZELVIN_THREAD_PAUSE_H
#define ZELVIN_THREAD_PAUSE_H

#include <windows.h>

#include "MinHook.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct thread_pause thread_pause;

/* Lists and opens every other thread of the process, in memory taken from `heap`; nothing is
   suspended yet. Null (with *status saying why) when out of memory or when the system cannot list
   the threads. A thread created after this is not in the list: the caller holds the loader lock
   from here to the resume, so that such a thread waits in its start-up. */
thread_pause *thread_pause_prepare(HANDLE heap, MH_STATUS *status);

/* Suspends every listed thread; returns how many were. From here to thread_pause_resume nothing
   may take a lock a paused thread could hold: no heap, no stdio, no loader. */
unsigned thread_pause_suspend(thread_pause *pause);

/* The listed threads: [0, suspended) are suspended, the rest could not be. */
unsigned thread_pause_listed(const thread_pause *pause);
HANDLE thread_pause_handle(const thread_pause *pause, unsigned index);

void thread_pause_resume(thread_pause *pause);

/* Resumes what is still suspended, closes the handles and frees the list (null is ignored). */
void thread_pause_release(thread_pause *pause);

/* The loader's lock, taken and given back around a pause (a cookie of 0: not taken). */
ULONG_PTR thread_pause_lock_loader(void);
void thread_pause_unlock_loader(ULONG_PTR cookie);

#ifdef __cplusplus
}
#endif

#endif
