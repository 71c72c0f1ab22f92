// The tracer's process-global state (declared in tracer/state.h). Defined in one file so that
// construction and teardown order is fixed: the work flag's slot, registry, journal, then the
// liveness marker, which teardown destroys first.
#include "tracer/state.h"

#include <new>

#include "tracer/hooks.h"
#include "tracer/journal.h"
#include "tracer/lock.h"
#include "tracer/registry.h"

SpinLock tracer_lock;
bool tracer_live = false;
std::atomic<bool> tracer_exiting{false};
DWORD tracer_work_slot = TlsAlloc();

AllocRegistry mem_map;
ObjectJournal object_journal;
unsigned int LIMIT_LINES = 12500;
std::atomic<bool> journaling_active{false};

int Zelvin_debug_objects = 0;
int Zelvin_debug_memory = 0;

namespace {
struct LiveMarker {
  LiveMarker() {
    TracerGuard guard;
    tracer_live = true;
  }
  // Runs before the journal and the registry are destroyed; a detour that still gets in
  // afterwards (a thread already past its hook) finds the marker down and touches neither.
  ~LiveMarker() {
    if (tracer_exiting.load()) {   // the lock may have died with its holder
      tracer_live = false;
      return;
    }
    TracerGuard guard;
    tracer_live = false;
  }
} live_marker;
}  // namespace

void tracer_process_exit() {
  tracer_exiting.store(true);
  if (tracer_lock.try_lock()) {
    tracer_live = false;
    tracer_lock.unlock();
    return;
  }
  // A thread was killed inside the lock: the registry or the journal may be half-changed, so
  // teardown must not walk them. Both are replaced by empty ones without being destroyed; their
  // memory goes with the process.
  tracer_live = false;
  new (&object_journal) ObjectJournal();
  new (&mem_map) AllocRegistry();
}
