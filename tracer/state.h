#pragma once
// The tracer's process-global state, all defined in tracer/state.cpp. Switches that detours read
// on any thread outside the lock are atomics; the rest is read and written under the tracer lock
// (tracer/lock.h) unless its comment says otherwise.
#include <windows.h>

#include <atomic>

#include "tracer/spin_lock.h"

class AllocRegistry;
class ObjectJournal;

// Serialises the registry, the journal, the line limit and the tracing switch's writers between
// the detours (any host thread) and the console commands. Never held while a host function
// runs: the host may allocate or print from inside, which would re-enter a detour.
extern SpinLock tracer_lock;

// True from static construction of the registry and journal until their teardown begins;
// read and written under the lock. A detour or command that finds it false leaves both alone.
extern bool tracer_live;

// Set once at process exit, when the system has already killed every other thread wherever it
// was: from then on the detours go straight to the host and nothing waits for the lock.
extern std::atomic<bool> tracer_exiting;

// Win32 TLS slot of the per-thread flag "inside the tracer's own work" (see tracer/lock.h).
// TLS_OUT_OF_INDEXES if the process had none left: the flag then always reads clear.
extern DWORD tracer_work_slot;

extern AllocRegistry mem_map;
extern ObjectJournal object_journal;
extern unsigned int LIMIT_LINES;              // the journal holds at most LIMIT_LINES + 1 lines
// Tracing switch, off at load. Stored under the lock; detours read it without.
extern std::atomic<bool> journaling_active;

// Script variables: the host writes them through their addresses, so they stay plain ints;
// the detours read them with read_switch.
extern int Zelvin_debug_objects;   // non-zero: object lines on standard output
extern int Zelvin_debug_memory;    // non-zero: allocation lines on standard output
