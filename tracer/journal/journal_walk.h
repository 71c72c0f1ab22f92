#pragma once
#include <cstddef>
#include <cstdint>

// Takes one finished journal line: its text and length, the line feed included (as stored),
// NUL-terminated. Returns false to stop the walk.
using JournalSink = bool (*)(const char* line, std::size_t length, void* context);

// Hands the journal's lines to `sink`, oldest first, and returns how many the sink took (a line
// it refused by returning false is not counted). Takes the tracer lock itself, the caller must
// not hold it; the sink runs without it, so it may print through the host.
//
// The walk hands over the journal as it was when the walk started: every record is copied into
// one heap block before any is formatted, so lines popped or added meanwhile (the host may
// allocate while printing) change nothing of what is handed over. The copy is made in slices of
// at most kWalkSliceRecords (2048) records, each under the journal's lock alone, so a thread that
// journals waits for one slice at most; the copy outruns any journal's appends, so a slice
// resumes where the last one stopped. When the plug-in's heap cannot hold the whole copy (a
// journal of tens of millions of lines), the walk goes in bounded pieces instead, each copied
// and then handed over. Either way each slice resumes at the next line wanted or, if that has
// gone meanwhile, at the oldest still held; lines added meanwhile lie past the end fixed at the
// start and are never walked into.
//
// `whole`, when given, tells whether every line held at the start was handed over: false if
// lines popped meanwhile were skipped, or the walk stopped early (at teardown, or a line whose
// text found no heap room); a sink's own refusal leaves it true. `why`, when given, says which.
constexpr std::size_t kWalkSliceRecords = 2048;
enum class WalkStop { none, overtaken, torn_down, no_memory };
std::size_t journal_walk(JournalSink sink, void* context, bool* whole = nullptr, WalkStop* why = nullptr);
// The same walk, each line with its record's time (journal_clock). `first`, when given, gets the
// sequence number of the first line the walk hands over before the sink's first call (and the
// end of the journal when it holds none).
using TimedJournalSink = bool (*)(const char* line, std::size_t length, std::uint32_t time, void* context);
std::size_t journal_walk_timed(TimedJournalSink sink, void* context, bool* whole = nullptr, WalkStop* why = nullptr,
                               std::uint64_t* first = nullptr);
// The reason of a walk that was not whole, as a save reports it.
const char* walk_stop_text(WalkStop why);
