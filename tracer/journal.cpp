#include "tracer/journal.h"

#include <cstddef>
#include <cstring>

#include "tracer/heap.h"
#include "tracer/journal_format.h"

namespace {

constexpr std::size_t kChunkBytes = ObjectJournal::kRecordsPerChunk * sizeof(JournalRecord);
constexpr std::size_t kFirstTableSize = 8;

std::size_t text_block_bytes(const JournalText* text) { return offsetof(JournalText, line) + text->length + 1; }

// The limit + 1 rule: the oldest line goes first when the journal already holds more than the
// limit, so a lowered limit keeps the count where it was. Popping first also hands a full
// journal's emptied chunk to the record that follows.
void append(const JournalRecord& record) {
  if (object_journal.size() > LIMIT_LINES) object_journal.pop_front();
  object_journal.push_back(record);
}

}  // namespace

ObjectJournal::~ObjectJournal() {
  clear();
  tracer_heap_give(spare_);
  tracer_heap_give(table_);
}

JournalRecord& ObjectJournal::slot(std::size_t position) const {
  JournalRecord* chunk = table_[(table_head_ + position / kRecordsPerChunk) & (table_size_ - 1)];
  return chunk[position % kRecordsPerChunk];
}

const JournalRecord& ObjectJournal::at_sequence(std::uint64_t sequence) const {
  return slot(front_ + static_cast<std::size_t>(sequence - first_));
}

bool ObjectJournal::add_chunk() {
  if (chunks_ == table_size_ && !resize_table(table_size_ ? table_size_ * 2 : kFirstTableSize)) return false;
  JournalRecord* chunk = spare_;
  spare_ = nullptr;
  if (!chunk) chunk = static_cast<JournalRecord*>(tracer_heap_take(kChunkBytes));
  if (!chunk) return false;
  table_[(table_head_ + chunks_) & (table_size_ - 1)] = chunk;
  ++chunks_;
  return true;
}

void ObjectJournal::retire_front_chunk() {
  JournalRecord* chunk = table_[table_head_];
  table_head_ = (table_head_ + 1) & (table_size_ - 1);
  --chunks_;
  if (spare_) tracer_heap_give(chunk);
  else spare_ = chunk;
  shrink_table();
}

// Halves the chunk table once a quarter of it is in use, so a journal that held millions of
// lines gives its table back as well; the margin keeps a steady journal from resizing.
void ObjectJournal::shrink_table() {
  if (table_size_ > kFirstTableSize && chunks_ <= table_size_ / 4) resize_table(table_size_ / 2);   // or keeps it
}

bool ObjectJournal::resize_table(std::size_t size) {
  auto** table = static_cast<JournalRecord**>(tracer_heap_take(size * sizeof(JournalRecord*)));
  if (!table) return false;
  for (std::size_t i = 0; i < chunks_; ++i) table[i] = table_[(table_head_ + i) & (table_size_ - 1)];
  tracer_heap_give(table_);
  table_ = table;
  table_size_ = size;
  table_head_ = 0;
  return true;
}

bool ObjectJournal::push_back(const JournalRecord& record) {
  std::size_t position = front_ + count_;
  if (position == chunks_ * kRecordsPerChunk && !add_chunk()) {
    if (record.kind == JournalKind::Text) tracer_heap_give(reinterpret_cast<JournalText*>(record.value));
    ++dropped_;
    return false;
  }
  slot(position) = record;
  ++count_;
  if (record.kind == JournalKind::Text) {
    ++texts_;
    text_bytes_ += text_block_bytes(reinterpret_cast<const JournalText*>(record.value));
  }
  return true;
}

void ObjectJournal::release_texts(std::size_t from, std::size_t to) {
  for (std::size_t p = from; p < to; ++p) {
    const JournalRecord& r = slot(p);
    if (r.kind != JournalKind::Text) continue;
    auto* text = reinterpret_cast<JournalText*>(r.value);
    text_bytes_ -= text_block_bytes(text);
    --texts_;
    tracer_heap_give(text);
  }
}

std::size_t ObjectJournal::pop_front(std::size_t amount) {
  // A full journal's case on every event: one record that leaves its chunk still in use and owns
  // no text, so only the counters move.
  if (amount == 1 && count_ > 1 && front_ + 1 < kRecordsPerChunk && texts_ == 0) {
    ++front_;
    --count_;
    ++first_;
    return 1;
  }
  std::size_t removed = 0;
  while (removed < amount && count_ > 0) {
    std::size_t n = kRecordsPerChunk - front_;   // what is left in the oldest chunk
    if (n > count_) n = count_;
    if (n > amount - removed) n = amount - removed;
    if (texts_) release_texts(front_, front_ + n);
    front_ += n;
    count_ -= n;
    first_ += n;
    removed += n;
    if (count_ == 0) {   // an empty journal starts again at the front of a chunk
      while (chunks_) retire_front_chunk();
      front_ = 0;
    } else if (front_ == kRecordsPerChunk) {
      retire_front_chunk();
      front_ = 0;
    }
  }
  return removed;
}

std::size_t ObjectJournal::memory_bytes() const {
  return (chunks_ + (spare_ ? 1 : 0)) * kChunkBytes + table_size_ * sizeof(JournalRecord*) + text_bytes_;
}

std::string ObjectJournal::front() const { return empty() ? std::string() : journal_line(at_sequence(first_)); }
std::string ObjectJournal::back() const { return empty() ? std::string() : journal_line(at_sequence(end_sequence() - 1)); }
std::string ObjectJournal::const_iterator::operator*() const { return journal_line(journal_->at_sequence(sequence_)); }

void journal_record(const JournalRecord& record) {
  if (journaling_active.load(std::memory_order_relaxed)) append(record);
}

void journal_event(std::string text) {
  if (!journaling_active.load(std::memory_order_relaxed)) return;
  auto* block = static_cast<JournalText*>(tracer_heap_take(offsetof(JournalText, line) + text.size() + 2));
  if (!block) {
    object_journal.count_drop();
    return;
  }
  std::memcpy(block->line, text.data(), text.size());
  block->line[text.size()] = '\n';
  block->line[text.size() + 1] = '\0';
  block->length = static_cast<std::uint32_t>(text.size() + 1);
  append(JournalRecord{JournalKind::Text, 0, 0, 0, 0, reinterpret_cast<std::uintptr_t>(block)});
}
