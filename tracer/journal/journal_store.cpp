#include "tracer/journal/journal_store.h"

#include <winternl.h>

#include <cstring>
#include <utility>

#include "tracer/base/heap.h"

namespace {
constexpr std::uint64_t kLowHalf = 0xFFFFFFFFu;
// An epoch's keys use its low half up to here; the append that reaches it starts the next epoch.
constexpr std::uint64_t kLowFull = 0x80000000u;
constexpr unsigned kLogBits = 7;
static_assert(JournalStore::kMaxLogs == 1u << kLogBits, "a key's low bits name its log");
}  // namespace

JournalStore::~JournalStore() {
  // The callbacks of threads still holding a log run (or are dropped) here, while all is valid.
  if (fls_ != FLS_OUT_OF_INDEXES) FlsFree(fls_);
  if (tls_ != TLS_OUT_OF_INDEXES) TlsFree(tls_);
  gone_ = true;
  for (std::uint32_t i = 0; i < log_count_; ++i) {
    for (std::uint32_t c = 0; c < logs_[i]->chunk_count; ++c) tracer_heap_give(logs_[i]->chunk[c]);
    tracer_heap_give(logs_[i]->chunk);
    tracer_heap_give(logs_[i]->spare);
    tracer_heap_give(logs_[i]);
  }
  for (Chunk* c : reserve_) tracer_heap_give(c);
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
  // Its records stay; its spare goes to the reserve or the heap (a thread that takes the log over
  // finds another).
  log->store->lock_.lock();
  log->orphan = true;
  Chunk* spare = log->spare;
  log->spare = nullptr;
  log->store->lock_.unlock();
  if (spare) *reinterpret_cast<Chunk**>(spare) = nullptr;
  log->store->give_back(spare);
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
    // A log whose thread has ended is taken over with its records: this thread's keys come after
    // them (they start from the log's last).
    for (std::uint32_t i = 0; i < log_count_ && !log; ++i)
      if (logs_[i]->orphan) log = logs_[i];
    if (!log && log_count_ < kMaxLogs && (log = static_cast<Log*>(tracer_heap_take(sizeof(Log))))) {
      std::memset(log, 0, sizeof(Log));
      log->id = log_count_;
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

const JournalStore::Pin* JournalStore::pin_of(const Chunk& chunk) const {
  std::uint32_t used = __atomic_load_n(&chunk.used, __ATOMIC_ACQUIRE);
  if (!used) return nullptr;
  std::uint64_t first = chunk.entry[0].key, last = chunk.entry[used - 1].key;
  for (const Pin* p = pins_; p; p = p->next)
    if (last >= p->from_key && first < p->to_key) return p;
  return nullptr;
}

std::uint32_t JournalStore::first_from(const Log& log, std::uint32_t lo, std::uint64_t key) const {
  std::uint32_t hi = log.chunk_count;
  while (lo < hi) {
    std::uint32_t mid = (lo + hi) / 2;
    const Chunk* c = log.chunk[mid];
    if (__atomic_load_n(&c->used, __ATOMIC_ACQUIRE) && c->entry[0].key < key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

template <typename Drop> void JournalStore::unlink_chunks(Log& log, bool tail_too, Drop drop, Chunk*& freed) {
  std::uint32_t kept = 0, i = 0;
  for (; i < log.chunk_count; ++i) {
    Chunk* c = log.chunk[i];
    bool tail = i + 1 == log.chunk_count;
    // In order: once one chunk stays for its lines, all after it do.
    if ((tail && !tail_too) || !drop(*c)) break;
    if (const Pin* p = pin_of(*c)) {
      // The chunks from here that begin before the pin's end are the pin's too: kept at one step
      // (a walk's pin may hold thousands, a slice apart).
      std::uint32_t end = first_from(log, i + 1, p->to_key);
      std::memmove(log.chunk + kept, log.chunk + i, (end - i) * sizeof(Chunk*));
      kept += end - i;
      i = end - 1;
      continue;
    }
    if (tail) {
      log.ended = c->first + c->used;
      __atomic_store_n(&log.tail, kept ? log.chunk[kept - 1] : nullptr, __ATOMIC_RELEASE);
    }
    *reinterpret_cast<Chunk**>(c) = freed;   // its first word links the freed chunks
    freed = c;
    --chunks_;
  }
  if (kept != i) {
    std::memmove(log.chunk + kept, log.chunk + i, (log.chunk_count - i) * sizeof(Chunk*));
    log.chunk_count -= i - kept;
  }
}

void JournalStore::keep_spare(Log& log, Chunk*& freed) {
  if (log.spare || log.orphan || !freed) return;
  log.spare = freed;
  freed = *reinterpret_cast<Chunk**>(freed);
}

void JournalStore::give_back(Chunk* freed) {
  while (freed) {
    Chunk* next = *reinterpret_cast<Chunk**>(freed);
    if (!push_reserve(freed)) tracer_heap_give(freed);
    freed = next;
  }
}

JournalStore::Chunk* JournalStore::pop_reserve() {
  if (!__atomic_load_n(&reserved_, __ATOMIC_RELAXED)) return nullptr;
  for (Chunk*& slot : reserve_) {
    if (!__atomic_load_n(&slot, __ATOMIC_RELAXED)) continue;
    if (Chunk* c = __atomic_exchange_n(&slot, nullptr, __ATOMIC_ACQUIRE)) {
      __atomic_sub_fetch(&reserved_, 1, __ATOMIC_RELAXED);
      return c;
    }
  }
  return nullptr;
}

bool JournalStore::push_reserve(Chunk* chunk) {
  // Counted before it is in, so the count is never below the chunks a pop may find.
  if (__atomic_fetch_add(&reserved_, 1, __ATOMIC_RELAXED) < __atomic_load_n(&want_, __ATOMIC_RELAXED))
    for (Chunk*& slot : reserve_) {
      Chunk* empty = nullptr;
      if (!__atomic_load_n(&slot, __ATOMIC_RELAXED) &&
          __atomic_compare_exchange_n(&slot, &empty, chunk, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
        return true;
    }
  __atomic_sub_fetch(&reserved_, 1, __ATOMIC_RELAXED);
  return false;
}

std::size_t JournalStore::reserve_most() const {
  std::uint64_t keep = __atomic_load_n(&keep_, __ATOMIC_RELAXED);
  std::uint64_t most = keep / kRecordsPerChunk + 2;
  return most < kReserveMost ? static_cast<std::size_t>(most) : kReserveMost;
}

JournalStore::Chunk* JournalStore::recycle() {
  std::uint64_t keep = __atomic_load_n(&keep_, __ATOMIC_SEQ_CST);
  if (keep == kLowHalf || !log_count_) return nullptr;
  // A pin keeps a log's oldest chunks; those past every pin's end are candidates too.
  std::uint64_t pinned_to = 0;
  for (const Pin* p = pins_; p; p = p->next)
    if (p->to_key > pinned_to) pinned_to = p->to_key;
  Log* from = nullptr;
  std::uint32_t at = 0;
  std::uint64_t least = ~std::uint64_t(0);
  for (std::uint32_t i = 0; i < log_count_; ++i) {
    Log& log = *logs_[i];
    std::uint32_t c = log.chunk_count && pin_of(*log.chunk[0]) ? first_from(log, 0, pinned_to) : 0;
    // Never a log's last chunk: its thread may be appending to it.
    if (c + 1 >= log.chunk_count) continue;
    const Chunk& chunk = *log.chunk[c];
    std::uint64_t last = chunk.entry[chunk.used - 1].key;
    if (last < least) least = last, from = &log, at = c;
  }
  if (!from || pin_of(*from->chunk[at])) return nullptr;
  // The lines with larger keys, as stored now (a line still on its way is not counted).
  std::uint64_t newer = 0;
  for (std::uint32_t i = 0; i < log_count_; ++i) {
    const Log& log = *logs_[i];
    const Chunk* tail = log.chunk_count ? log.chunk[log.chunk_count - 1] : nullptr;
    std::uint64_t count = tail ? tail->first + __atomic_load_n(&tail->used, __ATOMIC_ACQUIRE) : log.ended;
    newer += count - count_below(log, least + 1);
  }
  if (newer < keep) return nullptr;
  Chunk* c = from->chunk[at];
  std::memmove(from->chunk + at, from->chunk + at + 1, (from->chunk_count - at - 1) * sizeof(Chunk*));
  --from->chunk_count;
  --chunks_;
  return c;
}

void JournalStore::grow_table(Log& log) {
  lock_.lock();
  std::uint32_t room = log.chunk_room ? 2 * log.chunk_room : 16;
  bool due = log.chunk_count >= log.chunk_room / 2;
  lock_.unlock();
  if (!due) return;
  auto** grown = static_cast<Chunk**>(tracer_heap_take(room * sizeof(Chunk*)));
  if (!grown) return;
  lock_.lock();
  // The log's thread may have grown it meanwhile (when it found it full).
  if (log.chunk_room < room) {
    if (log.chunk_count) std::memcpy(grown, log.chunk, log.chunk_count * sizeof(Chunk*));
    std::swap(grown, log.chunk);
    log.chunk_room = room;
  }
  lock_.unlock();
  tracer_heap_give(grown);
}

void JournalStore::refill() {
  // Four times the demand since the last cut, and at least half the last size: the next cut may
  // come later than this one did.
  std::uint32_t taken = __atomic_load_n(&taken_, __ATOMIC_RELAXED);
  std::uint64_t demand = 4 * std::uint64_t(taken - taken_seen_);
  taken_seen_ = taken;
  std::size_t most = reserve_most();
  std::size_t want = demand > want_ / 2 ? static_cast<std::size_t>(demand < most ? demand : most) : want_ / 2;
  if (want > most) want = most;
  fill_reserve(want);
}

void JournalStore::top_up() {
  // The demand is counted from the last refill() on, and stays counted for the next: a long
  // command's appends size the reserve after it as well.
  std::uint64_t demand = 4 * std::uint64_t(__atomic_load_n(&taken_, __ATOMIC_RELAXED) - taken_seen_);
  std::size_t most = reserve_most();
  std::size_t want = demand < most ? static_cast<std::size_t>(demand) : most;
  if (want < want_) want = want_ < most ? want_ : most;
  fill_reserve(want);
}

void JournalStore::fill_reserve(std::size_t want) {
  __atomic_store_n(&want_, static_cast<std::uint32_t>(want), __ATOMIC_RELAXED);
  while (reserved() < want) {
    auto* c = static_cast<Chunk*>(tracer_heap_take(sizeof(Chunk)));
    if (!c) break;
    // Its pages touched here: a first touch is a page fault, which an appender should not meet
    // (it may wait there while the console maps or unmaps memory).
    for (std::size_t at = 0; at < sizeof(Chunk); at += 4096) reinterpret_cast<volatile char*>(c)[at] = 0;
    if (!push_reserve(c)) {
      tracer_heap_give(c);
      break;
    }
  }
  while (reserved() > want) {
    Chunk* c = pop_reserve();
    if (!c) break;
    tracer_heap_give(c);
  }
  std::uint32_t logs = __atomic_load_n(&log_count_, __ATOMIC_ACQUIRE);
  for (std::uint32_t i = 0; i < logs; ++i) grow_table(*logs_[i]);
}

JournalStore::Chunk* JournalStore::open_chunk(Log& log) {
  lock_.lock();
  Chunk* made = log.spare;
  log.spare = nullptr;
  if (!made) made = recycle();
  // A chunk had under the lock is linked in the same hold: one hold an opening, as a rule.
  if (!made) {
    lock_.unlock();
    if ((made = pop_reserve()) || (made = static_cast<Chunk*>(tracer_heap_take(sizeof(Chunk)))))
      __atomic_add_fetch(&taken_, 1, __ATOMIC_RELAXED);
    if (!made) return nullptr;
    lock_.lock();
  }
  made->used = 0;
  Chunk* freed = nullptr;
  if (log.chunk_count == log.chunk_room) {
    std::uint32_t room = log.chunk_room ? 2 * log.chunk_room : 16;
    auto** grown = static_cast<Chunk**>(tracer_heap_take(room * sizeof(Chunk*)));
    if (grown) {
      if (log.chunk_count) std::memcpy(grown, log.chunk, log.chunk_count * sizeof(Chunk*));
      tracer_heap_give(log.chunk);
      log.chunk = grown;
      log.chunk_room = room;
    }
  }
  if (log.chunk_count == log.chunk_room) {
    *reinterpret_cast<Chunk**>(made) = nullptr;
    freed = made;
    made = nullptr;
  } else {
    Chunk* full = log.tail;
    made->first = full ? full->first + full->used : log.ended;
    log.chunk[log.chunk_count++] = made;
    __atomic_store_n(&log.tail, made, __ATOMIC_RELEASE);
    ++chunks_;
    // This thread's chunks whose every line has `keep` newer lines of this thread's have fallen
    // off the front.
    std::uint64_t keep = __atomic_load_n(&keep_, __ATOMIC_SEQ_CST);
    if (made->first > keep) {
      std::uint64_t below = made->first - keep;
      unlink_chunks(log, false, [below](const Chunk& c) { return c.first + c.used <= below; }, freed);
      keep_spare(log, freed);
    }
  }
  lock_.unlock();
  give_back(freed);
  return made;
}

std::uint64_t JournalStore::next_key(Log& log, Region& region, std::uint32_t epoch) {
  std::uint64_t seen = __atomic_load_n(&region.key, __ATOMIC_ACQUIRE);
  std::uint64_t k = std::uint64_t(epoch) << 32;
  if (log.key > k) k = log.key;
  if (seen > k) k = seen;
  if ((k & kLowHalf) >= kLowFull) {   // the next epoch, should the console not have begun it
    std::uint32_t expected = epoch;
    __atomic_compare_exchange_n(&epoch_, &expected, epoch + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    k = std::uint64_t(epoch + 1) << 32;
  }
  std::uint64_t key = (((k >> kLogBits) + 1) << kLogBits) | log.id;
  // The region's word only ever grows: a larger key another thread left there is never undone.
  // The exchange is also this append's one fence (see append()).
  while (!__atomic_compare_exchange_n(&region.key, &seen, seen < key ? key : seen, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST)) {
  }
  return key;
}

bool JournalStore::append(const JournalRecord& record, const bool& live) {
  Log* log = own_log();
  if (!log && !(log = attach())) {
    if (__atomic_load_n(&live, __ATOMIC_SEQ_CST)) count_drop();
    return false;
  }
  // Marked under way, then the key's locked exchange, then `live` and the epoch read again:
  // wait_idle() and cut(), which change those and then read the mark, either see the mark or are
  // seen by the reads after the exchange. Before it the append touches only its own log (and the
  // store's lock for a chunk), which live but cleared, as in the plug-in, outlives it.
  __atomic_store_n(&log->busy, 1, __ATOMIC_RELAXED);
  bool stored = false;
  if (__atomic_load_n(&live, __ATOMIC_RELAXED)) {
    Chunk* chunk = log->tail;
    if (!chunk || chunk->used == kRecordsPerChunk) chunk = open_chunk(*log);
    if (!chunk) {
      count_drop();
    } else {
      // 1 MiB regions, spread over the words by a multiplicative hash: regions of different
      // threads' heaps seldom share a word, whatever their spacing. (With 64 KiB regions eight
      // threads' few megabytes each covered nearly every word, so appends of different threads
      // kept taking each other's lines.)
      Region& region = regions_[((record.address >> kRegionBits) * 0x9E3779B1u) >> 24];
      std::uint32_t epoch = __atomic_load_n(&epoch_, __ATOMIC_RELAXED);
      std::uint64_t key = next_key(*log, region, epoch);
      std::uint32_t now = __atomic_load_n(&epoch_, __ATOMIC_SEQ_CST);
      if (now != epoch) key = next_key(*log, region, epoch = now);   // a cut came meanwhile
      __atomic_store_n(&log->epoch, epoch, __ATOMIC_RELEASE);
      if (__atomic_load_n(&live, __ATOMIC_SEQ_CST)) {
        log->key = key;
        Entry& e = chunk->entry[chunk->used];
        e.key = key;
        e.record = record;
        __atomic_store_n(&chunk->used, chunk->used + 1, __ATOMIC_RELEASE);
        stored = true;
      }
    }
  }
  __atomic_store_n(&log->busy, 0, __ATOMIC_RELEASE);
  return stored;
}

std::uint64_t JournalStore::count_below(const Log& log, std::uint64_t key) const {
  std::uint32_t lo = 0, hi = log.chunk_count;   // the first chunk whose last key is at or past `key`
  if (!hi) return log.ended;
  while (lo < hi) {
    std::uint32_t mid = (lo + hi) / 2;
    const Chunk* c = log.chunk[mid];
    std::uint32_t used = __atomic_load_n(&c->used, __ATOMIC_ACQUIRE);
    if (used && c->entry[used - 1].key < key) lo = mid + 1;
    else hi = mid;
  }
  if (lo == log.chunk_count) {
    const Chunk* tail = log.chunk[lo - 1];
    return tail->first + __atomic_load_n(&tail->used, __ATOMIC_ACQUIRE);
  }
  const Chunk* c = log.chunk[lo];
  std::uint32_t a = 0, b = __atomic_load_n(&c->used, __ATOMIC_ACQUIRE);
  while (a < b) {
    std::uint32_t mid = (a + b) / 2;
    if (c->entry[mid].key < key) a = mid + 1;
    else b = mid;
  }
  return c->first + a;
}

std::uint64_t JournalStore::count_below(std::uint64_t key) const {
  std::uint64_t n = 0;
  for (std::uint32_t i = 0; i < log_count_; ++i) n += count_below(*logs_[i], key);
  return n;
}

std::uint32_t JournalStore::chunk_holding(const Log& log, std::uint64_t at) const {
  // The chunks follow each other without gaps: the last whose first is at or below `at`.
  std::uint32_t lo = 0, hi = log.chunk_count;
  while (lo < hi) {
    std::uint32_t mid = (lo + hi) / 2;
    if (log.chunk[mid]->first <= at) lo = mid + 1;
    else hi = mid;
  }
  if (!lo) return log.chunk_count;
  const Chunk* c = log.chunk[lo - 1];
  return at < c->first + __atomic_load_n(&c->used, __ATOMIC_ACQUIRE) ? lo - 1 : log.chunk_count;
}

// The logs' lines in key order from a key on: a cursor per log at its first record from the key,
// the next line the least key any cursor holds below the cut. Under lock_.
class JournalStore::Merge {
 public:
  Merge(const JournalStore& store, std::uint64_t key) : cut_key_(store.cut_key_) {
    for (std::uint32_t i = 0; i < store.log_count_; ++i) {
      const Log& log = *store.logs_[i];
      std::uint64_t at = store.count_below(log, key);
      std::uint32_t c = store.chunk_holding(log, at);
      if (c != log.chunk_count) cursors_[open_++] = {&log, c, static_cast<std::uint32_t>(at - log.chunk[c]->first)};
    }
  }
  // The next line, moved past; null when none is left. Inlined: a walk copies every line through
  // it (out of line it cost a walk of 12,501 lines 7%).
  [[gnu::always_inline]] const Entry* next() {
    Cursor* next = nullptr;
    std::uint64_t least = cut_key_;
    for (std::uint32_t i = 0; i < open_; ++i) {
      Cursor& k = cursors_[i];
      if (k.chunk == k.log->chunk_count) continue;
      std::uint64_t at = k.log->chunk[k.chunk]->entry[k.index].key;
      if (at < least) {
        least = at;
        next = &k;
      }
    }
    if (!next) return nullptr;
    const Chunk* c = next->log->chunk[next->chunk];
    const Entry* entry = &c->entry[next->index];
    std::uint32_t used = __atomic_load_n(&c->used, __ATOMIC_ACQUIRE);
    if (++next->index == used) {
      // On to the log's next chunk, if this one is full and it has one with lines in it.
      std::uint32_t after = next->chunk + 1;
      bool more = used == kRecordsPerChunk && after < next->log->chunk_count &&
                  __atomic_load_n(&next->log->chunk[after]->used, __ATOMIC_ACQUIRE);
      next->chunk = more ? after : next->log->chunk_count;
      next->index = 0;
    }
    return entry;
  }

 private:
  struct Cursor {
    const Log* log;
    std::uint32_t chunk, index;
  };
  std::uint64_t cut_key_;
  Cursor cursors_[kMaxLogs];
  std::uint32_t open_ = 0;
};

bool JournalStore::key_after(std::uint64_t from, std::uint64_t from_key, std::uint64_t sequence, std::uint64_t& key) const {
  // Moved on `sequence - from` lines from `from_key`, the line then reached is the one sought, if
  // the lines between were all stored.
  Merge merge(*this, from_key);
  for (std::uint64_t s = from;; ++s) {
    const Entry* line = merge.next();
    if (!line) return false;
    if (s == sequence) {
      // A line released on the way (or before `from_key`) would leave the count short.
      if (count_below(line->key) != sequence) return false;
      key = line->key;
      return true;
    }
  }
}

std::uint64_t JournalStore::key_of(std::uint64_t sequence, bool let_go) {
  if (sequence == cached_sequence_ && cached_key_) return cached_key_;
  if (sequence == found_sequence_ && found_key_) return found_key_;
  if (sequence >= cut_end_) return cut_key_;
  // The search below costs some forty counts over every log, under the lock that appenders take
  // for a chunk; a sequence a little past one known (the journal's front as it moves on, a walk's
  // next slice) is reached by moving on from it instead.
  constexpr std::uint64_t kStepsMost = 2048;
  std::uint64_t from = 0, from_key = 0;
  if (cached_key_ && cached_sequence_ <= sequence) from = cached_sequence_, from_key = cached_key_;
  if (found_key_ && found_sequence_ <= sequence && found_sequence_ >= from) from = found_sequence_, from_key = found_key_;
  std::uint64_t key;
  if (from_key && sequence - from <= kStepsMost && key_after(from, from_key, sequence, key)) {
    found_sequence_ = sequence;
    found_key_ = key;
    return key;
  }
  // The largest key with at most `sequence` lines below it: the key of the line at `sequence`
  // (one known below it is a start). Every count is of keys below the cut, all stored: lines
  // released meanwhile are all behind the front and still counted below any key the search takes
  // as its answer, so the lock may be let go between two counts, and an appender that needs a
  // chunk waits for one count at most.
  std::uint64_t lo = from_key, hi = cut_key_;
  while (lo < hi) {
    std::uint64_t mid = lo + (hi - lo + 1) / 2;
    if (count_below(mid) <= sequence) lo = mid;
    else hi = mid - 1;
    if (let_go) {
      lock_.unlock();
      lock_.lock();
    }
  }
  found_sequence_ = sequence;
  found_key_ = lo;
  return lo;
}

std::uint64_t JournalStore::cut() {
  std::uint32_t epoch = __atomic_add_fetch(&epoch_, 1, __ATOMIC_SEQ_CST);
  std::uint32_t logs = __atomic_load_n(&log_count_, __ATOMIC_ACQUIRE);
  for (std::uint32_t i = 0; i < logs; ++i) {
    const Log* log = __atomic_load_n(&logs_[i], __ATOMIC_ACQUIRE);
    // An append that read an older epoch stores its record within a few instructions (it took
    // its storage first); one that read this epoch or a later one is no concern.
    SpinBudget spin;
    while (__atomic_load_n(&log->busy, __ATOMIC_SEQ_CST) &&
           static_cast<std::int32_t>(__atomic_load_n(&log->epoch, __ATOMIC_ACQUIRE) - epoch) < 0)
      if (!spin.more()) SwitchToThread();
  }
  lock_.lock();
  cut_key_ = std::uint64_t(epoch) << 32;
  cut_end_ = count_below(cut_key_);
  std::uint64_t end = cut_end_;
  lock_.unlock();
  return end;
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
  __atomic_store_n(&keep_, lines < kLowHalf ? static_cast<std::uint32_t>(lines) : 0xFFFFFFFFu, __ATOMIC_SEQ_CST);
}

std::size_t JournalStore::copy(std::uint64_t from, std::uint64_t to, JournalRecord* out) {
  if (from >= to) return 0;
  lock_.lock();
  Merge merge(*this, key_of(from));
  std::size_t count = 0;
  std::uint64_t last = 0;
  while (count < to - from) {
    const Entry* line = merge.next();
    if (!line) break;
    out[count++] = line->record;
    last = line->key;
  }
  if (count) {
    cached_sequence_ = from + count;
    cached_key_ = last + 1;
  }
  lock_.unlock();
  return count;
}

void JournalStore::release_below(std::uint64_t sequence) {
  Log* own = own_log();
  Chunk* freed = nullptr;
  lock_.lock();
  std::uint64_t key = key_of(sequence);
  for (std::uint32_t i = 0; i < log_count_; ++i) {
    // A live thread's last chunk is its own to change (its next append goes there); this
    // thread's and an ended thread's go too once wholly behind the front.
    Log& log = *logs_[i];
    unlink_chunks(log, &log == own || log.orphan,
                  [key](const Chunk& c) { return !c.used || c.entry[c.used - 1].key < key; }, freed);
    keep_spare(log, freed);
  }
  lock_.unlock();
  give_back(freed);
}

void JournalStore::pin(Pin& pin, std::uint64_t sequence) {
  lock_.lock();
  pin.from_key = key_of(sequence, false);   // held whole: nothing may go before the pin is in
  pin.to_key = cut_key_;
  pin.next = pins_;
  pins_ = &pin;
  lock_.unlock();
}

void JournalStore::move_pin(Pin& pin, std::uint64_t sequence) {
  lock_.lock();
  pin.from_key = key_of(sequence);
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
  std::size_t bytes = (chunks_ + reserved()) * sizeof(Chunk) + log_count_ * sizeof(Log);
  for (std::uint32_t i = 0; i < log_count_; ++i)
    bytes += logs_[i]->chunk_room * sizeof(Chunk*) + (logs_[i]->spare ? sizeof(Chunk) : 0);
  lock_.unlock();
  return bytes;
}
