#include "tracer/journal/journal.h"

#include <cstring>

#include "tracer/journal/journal_format.h"
#include "tracer/state/heap.h"

bool ObjectJournal::append(const JournalRecord& record) {
  bool full = ring_.size() > limit_;
  // Stored first: the ring keeps two spare chunks, so a full journal whose back crosses into a
  // new chunk as its front leaves one still takes no heap block.
  if (!ring_.push_back(record)) {
    if (record.kind == JournalKind::Text) tracer_heap_give(reinterpret_cast<JournalText*>(record.value));
    ++dropped_;
    return false;
  }
  if (full) ring_.release_front(1);
  return true;
}

bool ObjectJournal::append_text(const char* text, std::size_t length) {
  auto* block = static_cast<JournalText*>(tracer_heap_take(offsetof(JournalText, line) + length + 2));
  if (!block) {
    ++dropped_;
    return false;
  }
  std::memcpy(block->line, text, length);
  block->line[length] = '\n';
  block->line[length + 1] = '\0';
  block->length = static_cast<std::uint32_t>(length + 1);
  JournalRecord record{};
  record.kind = JournalKind::Text;
  record.value = reinterpret_cast<std::uintptr_t>(block);
  return append(record);
}

std::size_t ObjectJournal::pop_front(std::size_t amount) {
  if (amount > ring_.size()) amount = ring_.size();
  ring_.release_front(amount);
  return amount;
}

std::string ObjectJournal::front() const { return empty() ? std::string() : journal_line(at_sequence(first_sequence())); }
std::string ObjectJournal::back() const { return empty() ? std::string() : journal_line(at_sequence(end_sequence() - 1)); }

std::vector<std::string> ObjectJournal::lines() const {
  std::vector<std::string> out;
  for (std::uint64_t s = first_sequence(); s < end_sequence(); ++s) out.push_back(journal_line(at_sequence(s)));
  return out;
}
