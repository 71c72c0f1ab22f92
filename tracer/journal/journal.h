#pragma once
// The object journal's policy: the line limit, popping, clearing and the drop count, over its
// storage (journal_ring.h). The text of a line is made only when it is read (journal_format.h,
// journal_walk.h).
//
// The limit + 1 rule: a line added to a journal that already holds more than the limit takes the
// oldest line's place, so a journal settles at limit + 1 lines; lowering the limit drops the
// oldest lines beyond the new limit + 1 at once, so the journal never holds more. A record whose
// storage cannot be had gives its sequence back and pops nothing: the one line lost is the one
// counted as dropped (should another append have taken the next sequence meanwhile, the failed
// one stays a hole, counted among the lines held but read as none).
//
// Appends run concurrently (inside the journal's gate held shared) and never touch the front:
// the lines held follow from the end alone. Since the last change of the limit, pop or clear
// (each made with the gate closed) the journal held `count0` lines at end `end0`, and each
// append since either added a line (while it held at most the limit) or replaced the oldest, so
// at end E it holds min(count0 + (E - end0), max(count0, limit + 1)) lines, the newest ones.
// The storage below the front is released with the gate closed: by the console's pops, and by
// the append that opens a chunk once a whole chunk has fallen off the front (maintain()); never
// the storage a walk has pinned (journal_ring.h), which goes as the walk moves past it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracer/journal/journal_record.h"
#include "tracer/journal/journal_ring.h"

class ObjectJournal {
 public:
  static constexpr std::size_t kRecordsPerChunk = JournalRing::kRecordsPerChunk;
  static constexpr unsigned kDefaultLimit = 12500;

  // ---- appenders (the gate shared; with it closed as well, for one thread alone)
  // Adds a record at the back by the limit + 1 rule. False when its storage could not be had:
  // the record is counted as dropped. `maintain` is set when the caller should call maintain()
  // with the gate closed.
  bool append(const JournalRecord& record, bool& maintain);
  bool append(const JournalRecord& record) {
    bool maintain = false;
    bool stored = append(record, maintain);
    if (maintain) this->maintain();
    return stored;
  }
  void count_drop() { __atomic_add_fetch(&dropped_, 1, __ATOMIC_RELAXED); }

  // ---- with the gate closed
  // Releases the storage of lines that fell off the front, and folds the ticket.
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
  void pin(JournalRing::Pin& pin) { ring_.pin(pin, first_sequence(), end_sequence()); }
  // Moves the pin on to `sequence` and releases what no pin holds any more.
  void move_pin(JournalRing::Pin& pin, std::uint64_t sequence) {
    pin.sequence = sequence;
    maintain();
  }
  void unpin(JournalRing::Pin& pin) {
    ring_.unpin(pin);
    maintain();
  }
  // The record at a pinned sequence below the end, on the journal still or not; null for a hole.
  const JournalRecord* pinned(std::uint64_t sequence) const { return ring_.at(sequence); }

  std::size_t size() const { return static_cast<std::size_t>(end_sequence() - first_sequence()); }
  bool empty() const { return size() == 0; }
  // Every line ever added has a sequence number, counting from 0: the oldest held is
  // first_sequence(), the next to come end_sequence(), which is also the count of lines ever
  // added (records dropped for want of storage took none).
  std::uint64_t first_sequence() const { return first_at(end_sequence()); }
  std::uint64_t end_sequence() const { return ring_.end_sequence(); }
  // The record at a sequence held; null only for a hole (see JournalRing::append).
  const JournalRecord* find(std::uint64_t sequence) const { return ring_.at(sequence); }

  std::uint64_t dropped() const { return __atomic_load_n(&dropped_, __ATOMIC_RELAXED); }
  std::size_t memory_bytes() const { return ring_.memory_bytes(); }
  const JournalRing& storage() const { return ring_; }

  // Lines as text, for tests and tools (may throw std::bad_alloc).
  std::string front() const;
  std::string back() const;
  std::vector<std::string> lines() const;

 private:
  // The front when the end is `end`, by the rule above.
  std::uint64_t first_at(std::uint64_t end) const {
    std::uint64_t added = end - end0_;
    std::uint64_t most = count0_ > limit_ ? count0_ : std::uint64_t(limit_) + 1;
    std::uint64_t held = count0_ + added < most ? count0_ + added : most;
    return end - held;
  }
  // Starts a new reckoning from the journal as it stands (the gate closed).
  void restart(std::uint64_t count);

  JournalRing ring_;
  unsigned limit_ = kDefaultLimit;
  std::uint64_t end0_ = 0;     // these three change with the gate closed only
  std::uint64_t count0_ = 0;
  std::uint64_t dropped_ = 0;
};
