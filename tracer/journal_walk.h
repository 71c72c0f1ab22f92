#pragma once
#include <cstddef>

// Takes one finished journal line: its text and length, the line feed included (as stored),
// NUL-terminated. Returns false to stop the walk.
using JournalSink = bool (*)(const char* line, std::size_t length, void* context);

// Hands the journal's lines to `sink`, oldest first, and returns how many the sink took (a line
// it refused by returning false is not counted). Takes the tracer lock itself, the caller must
// not hold it; the sink runs without it, so it may print through the host.
//
// The walk covers the lines held when it starts and goes in pieces: each piece copies a bounded
// run of records under the lock (resuming at the next line wanted, or at the oldest still held if
// that has gone) and formats them outside it. Lines popped or cleared meanwhile that the walk had
// not yet copied are skipped; lines added meanwhile (the host's print may allocate) lie past the
// end fixed at the start and are never walked into. The walk stops early when the sink refuses a
// line, at teardown, or when a line too long for the walk's own buffers cannot get heap room.
std::size_t journal_walk(JournalSink sink, void* context);
