#include "tracer/journal/journal_walk.h"

#include <cstdint>
#include <cstring>

#include "tracer/state/heap.h"
#include "tracer/journal/journal.h"
#include "tracer/journal/journal_format.h"
#include "tracer/state/tracer_state.h"
#include "tracer/output/mapped_text.h"

namespace {

constexpr std::size_t kPieceRecords = 256;
constexpr std::size_t kPieceText = 8192;
constexpr std::size_t kLineRoom = 256;

std::size_t text_bytes(const JournalText* t) {
  std::size_t n = offsetof(JournalText, line) + t->length + 1;
  return (n + alignof(JournalText) - 1) & ~(alignof(JournalText) - 1);
}

// Records copied under the lock, with the texts of Text records copied beside them: into `text`
// or, for one text longer than all of it, into a heap block of the piece's own. The room is
// either the whole journal's (heap) or a bounded piece's (the walk's own storage).
struct Piece {
  JournalRecord* records = nullptr;
  std::size_t capacity = 0;
  char* text = nullptr;
  std::size_t text_room = 0;
  std::size_t count = 0;
  std::size_t text_used = 0;
  void* heap_text = nullptr;
  bool on_heap = false;

  ~Piece() {
    tracer_heap_give(heap_text);
    if (on_heap) {
      tracer_heap_give(records);
      tracer_heap_give(text);
    }
  }
  void reset() {
    tracer_heap_give(heap_text);
    heap_text = nullptr;
    count = 0;
    text_used = 0;
  }
};

struct BoundedRoom {
  JournalRecord records[kPieceRecords];
  alignas(JournalText) char text[kPieceText];
};

// Room for `records` records and `text_room` bytes of texts, from the plug-in's heap.
bool take_whole_room(Piece& piece, std::size_t records, std::size_t text_room) {
  piece.records = static_cast<JournalRecord*>(tracer_heap_take(records * sizeof(JournalRecord)));
  piece.text = text_room ? static_cast<char*>(tracer_heap_take(text_room)) : nullptr;
  if (!piece.records || (text_room && !piece.text)) {
    tracer_heap_give(piece.records);
    tracer_heap_give(piece.text);
    piece.records = nullptr;
    piece.text = nullptr;
    return false;
  }
  piece.capacity = records;
  piece.text_room = text_room;
  piece.on_heap = true;
  // Touched now: a first touch costs a page fault, which must not happen with the gate closed.
  for (std::size_t i = 0; i < records * sizeof(JournalRecord); i += 4096) reinterpret_cast<volatile char*>(piece.records)[i] = 0;
  for (std::size_t i = 0; i < text_room; i += 4096) reinterpret_cast<volatile char*>(piece.text)[i] = 0;
  return true;
}

// Copies up to kWalkSliceRecords more lines of [next, end) onto the end of the piece and advances
// `next` past them; the caller holds the journal's lock. Lines popped since the last slice are
// skipped (`why` set to overtaken). False when a text found no room (`why` set).
bool copy_slice(const ObjectJournal& journal, Piece& piece, std::uint64_t& next, std::uint64_t end, WalkStop& why) {
  if (next < journal.first_sequence()) {
    why = WalkStop::overtaken;
    next = journal.first_sequence();
  }
  std::size_t copied = 0;
  while (next < end && piece.count < piece.capacity && copied < kWalkSliceRecords) {
    const JournalRecord* held = journal.find(next);
    if (!held) {   // a hole: its record was counted as dropped when it could not be stored
      ++next;
      ++copied;
      continue;
    }
    JournalRecord r = *held;
    if (r.kind == JournalKind::Text) {
      const auto* t = reinterpret_cast<const JournalText*>(r.value);
      std::size_t bytes = text_bytes(t);
      void* copy;
      if (piece.text_used + bytes <= piece.text_room) {
        copy = piece.text + piece.text_used;
        piece.text_used += bytes;
      } else if (piece.count > 0) {
        break;   // the next piece starts with it
      } else if ((copy = tracer_heap_take(bytes))) {
        piece.heap_text = copy;
      } else {
        why = WalkStop::no_memory;
        return false;
      }
      std::memcpy(copy, t, offsetof(JournalText, line) + t->length + 1);
      r.value = reinterpret_cast<std::uintptr_t>(copy);
    }
    piece.records[piece.count++] = r;
    ++next;
    ++copied;
  }
  return true;
}

// One slice under the lock; false at teardown or when a text found no room (`why` set).
bool take_slice(Piece& piece, std::uint64_t& next, std::uint64_t end, WalkStop& why) {
  auto journal = tracer.journal();
  if (!journal) {
    why = WalkStop::torn_down;
    return false;
  }
  return copy_slice(*journal, piece, next, end, why);
}

// Fills the piece from [next, end) slice by slice, until it is full or the range is copied.
bool fill_piece(Piece& piece, std::uint64_t& next, std::uint64_t end, WalkStop& why) {
  piece.reset();
  while (next < end && piece.count < piece.capacity) {
    std::size_t before = piece.count;
    if (!take_slice(piece, next, end, why)) return false;
    if (piece.count == before) break;   // a text that starts the next piece
  }
  return piece.count > 0;
}

// Formats one record and hands it over. False stops the walk: the sink refused the line, or
// (`why` set) the line found no heap room. An onAdd's class name is read only if it is still
// mapped.
bool hand_over(JournalRecord r, TimedJournalSink sink, void* context, MappedTexts& texts, bool& no_room) {
  if (r.kind == JournalKind::Text) {
    const auto* t = reinterpret_cast<const JournalText*>(r.value);
    return sink(t->line, t->length, r.time, context);
  }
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
    case WalkStop::overtaken: return "the journal dropped lines before they could be copied";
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
  std::uint64_t next, end;
  std::size_t text_room;
  {
    auto journal = tracer.journal();
    if (!journal) {
      if (whole_out) *whole_out = false;
      if (why_out) *why_out = WalkStop::torn_down;
      return 0;
    }
    next = journal->first_sequence();
    end = journal->end_sequence();
    if (first_out) *first_out = next;
    text_room = journal->text_bytes() + journal->texts() * (alignof(JournalText) - 1);
  }
  Piece piece;
  BoundedRoom bounded;
  // Taken outside the lock: the records of [next, end) and the texts held at the start, which
  // cover every text of those records.
  if (next < end && !take_whole_room(piece, static_cast<std::size_t>(end - next), text_room)) {
    piece.records = bounded.records;
    piece.capacity = kPieceRecords;
    piece.text = bounded.text;
    piece.text_room = kPieceText;
  }
  bool have = next < end && fill_piece(piece, next, end, why);
  MappedTexts texts;
  std::size_t handed = 0;
  bool refused = false;
  bool no_room = false;
  while (have && !refused) {
    for (std::size_t i = 0; i < piece.count && !refused; ++i) {
      if (hand_over(piece.records[i], sink, context, texts, no_room)) ++handed;
      else refused = true;
    }
    if (no_room) {
      why = WalkStop::no_memory;
      refused = false;
      break;
    }
    if (!refused) have = next < end && fill_piece(piece, next, end, why);
  }
  if (!refused && why == WalkStop::none && next < end) why = WalkStop::torn_down;   // stopped before the end
  if (whole_out) *whole_out = why == WalkStop::none;
  if (why_out) *why_out = why;
  return handed;
}
