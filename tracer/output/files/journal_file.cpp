// The journal file of version 2 (docs/formats.md): the session header, then each line's time, a
// tab, and the line as objectJournalPrintJournal prints it, with its "\n".
#include <cstdio>

#include "tracer/output/text/journal_walk.h"
#include "tracer/output/files/save_file.h"
#include "tracer/output/files/saved_files.h"

namespace {

struct JournalFile {
  SaveFile* file;
  std::uint64_t first = 0;   // set by the walk before its first line
  unsigned limit = 0;
  bool headed = false;

  bool head() {
    headed = true;
    std::string header = saved_file_header("journal", first, limit);
    return file->write(header.data(), header.size());
  }
};

}  // namespace

// The same walk as printing, written outside the lock. A failed write stops it; so does a walk
// that could not hand over every line (teardown, or no heap room for a line): the save then fails
// with that reason and leaves the target as it was, rather than write a journal with gaps.
std::int64_t write_journal_file(SaveFile& file, std::string& reason) {
  JournalFile out{&file};
  if (!journal_limit(out.limit)) {
    reason = "the tracer is shut down";
    return -1;
  }
  auto write = [](const char* line, std::size_t length, std::uint32_t time, void* context) {
    auto* f = static_cast<JournalFile*>(context);
    if (!f->headed && !f->head()) return false;
    char stamp[24];
    int n = std::snprintf(stamp, sizeof stamp, "%u.000\t", time);
    return f->file->write(stamp, static_cast<std::size_t>(n)) && f->file->write(line, length);
  };
  bool whole = true;
  WalkStop why = WalkStop::none;
  std::size_t lines = journal_walk_timed(write, &out, &whole, &why, &out.first);
  if (!whole) {
    reason = walk_stop_text(why);
    return -1;
  }
  if (!out.headed && !out.head()) return -1;
  return static_cast<std::int64_t>(lines);
}
