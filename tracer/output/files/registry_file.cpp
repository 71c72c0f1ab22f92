// The registry file (docs/formats.md) and the session header line both saved files begin with.
#include <cstring>
#include <vector>

#include "tracer/attribution/session/file_header.h"
#include "tracer/attribution/session/session.h"
#include "tracer/attribution/frames/site_names.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/output/text/registry_rows.h"
#include "tracer/output/files/save_file.h"
#include "tracer/output/files/saved_files.h"
#include "tracer/state/tracer_state.h"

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

std::int64_t write_registry_file(SaveFile& file, std::string& reason) {
  std::vector<alloc_struct> records;
  unsigned generation;
  unsigned limit = 0;
  std::uint64_t first = 0;
  if (!journal_limit(limit, &first) || !copy_records(0, records, generation)) {
    reason = !tracer.journal() ? "the tracer is shut down" : "not enough memory for the copy";
    return -1;
  }
  SiteNames sites;
  std::string header = saved_file_header("registry", first, limit, kRegistryFileVersion);
  if (!file.write(header.data(), header.size())) return -1;
  if (!file.write(kRegistryFileHeader, std::strlen(kRegistryFileHeader))) return -1;
  std::int64_t rows = 0;
  for (const alloc_struct& r : records) {
    std::string row = registry_file_row(r, sites);
    if (!file.write(row.data(), row.size())) return -1;
    if ((++rows & 0xFFFF) == 0) tracer.top_up_journal();   // as in copy_records
  }
  return rows;
}
