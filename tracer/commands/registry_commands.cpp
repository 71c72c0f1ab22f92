// The registry's console commands. Each copies what it needs from the registry under the tracer
// lock and formats and prints outside it: the host may allocate while printing, which
// runs a detour that needs the lock.
#include <cstring>
#include <string>
#include <vector>

#include "hostbind/code/symbols.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/attribution/session/session.h"
#include "tracer/attribution/site_names.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/output/registry_report.h"
#include "tracer/output/registry_rows.h"
#include "tracer/scan/reach_scan.h"
#include "tracer/state/tracer_state.h"

// The mark takes its place among the journal's lines under the journal's lock: its sequence is
// the number of lines added before it.
int TS_mark(unsigned int, int argc, const char** argv) {
  unsigned number;
  std::uint64_t sequence;
  std::uint32_t time;
  {
    auto journal = tracer.journal();   // the liveness check; the generation moves without a lock
    // After shutdown the command returns 0 and neither the generation nor the session's marks
    // change.
    if (!journal) return 0;
    number = tracer.mark();
    sequence = journal->end_sequence();
    time = journal_clock();
  }
  // By now the generation has moved and the journal's lock is released. A failure here loses only
  // the label, sequence and time: the mark still counts for later reports and its number is still
  // returned.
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

bool report_scope_from(const char* command, int argc, const char** argv, ReportScope& scope) {
  scope = ReportScope{};
  scope.generation = scope.since = tracer.generation();
  if (argc > 2 && *argv[2]) {
    int mark = argument_int(argv[2]);
    if (mark < 0 || static_cast<unsigned>(mark) > scope.generation) {
      tsh_BlPrintf("%s() - there is no mark %d (the latest is %u)", command, mark, scope.generation);
      return false;
    }
    scope.since = static_cast<unsigned>(mark);
    scope.since_mark = true;
  }
  if (argc > 3) {
    if (_stricmp(argv[3], "site") == 0) scope.by = ReportBy::site;
    else if (_stricmp(argv[3], "stack") == 0) scope.by = ReportBy::stack;
    else if (_stricmp(argv[3], "script") == 0) scope.by = ReportBy::script;
    else {
      tsh_BlPrintf("%s() - can't group by \"%s\": by site, stack or script", command, class_text(argv[3]).c_str());
      return false;
    }
  }
  scope.stacks_not_stored = allocation_stacks().refused();
  scope.by_reach = scan_made();
  return true;
}

void fill_mark_label(ReportScope& scope) {
  if (scope.since_mark)
    for (const SessionMark& m : session_marks())
      if (m.number == scope.since) scope.mark_label = m.label;
}

int TS_report(unsigned int, int argc, const char** argv) {
  int rows = argument_int(argv[1]);
  if (rows < 1) {
    tsh_BlPrintf("objectRegistryReport() - can't show less than one row");
    return 0;
  }
  ReportScope scope;
  if (!report_scope_from("objectRegistryReport", argc, argv, scope)) return 0;
  std::vector<alloc_struct> records;
  std::vector<std::string> lines;
  unsigned generation = 0;
  bool made = false;
  try {
    fill_mark_label(scope);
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
