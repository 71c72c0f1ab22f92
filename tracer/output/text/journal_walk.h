#pragma once
#include <cstddef>
#include <cstdint>

// Takes one finished journal line: its text and length, the line feed included (as stored),
// NUL-terminated. Returns false to stop the walk.
using JournalSink = bool (*)(const char* line, std::size_t length, void* context);

// Hands the journal's lines to `sink`, oldest first, and returns how many the sink took (a line
// it refused by returning false is not counted). Takes the journal's lock itself, the caller must
// not hold a tracer lock; the sink runs without one, so it may print through the host.
//
// The walk hands over the journal as it was when the walk began, whole: it fixes [front, end)
// then and pins the front (JournalStore::Pin), so lines that fall off the front meanwhile (a full
// journal while any thread allocates, or the console's pops, clears and a lowered limit) keep
// their storage until the walk has handed them over, and lines added meanwhile lie past the end,
// never walked into. It reads the records in slices of kWalkSliceRecords, each copied under the
// journal's lock (appending threads never wait for it; one that opens a chunk meanwhile waits for
// one slice's copy at most); it formats and hands over each slice with no lock held, and moves its
// pin past the slice when it comes back for the next, releasing what fell off the front behind it.
//
// Memory: what a walk keeps beyond the live journal is the storage of lines of its snapshot that
// fell off the front before it handed them over: records of [pin, front), never more than the
// lines held when it began (at most limit + 1 records, 24 bytes each with its key; the chunks
// round that up by two 24 KiB chunks of each thread's log at most, those its two ends lie in),
// however long the walk takes: the pin only moves on, lines added after the walk began are
// released as they fall off (JournalStore::release_below), and everything at or past the front
// is the journal's own. Besides that it takes one slice on its stack and, for a line longer than
// 256 bytes, room for that line on the heap.
//
// `whole`, when given, tells whether every line held at the start was handed over: false if the
// walk stopped early (at teardown, or a line that found no heap room); a sink's own refusal leaves
// it true. `why`, when given, says which.
constexpr std::size_t kWalkSliceRecords = 512;
enum class WalkStop { none, torn_down, no_memory };
std::size_t journal_walk(JournalSink sink, void* context, bool* whole = nullptr, WalkStop* why = nullptr);
// The same walk, each line with its record's time (journal_clock). `first`, when given, gets the
// sequence number of the first line the walk hands over before the sink's first call (and the
// end of the journal when it holds none).
using TimedJournalSink = bool (*)(const char* line, std::size_t length, std::uint32_t time, void* context);
std::size_t journal_walk_timed(TimedJournalSink sink, void* context, bool* whole = nullptr, WalkStop* why = nullptr,
                               std::uint64_t* first = nullptr);
// The reason of a walk that was not whole, as a save reports it.
const char* walk_stop_text(WalkStop why);
