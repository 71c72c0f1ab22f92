#include "tracer/journal/journal_store.h"

#include <winternl.h>

#include "tracer/base/heap.h"

namespace {
// The reference a ticket is widened against moves on at every ticket divisible by this.
constexpr std::uint32_t kReferenceEvery = 1u << 28;
}  // namespace

JournalStore::~JournalStore() {
  // The callbacks of threads still holding a log run (or are dropped) here, while all is valid.
  if (fls_ != FLS_OUT_OF_INDEXES) FlsFree(fls_);
  if (tls_ != TLS_OUT_OF_INDEXES) TlsFree(tls_);
  gone_ = true;
  for (std::uint32_t i = 0; i < log_count_; ++i) {
    for (Chunk* c = logs_[i]->head; c;) {
      Chunk* next = c->next;
      tracer_heap_give(c);
      c = next;
    }
    tracer_heap_give(logs_[i]);
  }
  tracer_heap_give(spare_);
}

JournalStore::Log* JournalStore::own_log() const {
  DWORD slot = __atomic_load_n(&tls_, __ATOMIC_ACQUIRE);
  if (slot < TLS_MINIMUM_AVAILABLE) return static_cast<Log*>(reinterpret_cast<TEB*>(NtCurrentTeb())->TlsSlots[slot]);
  if (slot == TLS_OUT_OF_INDEXES) return nullptr;
  return static_cast<Log*>(TlsGetValue(slot));
}

void NTAPI JournalStore::thread_ended(void* data) {
  Log* log = static_cast<Log*>(data);
  if (!log || log->store->gone_) return;
  log->store->lock_.lock();
  log->orphan = true;
  log->store->lock_.unlock();
}

JournalStore::Log* JournalStore::attach() {
  lock_.lock();
  if (tls_ == TLS_OUT_OF_INDEXES) {
    DWORD slot = TlsAlloc();
    fls_ = FlsAlloc(&thread_ended);
    if (slot != TLS_OUT_OF_INDEXES && fls_ == FLS_OUT_OF_INDEXES) {
      TlsFree(slot);
      slot = TLS_OUT_OF_INDEXES;
    }
    __atomic_store_n(&tls_, slot, __ATOMIC_RELEASE);
  }
  Log* log = nullptr;
  if (tls_ != TLS_OUT_OF_INDEXES) {
    // A log whose thread has ended is taken over with its records: they come before this
    // thread's, whose sequences are all later.
    for (std::uint32_t i = 0; i < log_count_ && !log; ++i)
      if (logs_[i]->orphan) log = logs_[i];
    if (!log && log_count_ < kMaxLogs && (log = static_cast<Log*>(tracer_heap_take(sizeof(Log))))) {
      *log = Log{};
      log->store = this;
      __atomic_store_n(&logs_[log_count_], log, __ATOMIC_RELEASE);
      __atomic_store_n(&log_count_, log_count_ + 1, __ATOMIC_RELEASE);
    }
    if (log) {
      log->orphan = false;
      TlsSetValue(tls_, log);
      FlsSetValue(fls_, log);
    }
  }
  lock_.unlock();
  return log;
}

std::uint64_t JournalStore::widen(std::uint32_t ticket) const {
  for (;;) {
    std::uint32_t version = __atomic_load_n(&ref_version_, __ATOMIC_ACQUIRE);
    std::uint32_t base_ticket = __atomic_load_n(&ref_ticket_, __ATOMIC_RELAXED);
    std::uint64_t base = ref_sequence_;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (!(version & 1) && __atomic_load_n(&ref_version_, __ATOMIC_RELAXED) == version)
      return base + static_cast<std::int32_t>(ticket - base_ticket);
    __builtin_ia32_pause();
  }
}

void JournalStore::move_reference(std::uint32_t ticket, std::uint64_t sequence) {
  lock_.lock();
  if (static_cast<std::int32_t>(ticket - ref_ticket_) > 0) {
    __atomic_store_n(&ref_version_, ref_version_ + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    ref_ticket_ = ticket;
    ref_sequence_ = sequence;
    __atomic_store_n(&ref_version_, ref_version_ + 1, __ATOMIC_RELEASE);
  }
  lock_.unlock();
}

bool JournalStore::pinned(const Chunk& chunk) const {
  if (!chunk.used) return false;
  std::uint64_t first = chunk.entry[0].sequence, last = chunk.entry[chunk.used - 1].sequence;
  for (const Pin* p = pins_; p; p = p->next)
    if (last >= p->sequence && first < p->end) return true;
  return false;
}

void JournalStore::unlink_chunks(Log& log, std::uint64_t below, bool tail_too, Chunk*& freed) {
  Chunk* before = nullptr;   // the chunk kept last
  for (Chunk* c = log.head; c;) {
    Chunk* next = c->next;
    bool tail = c == log.tail;
    if (tail && !tail_too) break;
    std::uint32_t used = __atomic_load_n(&c->used, __ATOMIC_ACQUIRE);
    // Records are in sequence order: once one chunk holds a line at or past `below`, all after do.
    if (used && c->entry[used - 1].sequence >= below) break;
    if (pinned(*c)) {
      before = c;
    } else {
      (before ? before->next : log.head) = next;
      if (tail) __atomic_store_n(&log.tail, before, __ATOMIC_RELEASE);
      c->next = freed;
      freed = c;
      --chunks_;
    }
    if (tail) break;
    c = next;
  }
}

void JournalStore::give_back(Chunk* freed) {
  while (freed) {
    Chunk* next = freed->next;
    lock_.lock();
    bool spare = !spare_;
    if (spare) spare_ = freed;
    lock_.unlock();
    if (!spare) tracer_heap_give(freed);
    freed = next;
  }
}

JournalStore::Chunk* JournalStore::open_chunk(Log& log) {
  lock_.lock();
  Chunk* made = spare_;
  spare_ = nullptr;
  lock_.unlock();
  if (!made) made = static_cast<Chunk*>(tracer_heap_take(sizeof(Chunk)));
  if (!made) return nullptr;
  made->next = nullptr;
  made->used = 0;
  lock_.lock();
  if (log.tail) log.tail->next = made;
  else log.head = made;
  Chunk* full = log.tail;
  __atomic_store_n(&log.tail, made, __ATOMIC_RELEASE);
  ++chunks_;
  // This thread's chunks whose every line has `keep` newer ones have fallen off the front.
  Chunk* freed = nullptr;
  std::uint64_t keep = __atomic_load_n(&keep_, __ATOMIC_SEQ_CST);
  if (full && full->used) {
    std::uint64_t newest = full->entry[full->used - 1].sequence + 1;
    if (newest > keep) unlink_chunks(log, newest - keep, false, freed);
  }
  lock_.unlock();
  give_back(freed);
  return made;
}

bool JournalStore::append(const JournalRecord& record, const bool& live, std::uint64_t* sequence) {
  Log* log = own_log();
  if (!log && !(log = attach())) {
    if (__atomic_load_n(&live, __ATOMIC_SEQ_CST)) count_drop();
    return false;
  }
  // Marked under way before `live` is read: wait_idle() either sees the mark or is seen.
  __atomic_exchange_n(&log->busy, 1, __ATOMIC_SEQ_CST);
  bool stored = false;
  if (__atomic_load_n(&live, __ATOMIC_SEQ_CST)) {
    Chunk* chunk = log->tail;
    if (!chunk || chunk->used == kRecordsPerChunk) chunk = open_chunk(*log);
    if (!chunk) {
      count_drop();
    } else {
      std::uint32_t ticket = __atomic_fetch_add(&ticket_, 1, __ATOMIC_SEQ_CST);
      __atomic_store_n(&log->pending, ticket, __ATOMIC_RELAXED);
      std::uint64_t s = widen(ticket);
      Entry& e = chunk->entry[chunk->used];
      e.sequence = s;
      e.record = record;
      __atomic_store_n(&chunk->used, chunk->used + 1, __ATOMIC_RELEASE);
      if (sequence) *sequence = s;
      stored = true;
      if (ticket % kReferenceEvery == 0) move_reference(ticket, s);
    }
  }
  __atomic_store_n(&log->busy, 0, __ATOMIC_RELEASE);
  return stored;
}

std::uint64_t JournalStore::cut() {
  std::uint32_t ticket = __atomic_load_n(&ticket_, __ATOMIC_SEQ_CST);
  std::uint32_t logs = __atomic_load_n(&log_count_, __ATOMIC_ACQUIRE);
  for (std::uint32_t i = 0; i < logs; ++i) {
    const Log* log = __atomic_load_n(&logs_[i], __ATOMIC_ACQUIRE);
    // An append under way whose ticket is below the cut stores its record within a few
    // instructions (it took its storage before its ticket); one whose ticket is not yet known,
    // or at or past the cut, is no concern once its ticket shows.
    SpinBudget spin;
    while (__atomic_load_n(&log->busy, __ATOMIC_ACQUIRE) &&
           static_cast<std::int32_t>(__atomic_load_n(&log->pending, __ATOMIC_ACQUIRE) - ticket) < 0)
      if (!spin.more()) SwitchToThread();
  }
  return widen(ticket);
}

void JournalStore::wait_idle() {
  std::uint32_t logs = __atomic_load_n(&log_count_, __ATOMIC_ACQUIRE);
  for (std::uint32_t i = 0; i < logs; ++i) {
    SpinBudget spin;
    while (__atomic_load_n(&logs_[i]->busy, __ATOMIC_SEQ_CST))
      if (!spin.more()) SwitchToThread();
  }
}

void JournalStore::set_keep(std::uint64_t lines) {
  __atomic_store_n(&keep_, lines < 0xFFFFFFFFu ? static_cast<std::uint32_t>(lines) : 0xFFFFFFFFu, __ATOMIC_SEQ_CST);
}

std::size_t JournalStore::copy(std::uint64_t from, std::uint64_t to, JournalRecord* out) {
  if (from >= to) return 0;
  lock_.lock();
  // Each log's records are in sequence order and every sequence is in one log: a cursor per log
  // at its first record from `from` on, and the next record is the one some cursor holds.
  struct Cursor {
    const Chunk* chunk;
    std::uint32_t index;
  } cursors[kMaxLogs];
  std::uint32_t logs = log_count_, open = 0;
  for (std::uint32_t i = 0; i < logs; ++i) {
    const Chunk* c = logs_[i]->head;
    auto used = [](const Chunk* k) { return __atomic_load_n(&k->used, __ATOMIC_ACQUIRE); };
    while (c && (!used(c) || c->entry[used(c) - 1].sequence < from)) c = c == logs_[i]->tail ? nullptr : c->next;
    if (!c) continue;
    std::uint32_t lo = 0, hi = used(c);
    while (lo < hi) {
      std::uint32_t mid = (lo + hi) / 2;
      if (c->entry[mid].sequence < from) lo = mid + 1;
      else hi = mid;
    }
    cursors[open++] = {c, lo};
  }
  std::size_t count = 0;
  for (std::uint64_t s = from; s < to;) {
    std::uint64_t least = to;
    Cursor* next = nullptr;
    for (std::uint32_t i = 0; i < open; ++i) {
      Cursor& k = cursors[i];
      if (!k.chunk) continue;
      std::uint64_t at = k.chunk->entry[k.index].sequence;
      if (at < least) {
        least = at;
        next = &k;
      }
    }
    if (!next || least >= to) break;
    out[count++] = next->chunk->entry[next->index].record;
    s = least + 1;
    const Chunk* c = next->chunk;
    std::uint32_t used = __atomic_load_n(&c->used, __ATOMIC_ACQUIRE);
    if (++next->index == used) {
      // Past a chunk's last record: on to the next chunk if this one is full and not the last.
      const Chunk* after = used == kRecordsPerChunk ? c->next : nullptr;
      next->chunk = after && __atomic_load_n(&after->used, __ATOMIC_ACQUIRE) ? after : nullptr;
      next->index = 0;
    }
  }
  lock_.unlock();
  return count;
}

void JournalStore::release_below(std::uint64_t sequence) {
  Log* own = own_log();
  Chunk* freed = nullptr;
  lock_.lock();
  for (std::uint32_t i = 0; i < log_count_; ++i) {
    // A live thread's last chunk is its own to change (its next append goes there); this
    // thread's and an ended thread's go too once wholly behind the front.
    Log& log = *logs_[i];
    unlink_chunks(log, sequence, &log == own || log.orphan, freed);
  }
  lock_.unlock();
  give_back(freed);
}

void JournalStore::pin(Pin& pin, std::uint64_t from, std::uint64_t to) {
  lock_.lock();
  pin.sequence = from;
  pin.end = to;
  pin.next = pins_;
  pins_ = &pin;
  lock_.unlock();
}

void JournalStore::move_pin(Pin& pin, std::uint64_t sequence) {
  lock_.lock();
  pin.sequence = sequence;
  lock_.unlock();
}

void JournalStore::unpin(Pin& pin) {
  lock_.lock();
  for (Pin** p = &pins_; *p; p = &(*p)->next)
    if (*p == &pin) {
      *p = pin.next;
      break;
    }
  lock_.unlock();
}

bool JournalStore::next_append_needs_chunk() const {
  const Log* log = own_log();
  return !log || !log->tail || log->tail->used == kRecordsPerChunk;
}

std::size_t JournalStore::memory_bytes() const {
  lock_.lock();
  std::size_t bytes = (chunks_ + (spare_ ? 1 : 0)) * sizeof(Chunk) + log_count_ * sizeof(Log);
  lock_.unlock();
  return bytes;
}
