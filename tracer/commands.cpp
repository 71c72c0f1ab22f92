// The tracer's console commands. Each takes the tracer lock for its work on the journal, the
// limit and the flag, and releases it before calling the host's print function: the host may
// allocate while printing, which runs a detour that needs the lock.
#include "tracer/commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "hostbind/symbols.h"
#include "tracer/arguments.h"
#include "tracer/journal.h"
#include "tracer/lock.h"

void TS_trace(unsigned int, int, const char** argv) {
  bool on = argument_int(argv[1]) != 0 || _stricmp(argv[1], "true") == 0;
  bool was_on;
  {
    TracerGuard guard;
    if (!tracer_live) return;
    was_on = journaling_active;
    journaling_active = on;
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
  int removed = 0;
  while (removed < amount && !object_journal.empty()) {
    object_journal.pop_front();
    ++removed;
  }
  return removed;
}

int TS_clear(unsigned int, int, const char**) {
  TracerGuard guard;
  if (!tracer_live) return 0;
  int count = static_cast<int>(object_journal.size());
  object_journal.clear();
  return count;
}

int TS_print_journal(unsigned int, int, const char**) {
  // A snapshot, so the lock is not held across the host's print calls and lines that those
  // calls add (the host may allocate while printing) are not walked into.
  std::vector<std::string> lines;
  try {
    TracerGuard guard;
    if (!tracer_live) return 0;
    lines.assign(object_journal.begin(), object_journal.end());
  } catch (...) {
    return 0;   // the plug-in's heap could not hold the snapshot
  }
  for (const std::string& line : lines) tsh_BlPrintf("%s", line.c_str());
  return static_cast<int>(lines.size());
}
