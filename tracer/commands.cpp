// The tracer's console commands. Each takes the tracer lock for its work on the journal, the
// limit and the flag, and releases it before calling the host's print function: the host may
// allocate while printing, which runs a detour that needs the lock.
#include "tracer/commands.h"

#include <cstring>

#include "hostbind/symbols.h"
#include "tracer/arguments.h"
#include "tracer/journal.h"
#include "tracer/journal_walk.h"
#include "tracer/lock.h"

void TS_trace(unsigned int, int, const char** argv) {
  bool on = argument_int(argv[1]) != 0 || _stricmp(argv[1], "true") == 0;
  bool was_on;
  {
    TracerGuard guard;
    if (!tracer_live) return;
    was_on = journaling_active.load(std::memory_order_relaxed);
    journaling_active.store(on, std::memory_order_relaxed);
  }
  if (on) tsh_BlPrintf(was_on ? "Zelvin is already enabled." : "Zelvin is enabled.");
  else tsh_BlPrintf(was_on ? "Zelvin is disabled." : "Zelvin is already disabled.");
}

int TS_getLineCount(unsigned int, int, const char**) {
  TracerGuard guard;
  return tracer_live ? static_cast<int>(object_journal.size()) : 0;
}

int TS_getLineLimit(unsigned int, int, const char**) {
  TracerGuard guard;
  return static_cast<int>(LIMIT_LINES);
}

void TS_setLineLimit(unsigned int, int, const char** argv) {
  int limit = argument_int(argv[1]);
  if (limit < 1) {
    tsh_BlPrintf("objectJournalSetLineLimit() - can't have limit less than 1");
    return;
  }
  TracerGuard guard;
  LIMIT_LINES = static_cast<unsigned int>(limit);
}

int TS_popLines(unsigned int, int, const char** argv) {
  int amount = argument_int(argv[1]);
  if (amount < 1) {
    tsh_BlPrintf("objectJournalPopLines() - can't remove less than one line");
    return 0;
  }
  TracerGuard guard;
  if (!tracer_live) return 0;
  return static_cast<int>(object_journal.pop_front(static_cast<std::size_t>(amount)));
}

int TS_clear(unsigned int, int, const char**) {
  TracerGuard guard;
  if (!tracer_live) return 0;
  return result_int(object_journal.clear());
}

int TS_print_journal(unsigned int, int, const char**) {
  // The walk releases the lock around each print: the host may allocate while printing, and
  // the lines that adds are not walked into.
  auto print = [](const char* line, std::size_t, void*) {
    tsh_BlPrintf("%s", line);
    return true;
  };
  return result_int(journal_walk(print, nullptr));
}

int TS_getDropCount(unsigned int, int, const char**) {
  TracerGuard guard;
  return tracer_live ? result_int(object_journal.dropped()) : 0;
}
