#include "tracer/journal/journal.h"

#include <cstring>

#include "tracer/base/heap.h"
#include "tracer/journal/journal_format.h"

bool ObjectJournal::append(const JournalRecord& record, bool& maintain) {
  std::uint64_t sequence;
  if (!ring_.append(record, sequence)) {
    if (record.kind == JournalKind::Text) tracer_heap_give(reinterpret_cast<JournalText*>(record.value));
    count_drop();
    return false;
  }
  // The append that opens a chunk releases what fell off the front, once a whole chunk has.
  if (sequence % kRecordsPerChunk == 0 && first_at(sequence + 1) >= ring_.released() + kRecordsPerChunk)
    maintain = true;
  return true;
}

JournalText* ObjectJournal::make_text(const char* text, std::size_t length) {
  auto* block = static_cast<JournalText*>(tracer_heap_take(offsetof(JournalText, line) + length + 2));
  if (!block) return nullptr;
  std::memcpy(block->line, text, length);
  block->line[length] = '\n';
  block->line[length + 1] = '\0';
  block->length = static_cast<std::uint32_t>(length + 1);
  return block;
}

bool ObjectJournal::append_text(const char* text, std::size_t length) {
  JournalText* block = make_text(text, length);
  if (!block) {
    count_drop();
    return false;
  }
  JournalRecord record{};
  record.kind = JournalKind::Text;
  record.value = reinterpret_cast<std::uintptr_t>(block);
  return append(record);
}

void ObjectJournal::restart(std::uint64_t count) {
  ring_.rebase();
  end0_ = ring_.end_sequence();
  count0_ = count;
  ring_.release_below(end0_ - count0_);
}

void ObjectJournal::maintain() { restart(size()); }

std::size_t ObjectJournal::pop_front(std::size_t amount) {
  std::size_t held = size();
  if (amount > held) amount = held;
  restart(held - amount);
  return amount;
}

void ObjectJournal::set_limit(unsigned limit) {
  std::uint64_t held = size(), most = std::uint64_t(limit) + 1;
  restart(held < most ? held : most);
  limit_ = limit;
}

std::string ObjectJournal::front() const {
  const JournalRecord* r = empty() ? nullptr : find(first_sequence());
  return r ? journal_line(*r) : std::string();
}

std::string ObjectJournal::back() const {
  const JournalRecord* r = empty() ? nullptr : find(end_sequence() - 1);
  return r ? journal_line(*r) : std::string();
}

std::vector<std::string> ObjectJournal::lines() const {
  std::vector<std::string> out;
  for (std::uint64_t s = first_sequence(); s < end_sequence(); ++s)
    if (const JournalRecord* r = find(s)) out.push_back(journal_line(*r));
  return out;
}
