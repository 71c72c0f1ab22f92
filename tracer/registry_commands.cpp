// The registry's console commands. Each copies what it needs from the registry under the tracer
// lock and formats, prints or writes outside it: the host may allocate while printing, which
// runs a detour that needs the lock.
#include <cstring>
#include <string>
#include <vector>

#include "hostbind/symbols.h"
#include "tracer/arguments.h"
#include "tracer/leak_commands.h"
#include "tracer/lock.h"
#include "tracer/registry_report.h"
#include "tracer/registry_rows.h"
#include "tracer/save_file.h"
#include "tracer/site_names.h"

// A live tracer returns at least 1, so 0 can only mean that the tracer is gone.
int TS_mark(unsigned int, int, const char**) {
  TracerGuard guard;
  return tracer_live ? static_cast<int>(mem_map.mark()) : 0;
}

int TS_count(unsigned int, int, const char**) {
  TracerGuard guard;
  return tracer_live ? result_int(mem_map.size()) : 0;
}

// Reports on the current generation only. The result is the number of records copied, not the
// number of lines printed, and 0 also stands for a bad argument or a failure.
int TS_report(unsigned int, int, const char** argv) {
  int rows = argument_int(argv[1]);
  if (rows < 1) {
    tsh_BlPrintf("objectRegistryReport() - can't show less than one row");
    return 0;
  }
  std::vector<alloc_struct> records;
  std::vector<std::string> lines;
  unsigned generation = 0;
  // Tells a failed copy or an exception from a generation that merely has no records.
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
  // Printed through "%s" so that a percent sign in a line is not read as a format.
  for (const std::string& line : lines) tsh_BlPrintf("%s", line.c_str());
  return result_int(records.size());
}

// Shared frame of a save: write fills the file and returns its row count, or a negative number if
// it could not copy the records. The result is that count once the commit succeeded, otherwise -1
// with the reason printed.
int save_to(const char* command, const char* path, int (*write)(SaveFile& file)) {
  if (!path || !*path) {
    tsh_BlPrintf("%s() - can't save to an empty path. Usage: %s(string path)", command, command);
    return -1;
  }
  std::string reason;
  int rows = -1;
  try {
    SaveFile file(path);
    rows = write(file);
    // A negative count skips the commit. If the file itself reports no failure, the copy is what
    // failed.
    if (rows < 0 || !file.commit()) {
      reason = file.failed() ? file.reason() : "not enough memory for the copy";
      rows = -1;
    }
  } catch (...) {
    reason = "not enough memory for the copy";
    // The exception may come after write returned a count, which would otherwise pass for success.
    rows = -1;
  }
  if (rows < 0) tsh_BlPrintf("%s() - can't save %s: %s", command, path, reason.c_str());
  return rows;
}

int write_registry_file(SaveFile& file) {
  std::vector<alloc_struct> records;
  unsigned generation;
  if (!copy_records(false, records, generation)) return -1;
  SiteNames sites;
  file.write(kRegistryFileHeader, std::strlen(kRegistryFileHeader));
  for (const alloc_struct& r : records) {
    std::string row = registry_file_row(r, sites);
    // Stops at the first failed write, yet the full count is still returned; the commit in save_to
    // decides whether the save succeeded.
    if (!file.write(row.data(), row.size())) break;
  }
  return result_int(records.size());
}

int TS_registry_save(unsigned int, int, const char** argv) {
  return save_to("objectRegistrySave", argv[1], write_registry_file);
}
