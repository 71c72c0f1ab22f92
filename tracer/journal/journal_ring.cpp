#include "tracer/journal/journal_ring.h"

#include <cstddef>
#include <cstring>

#include "tracer/base/heap.h"

namespace {
constexpr std::size_t kChunkBytes = JournalRing::kRecordsPerChunk * sizeof(JournalRecord);
std::uint64_t chunk_number(std::uint64_t sequence) { return sequence / JournalRing::kRecordsPerChunk; }
// What a slot holds until its append stores a record: a kind no record has. A new chunk is filled
// with it, so the slot of a hole (a sequence whose own append found no chunk, and which a later
// append then made) reads as a hole, never as what a spare or the heap left there.
constexpr unsigned char kHoleByte = 0xFF;
bool is_hole(const JournalRecord& r) { return static_cast<unsigned char>(r.kind) == kHoleByte; }
static_assert(static_cast<unsigned char>(JournalKind::OnRemove) < kHoleByte, "no record kind reads as a hole");
}  // namespace

JournalRing::~JournalRing() {
  pins_ = nullptr;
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
  // Never below what has been released (an append's own sequence never is: releases wait for
  // the appends inside the gate).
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
          std::memset(chunk, kHoleByte, kChunkBytes);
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
  std::uint32_t ticket = __atomic_fetch_add(&ticket_, 1, __ATOMIC_ACQ_REL);
  sequence = base_sequence_ + (ticket - base_ticket_);
  JournalRecord* chunk = chunk_of(sequence);
  if (!chunk && !(chunk = make_chunk(sequence))) {
    // Given back if no later append took one meanwhile (so a heap that refuses costs this record
    // alone); else it stays a hole.
    std::uint32_t next = ticket + 1;
    __atomic_compare_exchange_n(&ticket_, &next, ticket, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
    return false;
  }
  chunk[sequence % kRecordsPerChunk] = record;
  return true;
}

const JournalRecord* JournalRing::at(std::uint64_t sequence) const {
  JournalRecord* chunk = chunk_of(sequence);
  const JournalRecord* r = chunk ? &chunk[sequence % kRecordsPerChunk] : nullptr;
  return r && !is_hole(*r) ? r : nullptr;
}

void JournalRing::pin(Pin& pin, std::uint64_t from, std::uint64_t to) {
  pin.sequence = from;
  pin.end = to;
  pin.next = pins_;
  pins_ = &pin;
}

void JournalRing::unpin(Pin& pin) {
  for (Pin** p = &pins_; *p; p = &(*p)->next)
    if (*p == &pin) {
      *p = pin.next;
      return;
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
  // What the pins keep: [kept_from, kept_to), from the lowest pin to the end of the latest walk.
  std::uint64_t kept_from = sequence, kept_to = 0;
  for (const Pin* p = pins_; p; p = p->next) {
    if (p->sequence < kept_from) kept_from = p->sequence;
    if (p->end > kept_to) kept_to = p->end;
  }
  if (kept_from > released_) {
    // Chunks wholly below go; an empty journal gives back the chunk of its front too.
    std::uint64_t keep = chunk_number(kept_from);
    for (std::uint64_t c = chunk_number(released_); c < keep; ++c) retire_chunk(c);
    if (kept_from == end && kept_from % kRecordsPerChunk != 0) retire_chunk(keep);   // nothing left in it
    released_ = kept_from;
  }
  // Lines that came after the walks began and fell off the front since go as well, so that what
  // a walk keeps is its own lines alone, however long it takes.
  if (pins_ && sequence > kept_to) {
    std::uint64_t from = above_pins_ > kept_to ? above_pins_ : kept_to;
    if (from < sequence) {
      // The chunks wholly past the pins' end and below `sequence`: from the one the last pass
      // stopped in, which it had to keep.
      std::uint64_t first_whole = chunk_number(kept_to + kRecordsPerChunk - 1);
      std::uint64_t c = chunk_number(from) > first_whole ? chunk_number(from) : first_whole;
      for (; c < chunk_number(sequence); ++c) retire_chunk(c);
      above_pins_ = sequence;
    }
  }
}

void JournalRing::rebase() {
  std::uint32_t ticket = __atomic_load_n(&ticket_, __ATOMIC_ACQUIRE);
  base_sequence_ += ticket - base_ticket_;
  base_ticket_ = ticket;
}

std::size_t JournalRing::memory_bytes() const {
  std::size_t spares = (spare_[0] ? 1 : 0) + (spare_[1] ? 1 : 0);
  return (chunks_ + spares) * kChunkBytes + (page_count_ + (spare_page_ ? 1 : 0)) * sizeof(Page);
}
