// The registry's console commands. Each copies what it needs from the registry under the tracer
// lock and formats, prints or writes outside it: the host may allocate while printing, which
// runs a detour that needs the lock.
#include <cstring>
#include <string>
#include <vector>

#include "hostbind/symbols.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/attribution/session/file_header.h"
#include "tracer/attribution/session/session.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/state/tracer_state.h"
#include "tracer/output/registry_report.h"
#include "tracer/output/registry_rows.h"
#include "tracer/output/save_file.h"
#include "tracer/output/site_names.h"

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

bool journal_limit(unsigned& limit, std::uint64_t* first) {
  auto journal = tracer.journal();
  if (!journal) return false;
  limit = journal->limit();
  if (first) *first = journal->first_sequence();
  return true;
}

std::string saved_file_header(const char* kind, std::uint64_t first, unsigned limit, unsigned version) {
  std::vector<SessionMark> marks = session_marks();
  return file_header_line(FileHeader{kind, this_session_id(), limit, first, double(journal_clock()), &marks, version});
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

int save_to(const char* command, const char* path, int (*write)(SaveFile& file, std::string& reason)) {
  if (!path || !*path) {
    tsh_BlPrintf("%s() - can't save to an empty path. Usage: %s(string path)", command, command);
    return -1;
  }
  std::string reason;
  int rows = -1;
  try {
    SaveFile file(path);
    rows = write(file, reason);
    if (rows < 0 || !file.commit()) {
      if (file.failed()) reason = file.reason();
      else if (reason.empty()) reason = "not enough memory for the copy";
      rows = -1;
    }
  } catch (...) {
    reason = "not enough memory for the copy";
    rows = -1;
  }
  if (rows < 0) tsh_BlPrintf("%s() - can't save %s: %s", command, path, reason.c_str());
  return rows;
}

// Returns the rows written, or -1: the copy failed (the reason set) or a write did (the file
// keeps its own reason).
int write_registry_file(SaveFile& file, std::string& reason) {
  std::vector<alloc_struct> records;
  unsigned generation;
  unsigned limit = 0;
  std::uint64_t first = 0;
  if (!journal_limit(limit, &first) || !copy_records(0, records, generation)) {
    reason = tracer_gone() ? "the tracer is shut down" : "not enough memory for the copy";
    return -1;
  }
  SiteNames sites;
  std::string header = saved_file_header("registry", first, limit, kRegistryFileVersion);
  if (!file.write(header.data(), header.size())) return -1;
  if (!file.write(kRegistryFileHeader, std::strlen(kRegistryFileHeader))) return -1;
  std::size_t rows = 0;
  for (const alloc_struct& r : records) {
    std::string row = registry_file_row(r, sites);
    if (!file.write(row.data(), row.size())) return -1;
    ++rows;
  }
  return result_int(rows);
}

bool tracer_gone() { return !tracer.journal(); }

int TS_registry_save(unsigned int, int, const char** argv) {
  return save_to("objectRegistrySave", argv[1], write_registry_file);
}
