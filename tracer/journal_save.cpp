// objectJournalSave(path): the journal's lines as objectJournalPrintJournal prints them, each
// line's stored text with its "\n", in a file written whole or not at all.
#include <climits>

#include "tracer/journal_walk.h"
#include "tracer/leak_commands.h"
#include "tracer/save_file.h"

namespace {
// The same walk as printing: pieces copied under the lock, written outside it. A failed write
// stops the walk; the save then reports the failure and leaves the target as it was.
int write_journal(SaveFile& file) {
  auto write = [](const char* line, std::size_t length, void* context) {
    return static_cast<SaveFile*>(context)->write(line, length);
  };
  std::size_t lines = journal_walk(write, &file);
  return lines > INT_MAX ? INT_MAX : static_cast<int>(lines);
}
}  // namespace

int TS_journal_save(unsigned int, int, const char** argv) {
  return save_to("objectJournalSave", argv[1], write_journal);
}
