#pragma once
// One journal line as stored: a small fixed record per event; its text is made only when the
// line is read (journal_format.h).
#include <cstdint>

#include "rules/journal_kinds.h"   // JournalKind and each kind's text, from rules/journal_kinds.tsv

struct JournalRecord {
  JournalKind kind;
  std::uint8_t result;     // Register: low byte of the host's result
  std::uint8_t seen;       // Register: 1 if the object's block was tracked
  std::uint8_t unused;
  std::uint32_t address;   // the block or object
  // Alloc: the length asked for; OnAdd: the class name (static text of the host image or of the
  // plug-in, never copied).
  std::uintptr_t value;
  std::uint32_t time;      // when the event happened; 0 until the clock is kept
};
static_assert(sizeof(JournalRecord) == 16, "journal records stay 16 bytes");
