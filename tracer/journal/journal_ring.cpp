#include "tracer/journal/journal_ring.h"

#include <cstddef>
#include <cstring>

#include "tracer/state/heap.h"

namespace {
constexpr std::size_t kChunkBytes = JournalRing::kRecordsPerChunk * sizeof(JournalRecord);
std::size_t text_block_bytes(const JournalText* text) { return offsetof(JournalText, line) + text->length + 1; }
std::uint64_t chunk_number(std::uint64_t sequence) { return sequence / JournalRing::kRecordsPerChunk; }
}  // namespace

JournalRing::~JournalRing() {
  release_below(end_sequence());
  for (JournalRecord*& spare : spare_) tracer_heap_give(spare);
  tracer_heap_give(spare_page_);
  // A hole's neighbours may leave a chunk above the front (none in a journal without holes).
  for (Page*& page : pages_) {
    if (!page) continue;
    for (JournalRecord* chunk : page->chunk) tracer_heap_give(chunk);
    tracer_heap_give(page);
  }
}

JournalRecord* JournalRing::chunk_of(std::uint64_t sequence) const {
  std::uint64_t c = chunk_number(sequence);
  const Page* page = __atomic_load_n(&pages_[(c / kChunksPerPage) % kPages], __ATOMIC_ACQUIRE);
  if (!page) return nullptr;
  return __atomic_load_n(&page->chunk[c % kChunksPerPage], __ATOMIC_ACQUIRE);
}

JournalRecord* JournalRing::make_chunk(std::uint64_t sequence) {
  std::uint64_t c = chunk_number(sequence);
  make_lock_.lock();
  JournalRecord* chunk = nullptr;
  // A sequence read long before may lie below the front by now: no chunk is made there.
  if (c >= chunk_number(released_)) {
    Page*& page = pages_[(c / kChunksPerPage) % kPages];
    if (!page) {
      Page* made = spare_page_ ? spare_page_ : static_cast<Page*>(tracer_heap_take(sizeof(Page)));
      spare_page_ = nullptr;
      if (made) {
        std::memset(made, 0, sizeof(Page));
        ++page_count_;
        __atomic_store_n(&page, made, __ATOMIC_RELEASE);
      }
    }
    if (page) {
      chunk = page->chunk[c % kChunksPerPage];
      if (!chunk) {
        for (JournalRecord*& spare : spare_)
          if (spare && !chunk) {
            chunk = spare;
            spare = nullptr;
          }
        if (!chunk) chunk = static_cast<JournalRecord*>(tracer_heap_take(kChunkBytes));
        if (chunk) {
          ++page->used;
          ++chunks_;
          __atomic_store_n(&page->chunk[c % kChunksPerPage], chunk, __ATOMIC_RELEASE);
        }
      }
    }
  }
  make_lock_.unlock();
  return chunk;
}

bool JournalRing::append(const JournalRecord& record, std::uint64_t& sequence) {
  // The chunk of the sequence this append will most likely take is made first, so that a heap
  // that refuses costs this record only, with no sequence taken.
  std::uint64_t expected = end_sequence();
  if (!chunk_of(expected) && !make_chunk(expected)) return false;
  std::uint32_t ticket = __atomic_fetch_add(&ticket_, 1, __ATOMIC_ACQ_REL);
  sequence = base_sequence_ + (ticket - base_ticket_);
  JournalRecord* chunk = chunk_of(sequence);
  if (!chunk && !(chunk = make_chunk(sequence))) {
    // Given back if no later append took one meanwhile; else it stays a hole.
    std::uint32_t next = ticket + 1;
    __atomic_compare_exchange_n(&ticket_, &next, ticket, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
    return false;
  }
  chunk[sequence % kRecordsPerChunk] = record;
  if (record.kind == JournalKind::Text) {
    __atomic_add_fetch(&texts_, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&text_bytes_, text_block_bytes(reinterpret_cast<const JournalText*>(record.value)),
                       __ATOMIC_RELAXED);
  }
  return true;
}

const JournalRecord* JournalRing::at(std::uint64_t sequence) const {
  JournalRecord* chunk = chunk_of(sequence);
  return chunk ? &chunk[sequence % kRecordsPerChunk] : nullptr;
}

void JournalRing::release_texts(std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t s = from; s < to; ++s) {
    const JournalRecord* r = at(s);
    if (!r || r->kind != JournalKind::Text) continue;
    auto* text = reinterpret_cast<JournalText*>(r->value);
    text_bytes_ -= text_block_bytes(text);
    --texts_;
    tracer_heap_give(text);
  }
}

void JournalRing::retire_chunk(std::uint64_t c) {
  Page*& page = pages_[(c / kChunksPerPage) % kPages];
  if (!page) return;
  JournalRecord*& chunk = page->chunk[c % kChunksPerPage];
  if (!chunk) return;
  if (!spare_[0]) spare_[0] = chunk;
  else if (!spare_[1]) spare_[1] = chunk;
  else tracer_heap_give(chunk);
  chunk = nullptr;
  --chunks_;
  if (--page->used == 0) {
    if (!spare_page_) spare_page_ = page;
    else tracer_heap_give(page);
    page = nullptr;
    --page_count_;
  }
}

void JournalRing::release_below(std::uint64_t sequence) {
  std::uint64_t end = end_sequence();
  if (sequence > end) sequence = end;
  if (sequence <= released_) return;
  if (texts_) release_texts(released_, sequence);
  // Chunks wholly below the new front go; an empty journal gives back the chunk of its front too.
  std::uint64_t keep = chunk_number(sequence);
  for (std::uint64_t c = chunk_number(released_); c < keep; ++c) retire_chunk(c);
  if (sequence == end && sequence % kRecordsPerChunk != 0) retire_chunk(keep);   // nothing left in it
  released_ = sequence;
}

void JournalRing::rebase() {
  std::uint32_t ticket = __atomic_load_n(&ticket_, __ATOMIC_ACQUIRE);
  base_sequence_ += ticket - base_ticket_;
  base_ticket_ = ticket;
}

std::size_t JournalRing::memory_bytes() const {
  std::size_t spares = (spare_[0] ? 1 : 0) + (spare_[1] ? 1 : 0);
  return (chunks_ + spares) * kChunkBytes + (page_count_ + (spare_page_ ? 1 : 0)) * sizeof(Page) + text_bytes();
}
