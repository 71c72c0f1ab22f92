#include "tracer/output/text/journal_walk.h"

#include <cstdint>

#include "tracer/base/heap.h"
#include "tracer/base/mapped_text.h"
#include "tracer/journal/journal.h"
#include "tracer/journal/journal_format.h"
#include "tracer/state/tracer_state.h"

namespace {

constexpr std::size_t kLineRoom = 256;

// The walk's hold on the journal: its pin, and the part of [front, end) fixed at the start that
// it has still to read.
class PinnedWalk {
 public:
  // False (and nothing pinned) when the tracer is gone.
  bool begin(std::uint64_t& first) {
    auto journal = tracer.journal();
    if (!journal) return false;
    next_ = journal->first_sequence();
    end_ = journal->end_sequence();
    first = next_;
    journal->pin(pin_);
    pinned_ = true;
    return true;
  }
  ~PinnedWalk() {
    if (pinned_)
      if (auto journal = tracer.journal_even_gone()) journal->unpin(pin_);
  }
  bool done() const { return next_ >= end_; }

  // Copies the next slice's records into `out` under the journal's lock, moving the pin up to
  // them first (the slice before has been handed over). False at teardown.
  bool slice(JournalRecord* out, std::size_t& count) {
    auto journal = tracer.journal();
    if (!journal) return false;
    journal->move_pin(pin_, next_);
    std::uint64_t to = end_ - next_ > kWalkSliceRecords ? next_ + kWalkSliceRecords : end_;
    count = journal->copy(next_, to, out);
    next_ = to;
    return true;
  }

 private:
  JournalStore::Pin pin_;
  bool pinned_ = false;
  std::uint64_t next_ = 0, end_ = 0;
};

// Formats one record and hands it over. False stops the walk: the sink refused the line, or
// (`no_room` set) the line found no heap room. An onAdd's class name is read only if it is still
// mapped.
bool hand_over(JournalRecord r, TimedJournalSink sink, void* context, MappedTexts& texts, bool& no_room) {
  if (r.kind == JournalKind::OnAdd)
    r.value = reinterpret_cast<std::uintptr_t>(texts.check(reinterpret_cast<const char*>(r.value)));
  std::size_t room = journal_line_room(r);
  char local[kLineRoom];
  char* line = room <= sizeof local ? local : static_cast<char*>(tracer_heap_take(room));
  if (!line) {
    no_room = true;
    return false;
  }
  std::size_t length = journal_format(r, line);
  bool go_on = sink(line, length, r.time, context);
  if (line != local) tracer_heap_give(line);
  return go_on;
}

}  // namespace

const char* walk_stop_text(WalkStop why) {
  switch (why) {
    case WalkStop::torn_down: return "the tracer is shut down";
    case WalkStop::no_memory: return "not enough memory for the copy";
    case WalkStop::none: break;
  }
  return "";
}

std::size_t journal_walk(JournalSink sink, void* context, bool* whole_out, WalkStop* why_out) {
  struct Untimed {
    JournalSink sink;
    void* context;
  } untimed{sink, context};
  auto drop_time = [](const char* line, std::size_t length, std::uint32_t, void* c) {
    auto* u = static_cast<Untimed*>(c);
    return u->sink(line, length, u->context);
  };
  return journal_walk_timed(drop_time, &untimed, whole_out, why_out);
}

std::size_t journal_walk_timed(TimedJournalSink sink, void* context, bool* whole_out, WalkStop* why_out,
                               std::uint64_t* first_out) {
  WalkStop why = WalkStop::none;
  std::size_t handed = 0;
  PinnedWalk walk;
  std::uint64_t first = 0;
  if (!walk.begin(first)) {
    why = WalkStop::torn_down;
  } else {
    if (first_out) *first_out = first;
    JournalRecord records[kWalkSliceRecords];
    MappedTexts texts;
    bool refused = false, no_room = false;
    while (!walk.done() && !refused) {
      std::size_t count;
      if (!walk.slice(records, count)) {
        why = WalkStop::torn_down;
        break;
      }
      for (std::size_t i = 0; i < count && !refused; ++i) {
        if (hand_over(records[i], sink, context, texts, no_room)) ++handed;
        else refused = true;
      }
    }
    if (no_room) why = WalkStop::no_memory;
  }
  if (whole_out) *whole_out = why == WalkStop::none;
  if (why_out) *why_out = why;
  return handed;
}
