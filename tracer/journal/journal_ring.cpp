#include "tracer/journal/journal_ring.h"

#include <cstddef>

#include "tracer/state/heap.h"

namespace {
constexpr std::size_t kChunkBytes = JournalRing::kRecordsPerChunk * sizeof(JournalRecord);
std::size_t text_block_bytes(const JournalText* text) { return offsetof(JournalText, line) + text->length + 1; }
}  // namespace

JournalRing::~JournalRing() {
  release_front(count_);
  for (JournalRecord*& spare : spare_) tracer_heap_give(spare);
  tracer_heap_give(table_);
}

JournalRecord& JournalRing::slot(std::size_t position) const {
  JournalRecord* chunk = table_[(table_head_ + position / kRecordsPerChunk) & (table_size_ - 1)];
  return chunk[position % kRecordsPerChunk];
}

const JournalRecord& JournalRing::at(std::uint64_t sequence) const {
  return slot(front_ + static_cast<std::size_t>(sequence - first_));
}

bool JournalRing::add_chunk() {
  if (chunks_ == table_size_ && !resize_table(table_size_ ? table_size_ * 2 : kFirstTableSize)) return false;
  JournalRecord* chunk = nullptr;
  for (JournalRecord*& spare : spare_)
    if (spare && !chunk) {
      chunk = spare;
      spare = nullptr;
    }
  if (!chunk) chunk = static_cast<JournalRecord*>(tracer_heap_take(kChunkBytes));
  if (!chunk) return false;
  table_[(table_head_ + chunks_) & (table_size_ - 1)] = chunk;
  ++chunks_;
  return true;
}

void JournalRing::retire_front_chunk() {
  JournalRecord* chunk = table_[table_head_];
  table_head_ = (table_head_ + 1) & (table_size_ - 1);
  --chunks_;
  if (!spare_[0]) spare_[0] = chunk;
  else if (!spare_[1]) spare_[1] = chunk;
  else tracer_heap_give(chunk);
  // Halves the table once a quarter of it is in use, so a journal that held millions of lines
  // gives its table back as well; the margin keeps a steady journal from resizing.
  if (table_size_ > kFirstTableSize && chunks_ <= table_size_ / 4) resize_table(table_size_ / 2);   // or keeps it
}

bool JournalRing::resize_table(std::size_t size) {
  auto** table = static_cast<JournalRecord**>(tracer_heap_take(size * sizeof(JournalRecord*)));
  if (!table) return false;
  for (std::size_t i = 0; i < chunks_; ++i) table[i] = table_[(table_head_ + i) & (table_size_ - 1)];
  tracer_heap_give(table_);
  table_ = table;
  table_size_ = size;
  table_head_ = 0;
  return true;
}

bool JournalRing::push_back(const JournalRecord& record) {
  std::size_t position = front_ + count_;
  if (position == chunks_ * kRecordsPerChunk && !add_chunk()) return false;
  slot(position) = record;
  ++count_;
  if (record.kind == JournalKind::Text) {
    ++texts_;
    text_bytes_ += text_block_bytes(reinterpret_cast<const JournalText*>(record.value));
  }
  return true;
}

void JournalRing::release_texts(std::size_t from, std::size_t to) {
  for (std::size_t p = from; p < to; ++p) {
    const JournalRecord& r = slot(p);
    if (r.kind != JournalKind::Text) continue;
    auto* text = reinterpret_cast<JournalText*>(r.value);
    text_bytes_ -= text_block_bytes(text);
    --texts_;
    tracer_heap_give(text);
  }
}

void JournalRing::release_front(std::size_t amount) {
  if (amount > count_) amount = count_;
  // A full journal's case on every event: one record that leaves its chunk still in use, so
  // only the counters move (and its text, if it has one, goes).
  if (amount == 1 && count_ > 1 && front_ + 1 < kRecordsPerChunk) {
    if (texts_) release_texts(front_, front_ + 1);
    ++front_;
    --count_;
    ++first_;
    return;
  }
  std::size_t removed = 0;
  while (removed < amount) {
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
}

std::size_t JournalRing::memory_bytes() const {
  std::size_t spares = (spare_[0] ? 1 : 0) + (spare_[1] ? 1 : 0);
  return (chunks_ + spares) * kChunkBytes + table_size_ * sizeof(JournalRecord*) + text_bytes_;
}
