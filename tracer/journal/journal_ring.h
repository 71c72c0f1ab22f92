#pragma once
// The journal's storage: records numbered by sequence in chunks of the plug-in's heap that are
// reused, so a steady journal takes no heap block per record. It knows nothing of limits or
// popping rules (journal.h): it adds at the back, releases at the front and reads any record
// it holds.
#include <cstddef>
#include <cstdint>

#include "tracer/journal/journal_record.h"

class JournalRing {
 public:
  static constexpr std::size_t kRecordsPerChunk = 1024;   // 16 KiB chunks
  static constexpr std::size_t kFirstTableSize = 8;

  JournalRing() = default;
  ~JournalRing();
  JournalRing(const JournalRing&) = delete;
  JournalRing& operator=(const JournalRing&) = delete;

  // Stores the record at end_sequence(); false (nothing stored, the text still the caller's)
  // when a chunk could not be had.
  bool push_back(const JournalRecord& record);
  // Releases the oldest `amount` records (at most all), with their texts.
  void release_front(std::size_t amount);

  std::size_t size() const { return count_; }
  std::uint64_t first_sequence() const { return first_; }
  std::uint64_t end_sequence() const { return first_ + count_; }
  // A record held: first_sequence() <= sequence < end_sequence().
  const JournalRecord& at(std::uint64_t sequence) const;

  std::size_t texts() const { return texts_; }
  std::size_t text_bytes() const { return text_bytes_; }
  // Heap bytes held: chunks (the spares included), the chunk table and owned texts.
  std::size_t memory_bytes() const;
  std::size_t table_size() const { return table_size_; }

 private:
  JournalRecord& slot(std::size_t position) const;
  bool add_chunk();
  void retire_front_chunk();
  bool resize_table(std::size_t size);   // false, the table unchanged, when the heap refuses
  void release_texts(std::size_t from, std::size_t to);

  // Records sit at positions [front_, front_ + count_) of the chunks in table order; table_ is a
  // ring of table_size_ (a power of two) chunk pointers starting at table_head_.
  JournalRecord** table_ = nullptr;
  std::size_t table_size_ = 0;
  std::size_t table_head_ = 0;
  std::size_t chunks_ = 0;
  std::size_t front_ = 0;   // below kRecordsPerChunk
  std::size_t count_ = 0;
  std::uint64_t first_ = 0;
  // Emptied chunks kept for the next to fill: two, so that a full journal whose front and back
  // cross a chunk boundary at the same record (its back stored before its front is released)
  // still takes no heap block.
  JournalRecord* spare_[2] = {};
  std::size_t texts_ = 0;   // Text records held
  std::size_t text_bytes_ = 0;
};
