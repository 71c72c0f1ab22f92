#include "tracer/journal_walk.h"

#include <cstdint>
#include <cstring>

#include "tracer/heap.h"
#include "tracer/journal.h"
#include "tracer/journal_format.h"
#include "tracer/lock.h"

namespace {

constexpr std::size_t kPieceRecords = 256;
constexpr std::size_t kPieceText = 8192;
constexpr std::size_t kLineRoom = 256;

// A run of records copied under the lock. Text records point at copies of their text, in
// `text` or, for one text longer than all of it, in a heap block of the piece's own.
struct Piece {
  JournalRecord records[kPieceRecords];
  alignas(JournalText) char text[kPieceText];
  std::size_t count = 0;
  void* heap_text = nullptr;

  ~Piece() { tracer_heap_give(heap_text); }
};

std::size_t text_bytes(const JournalText* t) {
  std::size_t n = offsetof(JournalText, line) + t->length + 1;
  return (n + alignof(JournalText) - 1) & ~(alignof(JournalText) - 1);
}

// Copies the next piece of lines [next, end) and advances `next` past it. False when none is left
// or the walk must stop.
bool take_piece(Piece& piece, std::uint64_t& next, std::uint64_t end) {
  tracer_heap_give(piece.heap_text);
  piece.heap_text = nullptr;
  piece.count = 0;
  std::size_t text_used = 0;
  TracerGuard guard;
  if (!tracer_live) return false;
  if (next < object_journal.first_sequence()) next = object_journal.first_sequence();
  while (next < end && piece.count < kPieceRecords) {
    JournalRecord r = object_journal.at_sequence(next);
    if (r.kind == JournalKind::Text) {
      const auto* t = reinterpret_cast<const JournalText*>(r.value);
      std::size_t bytes = text_bytes(t);
      void* copy;
      if (text_used + bytes <= kPieceText) {
        copy = piece.text + text_used;
        text_used += bytes;
      } else if (piece.count > 0) {
        break;   // the next piece starts with it
      } else if ((copy = tracer_heap_take(bytes))) {
        piece.heap_text = copy;
      } else {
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

// Formats one record and hands it over; false stops the walk.
bool hand_over(const JournalRecord& r, JournalSink sink, void* context) {
  if (r.kind == JournalKind::Text) {
    const auto* t = reinterpret_cast<const JournalText*>(r.value);
    return sink(t->line, t->length, context);
  }
  std::size_t room = journal_line_room(r);
  char local[kLineRoom];
  char* line = room <= sizeof local ? local : static_cast<char*>(tracer_heap_take(room));
  if (!line) return false;
  std::size_t length = journal_format(r, line);
  bool go_on = sink(line, length, context);
  if (line != local) tracer_heap_give(line);
  return go_on;
}

}  // namespace

std::size_t journal_walk(JournalSink sink, void* context) {
  std::uint64_t next, end;
  {
    TracerGuard guard;
    if (!tracer_live) return 0;
    next = object_journal.first_sequence();
    end = object_journal.end_sequence();
  }
  Piece piece;
  std::size_t handed = 0;
  while (take_piece(piece, next, end)) {
    for (std::size_t i = 0; i < piece.count; ++i) {
      if (!hand_over(piece.records[i], sink, context)) return handed;
      ++handed;
    }
  }
  return handed;
}
