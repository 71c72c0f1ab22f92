// The tracer's console commands. Each takes the journal's lock for its work on the journal, the
// limit and the switch, and releases it before calling the host's print function: the host may
// allocate while printing, which runs a detour that needs the lock.
#include "tracer/commands/commands.h"

#include <cstring>

#include "hostbind/code/symbols.h"
#include "tracer/commands/arguments.h"
#include "tracer/output/journal_walk.h"
#include "tracer/state/tracer_state.h"

void TS_trace(unsigned int, int, const char** argv) {
  const char* text = argv[1] ? argv[1] : "";
  bool on = argument_int(text) != 0 || _stricmp(text, "true") == 0;
  bool was_on;
  {
    auto journal = tracer.journal();
    if (!journal) return;
    was_on = tracer.tracing();
    tracer.set_tracing(journal, on);
  }
  if (on) tsh_BlPrintf(was_on ? "Zelvin is already enabled." : "Zelvin is enabled.");
  else tsh_BlPrintf(was_on ? "Zelvin is disabled." : "Zelvin is already disabled.");
}

int TS_getLineCount(unsigned int, int, const char**) {
  auto journal = tracer.journal();
  return journal ? result_int(journal->size()) : 0;
}

int TS_getLineLimit(unsigned int, int, const char**) {
  auto journal = tracer.journal();
  return journal ? result_int(journal->limit()) : 0;
}

void TS_setLineLimit(unsigned int, int, const char** argv) {
  int limit = argument_int(argv[1]);
  if (limit < 1) {
    tsh_BlPrintf("objectJournalSetLineLimit() - can't have limit less than 1");
    return;
  }
  if (auto journal = tracer.journal()) journal->set_limit(static_cast<unsigned int>(limit));
}

int TS_popLines(unsigned int, int, const char** argv) {
  int amount = argument_int(argv[1]);
  if (amount < 1) {
    tsh_BlPrintf("objectJournalPopLines() - can't remove less than one line");
    return 0;
  }
  auto journal = tracer.journal();
  return journal ? result_int(journal->pop_front(static_cast<std::size_t>(amount))) : 0;
}

int TS_clear(unsigned int, int, const char**) {
  auto journal = tracer.journal();
  return journal ? result_int(journal->clear()) : 0;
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
  auto journal = tracer.journal();
  return journal ? result_int(journal->dropped()) : 0;
}
