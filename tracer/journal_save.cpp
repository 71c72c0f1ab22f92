// objectJournalSave(path): the journal's lines as objectJournalPrintJournal prints them, each
// line's stored text with its "\n", in a file written whole or not at all.
#include <string>
#include <vector>

#include "tracer/journal.h"
#include "tracer/leak_commands.h"
#include "tracer/lock.h"
#include "tracer/save_file.h"

namespace {
// A snapshot under the lock, as printing takes; the file is written outside it.
int write_journal(SaveFile& file) {
  std::vector<std::string> lines;
  {
    TracerGuard guard;
    if (!tracer_live) return -1;
    lines.assign(object_journal.begin(), object_journal.end());
  }
  for (const std::string& line : lines)
    if (!file.write(line.data(), line.size())) break;
  return static_cast<int>(lines.size());
}
}  // namespace

int TS_journal_save(unsigned int, int, const char** argv) {
  return save_to("objectJournalSave", argv[1], write_journal);
}
