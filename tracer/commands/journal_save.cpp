// objectJournalSave(path): the journal file of version 2 (docs/formats.md) in a file written
// whole or not at all: the session header, then each line's time, a tab, and the line as
// objectJournalPrintJournal prints it, with its "\n".
#include <cstdio>
#include <cstring>

#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/journal/journal_walk.h"
#include "tracer/output/save_file.h"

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

// An onAdd line ends in the class name, the one text from the game a journal line holds. In the
// file that name reads '?' for every byte below 0x20, DEL and above, as the registry's class column
// does, so no name can add a field or a line; every other line is written as it is.
bool write_line(SaveFile& file, const char* line, std::size_t length) {
  static const char kOnAdd[] = "\tSimObject::onAdd\t";
  const std::size_t address = sizeof "0x00000000" - 1;
  const std::size_t name = address + sizeof kOnAdd - 1;
  if (length <= name || std::memcmp(line + address, kOnAdd, sizeof kOnAdd - 1) != 0) return file.write(line, length);
  std::size_t end = line[length - 1] == '\n' ? length - 1 : length;
  std::size_t run = 0;   // start of the bytes not yet written
  for (std::size_t i = name; i < end; ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if (!file.write(line + run, i - run) || !file.write("?", 1)) return false;
    run = i + 1;
  }
  return file.write(line + run, length - run);
}

}  // namespace

// The same walk as printing, written outside the lock. A failed write stops it; so does a walk
// that could not hand over every line (teardown, or no heap room for a line): the save then fails
// with that reason and leaves the target as it was, rather than write a journal with gaps.
int write_journal_file(SaveFile& file, std::string& reason) {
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
    return f->file->write(stamp, static_cast<std::size_t>(n)) && write_line(*f->file, line, length);
  };
  bool whole = true;
  WalkStop why = WalkStop::none;
  std::size_t lines = journal_walk_timed(write, &out, &whole, &why, &out.first);
  if (!whole) {
    reason = walk_stop_text(why);
    return -1;
  }
  if (!out.headed && !out.head()) return -1;
  return result_int(lines);
}

int TS_journal_save(unsigned int, int, const char** argv) {
  return save_to("objectJournalSave", argv[1], write_journal_file);
}
