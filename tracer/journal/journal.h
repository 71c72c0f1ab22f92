#pragma once
// The object journal's policy: the line limit, popping, clearing and the drop count, over its
// storage (journal_ring.h). The text of a line is made only when it is read (journal_format.h,
// journal_walk.h).
//
// The limit + 1 rule: a line added to a journal that already holds more than the limit takes the
// oldest line's place, so a journal settles at limit + 1 lines and a lowered limit keeps the
// count where it was (only popping or clearing lowers it). The new record is stored before the
// oldest goes: when its storage cannot be had, nothing is popped, and the one line lost is the
// one counted as dropped.
//
// Not thread-safe: the tracer's state (tracer/state/tracer_state.h) hands it out under its lock.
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

  // Adds a record at the back by the limit + 1 rule (a Text record's text becomes the journal's).
  // False when its storage could not be had: the record is counted as dropped and its text
  // released.
  bool append(const JournalRecord& record);
  // The same for a line of text (without its line end); false, counted, when no heap room.
  bool append_text(const char* text, std::size_t length);
  void count_drop() { ++dropped_; }

  // Drops up to `amount` of the oldest lines; returns how many went.
  std::size_t pop_front(std::size_t amount = 1);
  std::size_t clear() { return pop_front(ring_.size()); }

  unsigned limit() const { return limit_; }
  void set_limit(unsigned limit) { limit_ = limit; }

  std::size_t size() const { return ring_.size(); }
  bool empty() const { return ring_.size() == 0; }
  // Every line ever added has a sequence number, counting from 0: the oldest held is
  // first_sequence(), the next to come end_sequence(), which is also the count of lines ever
  // added (lines dropped for want of storage are not).
  std::uint64_t first_sequence() const { return ring_.first_sequence(); }
  std::uint64_t end_sequence() const { return ring_.end_sequence(); }
  const JournalRecord& at_sequence(std::uint64_t sequence) const { return ring_.at(sequence); }

  // Text records held, and the bytes of their owned texts (each block's header, line and NUL).
  std::size_t texts() const { return ring_.texts(); }
  std::size_t text_bytes() const { return ring_.text_bytes(); }
  std::uint64_t dropped() const { return dropped_; }
  std::size_t memory_bytes() const { return ring_.memory_bytes(); }
  const JournalRing& storage() const { return ring_; }

  // Lines as text, for tests and tools (may throw std::bad_alloc).
  std::string front() const;
  std::string back() const;
  std::vector<std::string> lines() const;

 private:
  JournalRing ring_;
  unsigned limit_ = kDefaultLimit;
  std::uint64_t dropped_ = 0;
};
