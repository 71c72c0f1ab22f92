#include "tracer/journal_walk.h"

#include <cstdint>
#include <cstring>

#include "tracer/heap.h"
#include "tracer/journal.h"
#include "tracer/journal_format.h"
#include "tracer/lock.h"
#include "tracer/mapped_text.h"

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
  void* heap_text = nullptr;
  bool on_heap = false;

  ~Piece() {
    tracer_heap_give(heap_text);
    if (on_heap) {
      tracer_heap_give(records);
      tracer_heap_give(text);
    }
  }
};

struct BoundedRoom {
  JournalRecord records[kPieceRecords];
  alignas(JournalText) char text[kPieceText];
};

// Room for every record in [next, end) and all texts held, from the plug-in's heap; the caller
// holds the lock, so the journal cannot change between measuring and copying.
bool take_whole_room(Piece& piece, std::size_t records) {
  std::size_t text_room = object_journal.text_bytes() + object_journal.texts() * (alignof(JournalText) - 1);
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
  return true;
}

// Copies the next run of lines [next, end) into the piece and advances `next` past it; the caller
// holds the lock. Lines popped since the last piece are skipped (and `whole` cleared). False
// when none is left or a text found no room.
bool copy_locked(Piece& piece, std::uint64_t& next, std::uint64_t end, bool& whole) {
  tracer_heap_give(piece.heap_text);
  piece.heap_text = nullptr;
  piece.count = 0;
  std::size_t text_used = 0;
  if (next < object_journal.first_sequence()) {
    whole = false;
    next = object_journal.first_sequence();
  }
  while (next < end && piece.count < piece.capacity) {
    JournalRecord r = object_journal.at_sequence(next);
    if (r.kind == JournalKind::Text) {
      const auto* t = reinterpret_cast<const JournalText*>(r.value);
      std::size_t bytes = text_bytes(t);
      void* copy;
      if (text_used + bytes <= piece.text_room) {
        copy = piece.text + text_used;
        text_used += bytes;
      } else if (piece.count > 0) {
        break;   // the next piece starts with it
      } else if ((copy = tracer_heap_take(bytes))) {
        piece.heap_text = copy;
      } else {
        whole = false;
        return false;
      }
      std::memcpy(copy, t, offsetof(JournalText, line) + t->length + 1);
      r.value = reinterpret_cast<std::uintptr_t>(copy);
    }
    piece.records[piece.count++] = r;
    ++next;
  }
  return piece.count > 0;
}

bool take_piece(Piece& piece, std::uint64_t& next, std::uint64_t end, bool& whole) {
  TracerGuard guard;
  return tracer_live && copy_locked(piece, next, end, whole);
}

// Formats one record and hands it over. False stops the walk: the sink refused the line, or
// (`whole` cleared) the line found no heap room. An onAdd's class name is read only if it is
// still mapped.
bool hand_over(JournalRecord r, JournalSink sink, void* context, MappedTexts& texts, bool& whole) {
  if (r.kind == JournalKind::Text) {
    const auto* t = reinterpret_cast<const JournalText*>(r.value);
    return sink(t->line, t->length, context);
  }
  if (r.kind == JournalKind::OnAdd)
    r.value = reinterpret_cast<std::uintptr_t>(texts.check(reinterpret_cast<const char*>(r.value)));
  std::size_t room = journal_line_room(r);
  char local[kLineRoom];
  char* line = room <= sizeof local ? local : static_cast<char*>(tracer_heap_take(room));
  if (!line) {
    whole = false;
    return false;
  }
  std::size_t length = journal_format(r, line);
  bool go_on = sink(line, length, context);
  if (line != local) tracer_heap_give(line);
  return go_on;
}

}  // namespace

std::size_t journal_walk(JournalSink sink, void* context, bool* whole_out) {
  bool whole = true;
  std::uint64_t next, end;
  Piece piece;
  BoundedRoom bounded;
  bool have = false;
  {
    TracerGuard guard;
    if (!tracer_live) return 0;
    next = object_journal.first_sequence();
    end = object_journal.end_sequence();
    if (next < end && take_whole_room(piece, static_cast<std::size_t>(end - next)))
      have = copy_locked(piece, next, end, whole);
  }
  if (!piece.on_heap) {
    piece.records = bounded.records;
    piece.capacity = kPieceRecords;
    piece.text = bounded.text;
    piece.text_room = kPieceText;
    have = next < end && take_piece(piece, next, end, whole);
  }
  MappedTexts texts;
  std::size_t handed = 0;
  bool refused = false;
  while (have && !refused) {
    for (std::size_t i = 0; i < piece.count && !refused; ++i) {
      if (hand_over(piece.records[i], sink, context, texts, whole)) ++handed;
      else refused = true;
    }
    if (!refused) have = next < end && take_piece(piece, next, end, whole);
  }
  if (!refused && next < end) whole = false;   // stopped before the end: teardown or no room
  if (whole_out) *whole_out = whole;
  return handed;
}
