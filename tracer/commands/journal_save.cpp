// objectJournalSave(path): the journal's lines as objectJournalPrintJournal prints them, each
// line's stored text with its "\n", in a file written whole or not at all.
#include "tracer/commands/arguments.h"
#include "tracer/journal/journal_walk.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/output/save_file.h"

// The same walk as printing, written outside the lock. A failed write stops it; so does a walk
// that could not hand over every line (lines dropped before they were copied, teardown, or no
// heap room): the save then fails with that reason and leaves the target as it was, rather than
// write a journal with gaps.
int write_journal_file(SaveFile& file, std::string& reason) {
  auto write = [](const char* line, std::size_t length, void* context) {
    return static_cast<SaveFile*>(context)->write(line, length);
  };
  bool whole = true;
  WalkStop why = WalkStop::none;
  std::size_t lines = journal_walk(write, &file, &whole, &why);
  if (!whole) {
    reason = walk_stop_text(why);
    return -1;
  }
  return result_int(lines);
}

int TS_journal_save(unsigned int, int, const char** argv) {
  return save_to("objectJournalSave", argv[1], write_journal_file);
}
