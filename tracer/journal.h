#pragma once
// The object journal: one small fixed record per event, oldest first; the text of a line is made
// only when it is read (tracer/journal_format.h, tracer/journal_walk.h). Records live in chunks
// of the plug-in's heap that are reused, so a steady journal takes no heap block per event.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "tracer/state.h"

enum class JournalKind : std::uint8_t { Text, Alloc, Dealloc, OnAdd, Register, OnRemove };

// A record carrying its text (journal_event) owns it as one heap block: the line with its line
// feed and a terminating NUL.
struct JournalText {
  std::uint32_t length;   // bytes of the line, line feed included, NUL excluded
  char line[1];           // length + 1 bytes in all
};

struct JournalRecord {
  JournalKind kind;
  std::uint8_t result;     // Register: low byte of the host's result
  std::uint8_t seen;       // Register: 1 if the object's block was tracked
  std::uint8_t unused;
  std::uint32_t address;   // the block or object
  // Alloc: the length asked for; OnAdd: the class name (static text of the host image or of the
  // plug-in, never copied); Text: the owned JournalText.
  std::uintptr_t value;
};

class ObjectJournal {
 public:
  static constexpr std::size_t kRecordsPerChunk = 1024;   // 12 KiB chunks

  ObjectJournal() = default;
  ~ObjectJournal();
  ObjectJournal(const ObjectJournal&) = delete;
  ObjectJournal& operator=(const ObjectJournal&) = delete;

  // Adds a record at the back (a Text record's text becomes the journal's). False when its
  // storage could not be had: the record is counted as dropped and its text released.
  bool push_back(const JournalRecord& record);
  // Drops up to `amount` of the oldest lines; returns how many went.
  std::size_t pop_front(std::size_t amount = 1);
  std::size_t clear() { return pop_front(count_); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Every line ever added has a sequence number, counting from 0: the oldest held is
  // first_sequence(), the next to come end_sequence().
  std::uint64_t first_sequence() const { return first_; }
  std::uint64_t end_sequence() const { return first_ + count_; }
  const JournalRecord& at_sequence(std::uint64_t sequence) const;

  // Text records held, and the bytes of their owned texts (each block's header, line and NUL).
  std::size_t texts() const { return texts_; }
  std::size_t text_bytes() const { return text_bytes_; }

  std::uint64_t dropped() const { return dropped_; }
  void count_drop() { ++dropped_; }
  // Heap bytes held: chunks (a spare one included), the chunk table and owned texts.
  std::size_t memory_bytes() const;

  // Lines as text, for tests and tools on one thread (not under the lock).
  std::string front() const;
  std::string back() const;
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string;
    const_iterator(const ObjectJournal* journal, std::uint64_t sequence) : journal_(journal), sequence_(sequence) {}
    std::string operator*() const;
    const_iterator& operator++() { ++sequence_; return *this; }
    bool operator==(const const_iterator& other) const { return sequence_ == other.sequence_; }
    bool operator!=(const const_iterator& other) const { return sequence_ != other.sequence_; }
   private:
    const ObjectJournal* journal_;
    std::uint64_t sequence_;
  };
  const_iterator begin() const { return {this, first_sequence()}; }
  const_iterator end() const { return {this, end_sequence()}; }

 private:
  JournalRecord& slot(std::size_t position) const;
  bool add_chunk();
  void retire_front_chunk();
  void shrink_table();
  bool resize_table(std::size_t size);   // false, the table unchanged, when the heap refuses
  void release_texts(std::size_t from, std::size_t to);

  // Records sit at positions [front_, front_ + count_) of the chunks in table order; table_ is a
  // ring of table_size_ (a power of two) chunk pointers starting at table_head_.
  JournalRecord** table_ = nullptr;
  std::size_t table_size_ = 0;
  std::size_t table_head_ = 0;
  std::size_t chunks_ = 0;
  std::size_t front_ = 0;          // below kRecordsPerChunk
  std::size_t count_ = 0;
  std::uint64_t first_ = 0;
  JournalRecord* spare_ = nullptr;   // one emptied chunk kept for the next to fill
  std::size_t texts_ = 0;            // Text records held
  std::size_t text_bytes_ = 0;
  std::uint64_t dropped_ = 0;
};

// Appends one event line (text without its line end) while tracing is on; drops the oldest
// line first when the journal already holds more than LIMIT_LINES. The caller holds the
// tracer lock (tracer/lock.h) when other threads may run detours or commands.
void journal_event(std::string text);
// The same for an event the detours record; the caller holds the lock.
void journal_record(const JournalRecord& record);
