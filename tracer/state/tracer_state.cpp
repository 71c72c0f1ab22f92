// The tracer's state (tracer/state/tracer_state.h). Defined in one file so that construction
// and teardown order is fixed: the work flag's slot first, then the state, which is live from
// the end of its construction until the start of its destruction.
#include "tracer/state/tracer_state.h"

#include <new>

namespace {
DWORD take_work_slot(DWORD& error) {
  DWORD slot = TlsAlloc();
  error = slot == TLS_OUT_OF_INDEXES ? GetLastError() : 0;
  return slot;
}
}  // namespace

DWORD tracer_work_slot_error = 0;
DWORD tracer_work_slot = take_work_slot(tracer_work_slot_error);

TracerState tracer;

int Zelvin_debug_objects = 0;
int Zelvin_debug_memory = 0;

TracerState::TracerState() { set_live(true); }

// Runs before the journal and the registry are destroyed; a detour that still gets in
// afterwards (a thread already past its hook) finds the tracer gone and touches neither.
TracerState::~TracerState() {
  if (exiting()) {   // a lock may have died with its holder
    live_ = false;
    return;
  }
  set_live(false);
}

void TracerState::lock_all() {
  for (unsigned i = 0; i < kShards; ++i) registry_.shard(i).owner_lock().lock();
  journal_lock_.lock();
}

void TracerState::unlock_all() {
  journal_lock_.unlock();
  for (unsigned i = 0; i < kShards; ++i) registry_.shard(i).owner_lock().unlock();
}

TracerState::AllShards::AllShards(TracerState& state) : state_(&state) {
  std::uintptr_t word = work_word();
  assert(word < kOneTracerLock && "tracer handles never nest");
  was_inside_ = (word & kInsideTracer) != 0;
  set_work_word((word | kInsideTracer) + kOneTracerLock);
  for (unsigned i = 0; i < kShards; ++i) state.registry_.shard(i).owner_lock().lock();
  registry_ = state.live_ ? &state.registry_ : nullptr;
}

TracerState::AllShards::~AllShards() {
  if (!state_) return;
  for (unsigned i = 0; i < kShards; ++i) state_->registry_.shard(i).owner_lock().unlock();
  std::uintptr_t word = work_word() - kOneTracerLock;
  set_work_word(was_inside_ ? word : word & ~kInsideTracer);
}

void TracerState::set_live(bool live) {
  TracerWork work;
  lock_all();
  __atomic_store_n(&live_, live, __ATOMIC_SEQ_CST);
  journal_.wait_idle();   // appends that read it live have finished
  unlock_all();
}

void TracerState::drain() {
  TracerWork work;
  for (unsigned i = 0; i < kShards; ++i) registry_.shard(i).owner_lock().drain();
  journal_lock_.drain();
  journal_.wait_idle();
}

void TracerState::process_exit() {
  exiting_.store(true);
  for (unsigned i = 0; i < kShards; ++i) {
    if (registry_.shard(i).owner_lock().try_lock()) registry_.shard(i).owner_lock().unlock();
    else new (&registry_.shard(i)) RegistryShard();
  }
  bool whole = journal_lock_.try_lock();
  if (whole) {
    whole = journal_.storage_unlocked();
    journal_lock_.unlock();
  }
  if (!whole) new (&journal_) ObjectJournal();
  live_ = false;
}

bool TracerState::append(const JournalRecord& record) {
  // A detour that gets in after teardown leaves the journal's storage alone (its logs go with
  // the state), as it does the registry, whose handle is then empty: on_alloc journals before it
  // takes one.
  if (!__atomic_load_n(&live_, __ATOMIC_ACQUIRE)) return false;
  // Marked as holding a lock: the plug-in's heap, should the log need a chunk, may reach a detour.
  std::uintptr_t word = work_word();
  set_work_word((word | kInsideTracer) + kOneTracerLock);
  bool stored = journal_.append_shared(record, live_);
  set_work_word(word);
  return stored;
}
