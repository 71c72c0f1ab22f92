// The registry's console commands. Each copies what it needs from the registry under the tracer
// lock and formats and prints outside it: the host may allocate while printing, which
// runs a detour that needs the lock.
#include <cstring>
#include <string>
#include <vector>

#include "hostbind/symbols.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/attribution/session/session.h"
#include "tracer/attribution/site_names.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/output/registry_report.h"
#include "tracer/output/registry_rows.h"
#include "tracer/state/tracer_state.h"

// The mark takes its place among the journal's lines under the journal's lock: its sequence is
// the number of lines added before it.
int TS_mark(unsigned int, int argc, const char** argv) {
  unsigned number;
  std::uint64_t sequence;
  std::uint32_t time;
  {
    auto journal = tracer.journal();   // the liveness check; the generation moves without a lock
    if (!journal) return 0;
    number = tracer.mark();
    sequence = journal->end_sequence();
    time = journal_clock();
  }
  try {
    add_session_mark(make_mark(number, sequence, time, argc > 1 ? argv[1] : nullptr));
  } catch (...) {
    tsh_BlPrintf("objectRegistryMark() - not enough memory to keep mark %u's label and time", number);
  }
  return result_int(number);
}

int TS_count(unsigned int, int, const char**) {
  auto journal = tracer.journal();
  return journal ? result_int(tracer.tracked_blocks()) : 0;
}

int TS_report(unsigned int, int argc, const char** argv) {
  int rows = argument_int(argv[1]);
  if (rows < 1) {
    tsh_BlPrintf("objectRegistryReport() - can't show less than one row");
    return 0;
  }
  ReportScope scope{tracer.generation(), tracer.generation()};
  if (argc > 2 && *argv[2]) {
    int mark = argument_int(argv[2]);
    if (mark < 0 || static_cast<unsigned>(mark) > scope.generation) {
      tsh_BlPrintf("objectRegistryReport() - there is no mark %d (the latest is %u)", mark, scope.generation);
      return 0;
    }
    scope.since = static_cast<unsigned>(mark);
    scope.since_mark = true;
  }
  if (argc > 3) {
    if (_stricmp(argv[3], "site") == 0) scope.by = ReportBy::site;
    else if (_stricmp(argv[3], "stack") == 0) scope.by = ReportBy::stack;
    else if (_stricmp(argv[3], "script") == 0) scope.by = ReportBy::script;
    else {
      tsh_BlPrintf("objectRegistryReport() - can't group by \"%s\": by site, stack or script",
                   class_text(argv[3]).c_str());
      return 0;
    }
  }
  scope.stacks_not_stored = allocation_stacks().refused();
  std::vector<alloc_struct> records;
  std::vector<std::string> lines;
  unsigned generation = 0;
  bool made = false;
  try {
    if (scope.since_mark)
      for (const SessionMark& m : session_marks())
        if (m.number == scope.since) scope.mark_label = m.label;
    if (copy_records(scope.since, records, generation)) {
      SiteNames sites;
      lines = report_lines(records, scope, rows, sites);
      made = true;
    }
  } catch (...) {
  }
  if (!made) {
    tsh_BlPrintf("objectRegistryReport() - not enough memory for the report");
    return 0;
  }
  for (const std::string& line : lines) tsh_BlPrintf("%s", line.c_str());
  return result_int(records.size());
}
