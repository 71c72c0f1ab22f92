// The registry's console commands. Each copies what it needs from the registry under the tracer
// lock and formats, prints or writes outside it: the host may allocate while printing, which
// runs a detour that needs the lock.
#include <cstring>
#include <string>
#include <vector>

#include "hostbind/symbols.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/state/tracer_state.h"
#include "tracer/output/registry_report.h"
#include "tracer/output/registry_rows.h"
#include "tracer/output/save_file.h"
#include "tracer/output/site_names.h"

int TS_mark(unsigned int, int, const char**) {
  auto journal = tracer.journal();   // the liveness check; the generation moves without a lock
  return journal ? result_int(tracer.mark()) : 0;
}

int TS_count(unsigned int, int, const char**) {
  auto journal = tracer.journal();
  return journal ? result_int(tracer.tracked_blocks()) : 0;
}

int TS_report(unsigned int, int, const char** argv) {
  int rows = argument_int(argv[1]);
  if (rows < 1) {
    tsh_BlPrintf("objectRegistryReport() - can't show less than one row");
    return 0;
  }
  std::vector<alloc_struct> records;
  std::vector<std::string> lines;
  unsigned generation = 0;
  bool made = false;
  try {
    if (copy_records(true, records, generation)) {
      SiteNames sites;
      lines = report_lines(records, generation, rows, sites);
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
  if (!copy_records(false, records, generation)) {
    reason = tracer_gone() ? "the tracer is shut down" : "not enough memory for the copy";
    return -1;
  }
  SiteNames sites;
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
