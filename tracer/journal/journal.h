#pragma once
// The object journal's policy: the line limit, popping, clearing and the drop count, over its
// storage (journal_store.h). The text of a line is made only when it is read (journal_format.h,
// journal_walk.h).
//
// The limit + 1 rule: a line added to a journal that already holds more than the limit takes the
// oldest line's place, so a journal settles at limit + 1 lines; lowering the limit drops the
// oldest lines beyond the new limit + 1 at once, so the journal never holds more. A record whose
// storage cannot be had is no line and pops nothing: the one line lost is the one counted as
// dropped.
//
// Appends run on any thread, each to its own thread's log (journal_store.h), and never touch the
// front: the lines held follow from the end alone. The console works on the journal as of a cut
// (sync(), taken when its handle is), the end being the cut's. Since the last change of the
// limit, pop or clear the journal held `count0` lines at end `end0`, and each append since either
// added a line (while it held at most the limit) or replaced the oldest, so at end E it holds
// min(count0 + (E - end0), max(count0, limit + 1)) lines, the newest ones. An append's own thread
// gives back its storage of lines that have max(count0, limit + 1) newer ones of its own as it
// opens a chunk; the console gives back the rest below the front as it changes it; never the
// storage a walk has pinned, which goes as the walk moves past it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracer/journal/journal_record.h"
#include "tracer/journal/journal_store.h"

class ObjectJournal {
 public:
  static constexpr std::size_t kRecordsPerChunk = JournalStore::kRecordsPerChunk;
  static constexpr unsigned kDefaultLimit = 12500;

  ObjectJournal() { store_.set_keep(std::uint64_t(limit_) + 1); }

  // ---- appenders, any thread
  // Adds a record at the back by the limit + 1 rule, while `live` holds. False when not live or
  // when its storage could not be had (the record is then counted as dropped).
  bool append_shared(const JournalRecord& record, const bool& live) { return store_.append(record, live); }

  // ---- the console, under the journal's lock
  // Takes the cut the calls below work on: every line added before it.
  void sync() { end_ = store_.cut(); }
  // Tops up the storage's reserve of chunks for appending threads (journal_store.h).
  void refill_storage() { store_.refill(); }
  // The same during the console's long work between two takes of the journal: never lowers it.
  void top_up_storage() { store_.top_up(); }
  // Adds a record from the console's own thread, as append_shared, and moves the cut past it.
  bool append(const JournalRecord& record);
  void count_drop() { store_.count_drop(); }
  // Releases the storage of lines that fell off the front.
  void maintain();
  // Drops up to `amount` of the oldest lines; returns how many went.
  std::size_t pop_front(std::size_t amount = 1);
  std::size_t clear() { return pop_front(size()); }

  unsigned limit() const { return limit_; }
  // Drops the oldest lines beyond limit + 1, if any.
  void set_limit(unsigned limit);

  // A walk's hold on the lines it has still to hand over (journal_walk.h): pinned at the front,
  // they keep their storage whatever falls off the front meanwhile. The journal's count and
  // visible lines are those without the pin.
  void pin(JournalStore::Pin& pin) { store_.pin(pin, first_sequence()); }
  // Moves the pin on to `sequence` and releases what no pin holds any more.
  void move_pin(JournalStore::Pin& pin, std::uint64_t sequence) {
    store_.move_pin(pin, sequence);
    maintain();
  }
  void unpin(JournalStore::Pin& pin) {
    store_.unpin(pin);
    maintain();
  }
  // Copies the records of [from, to), pinned or on the journal, into `out` in order; returns how
  // many.
  std::size_t copy(std::uint64_t from, std::uint64_t to, JournalRecord* out) { return store_.copy(from, to, out); }

  std::size_t size() const { return static_cast<std::size_t>(end_sequence() - first_sequence()); }
  bool empty() const { return size() == 0; }
  // Every line ever added has a sequence number, counting from 0: the oldest held is
  // first_sequence(), the next to come end_sequence() (as of the cut), which is also the count of
  // lines ever added (records dropped for want of storage took none).
  std::uint64_t first_sequence() const { return first_at(end_sequence()); }
  std::uint64_t end_sequence() const { return end_; }

  // Waits until no append is under way (the tracer's liveness changes: tracer_state.h).
  void wait_idle() { store_.wait_idle(); }
  // At process exit: false if a killed thread left the storage's own lock held.
  bool storage_unlocked() { return store_.unlocked(); }

  std::uint64_t dropped() const { return store_.dropped(); }
  std::size_t memory_bytes() const { return store_.memory_bytes(); }
  const JournalStore& storage() const { return store_; }

  // Lines as text, for tests and tools (may throw std::bad_alloc).
  std::string front();
  std::string back();
  std::vector<std::string> lines();

 private:
  // The front when the end is `end`, by the rule above.
  std::uint64_t first_at(std::uint64_t end) const {
    std::uint64_t added = end - end0_;
    std::uint64_t most = count0_ > limit_ ? count0_ : std::uint64_t(limit_) + 1;
    std::uint64_t held = count0_ + added < most ? count0_ + added : most;
    return end - held;
  }
  // Starts a new reckoning from the journal as it stands at the cut.
  void restart(std::uint64_t count);

  JournalStore store_;
  unsigned limit_ = kDefaultLimit;
  std::uint64_t end_ = 0;      // the cut; these four change under the journal's lock only
  std::uint64_t end0_ = 0;
  std::uint64_t count0_ = 0;
};
