#pragma once
#include <list>
#include <string>

#include "tracer/journal_pool.h"

// The object journal: event lines, oldest first, each ending in exactly one "\n". Its nodes
// come from a pool of the plug-in's heap (tracer/journal_pool.h); the lines are std::strings.
using ObjectJournal = std::list<std::string, JournalAllocator<std::string>>;
extern ObjectJournal object_journal;
extern unsigned int LIMIT_LINES;      // the journal holds at most LIMIT_LINES + 1 lines
extern bool journaling_active;        // tracing switch, off at load

// Appends one event line (text without its line end) while tracing is on; drops the oldest
// line first when the journal already holds more than LIMIT_LINES. The caller holds the
// tracer lock (tracer/lock.h) when other threads may run detours or commands.
void journal_event(std::string text);
