#pragma once
// The text of a journal record, made when the line is read; each kind's name in it comes from
// rules/journal_kinds.tsv. Byte for byte what the C runtime's formatter makes of the journal's
// formats (the address as "0x%08x" prints it, lengths and results as %d prints them), by a formatter of our own for these fixed shapes; the class name of
// an onAdd line, the one text from the game a line holds, follows the rule of names
// (tracer/base/name_text.h), so no name can add a field or a line.
#include <cstddef>
#include <string>

#include "tracer/journal/journal_record.h"

// Bytes journal_format writes for the record, NUL included.
std::size_t journal_line_room(const JournalRecord& record);
// Writes the record's line, line feed included, NUL-terminated, into `out` (journal_line_room
// bytes); returns its length without the NUL.
std::size_t journal_format(const JournalRecord& record, char* out);
// The same as a string (may throw std::bad_alloc).
std::string journal_line(const JournalRecord& record);
