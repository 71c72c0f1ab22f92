#include "tracer/journal/journal.h"

#include "tracer/journal/journal_format.h"

bool ObjectJournal::append(const JournalRecord& record) {
  static constexpr bool kLive = true;
  bool stored = store_.append(record, kLive);
  sync();
  return stored;
}

void ObjectJournal::restart(std::uint64_t count) {
  end0_ = end_;
  count0_ = count;
  std::uint64_t most = std::uint64_t(limit_) + 1;
  store_.set_keep(count0_ > most ? count0_ : most);
  store_.release_below(end0_ - count0_);
}

void ObjectJournal::maintain() { restart(size()); }

std::size_t ObjectJournal::pop_front(std::size_t amount) {
  std::size_t held = size();
  if (amount > held) amount = held;
  restart(held - amount);
  return amount;
}

void ObjectJournal::set_limit(unsigned limit) {
  std::uint64_t most = std::uint64_t(limit) + 1;
  // Appending threads may be giving back lines with the old keep's count of newer ones: keep more
  // first, then take the cut again, so that the lines counted held at the cut are all still there
  // (those given back had the old keep's count of newer lines before the cut, so were not held).
  std::uint64_t kept = count0_ > limit_ ? count0_ : std::uint64_t(limit_) + 1;
  if (most > kept) {
    store_.set_keep(most);
    sync();
  }
  std::uint64_t held = size();
  limit_ = limit;
  restart(held < most ? held : most);
}

std::string ObjectJournal::front() {
  JournalRecord r;
  return !empty() && copy(first_sequence(), first_sequence() + 1, &r) ? journal_line(r) : std::string();
}

std::string ObjectJournal::back() {
  JournalRecord r;
  return !empty() && copy(end_ - 1, end_, &r) ? journal_line(r) : std::string();
}

std::vector<std::string> ObjectJournal::lines() {
  std::vector<std::string> out;
  JournalStore::Pin pin;   // the lines as of the cut, whatever threads add meanwhile
  this->pin(pin);
  JournalRecord slice[512];
  try {
    for (std::uint64_t s = first_sequence(); s < end_;) {
      std::uint64_t to = end_ - s > 512 ? s + 512 : end_;
      std::size_t n = copy(s, to, slice);
      for (std::size_t i = 0; i < n; ++i) out.push_back(journal_line(slice[i]));
      s = to;
    }
  } catch (...) {
    unpin(pin);
    throw;
  }
  unpin(pin);
  return out;
}
