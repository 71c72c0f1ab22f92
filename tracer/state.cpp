// The tracer's process-global state. Defined in one file so that construction and teardown
// order is fixed: registry, journal, then the liveness marker, which teardown destroys first.
#include "tracer/hooks.h"
#include "tracer/journal.h"
#include "tracer/lock.h"
#include "tracer/registry.h"

SRWLOCK tracer_lock = SRWLOCK_INIT;
bool tracer_live = false;

AllocRegistry mem_map;
ObjectJournal object_journal;
unsigned int LIMIT_LINES = 12500;
bool journaling_active = false;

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
    TracerGuard guard;
    tracer_live = false;
  }
} live_marker;
}  // namespace
