// The three saves: objectJournalSave, objectRegistrySave and objectViewerSave, each one file
// written whole or not at all (tracer/output/save_file.h) by its writer in output/ or viewer/.
#include <string>

#include "hostbind/code/symbols.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/output/save_file.h"
#include "tracer/output/saved_files.h"
#include "tracer/viewer/viewer_save.h"

namespace {

// Writes `path` through a SaveFile: `write` gets the open file and returns the rows it gave it,
// or -1 (with `reason` set when the fault was not the file's: the copy could not be made). What
// it returns and prints is what each save does (tracer/commands/leak_commands.h).
int save_to(const char* command, const char* path, std::int64_t (*write)(SaveFile& file, std::string& reason)) {
  if (!path || !*path) {
    tsh_BlPrintf("%s() - can't save to an empty path. Usage: %s(string path)", command, command);
    return -1;
  }
  std::string reason;
  std::int64_t rows = -1;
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
  if (rows < 0) {
    tsh_BlPrintf("%s() - can't save %s: %s", command, path, reason.c_str());
    return -1;
  }
  return result_int(static_cast<std::uint64_t>(rows));
}

}  // namespace

int TS_journal_save(unsigned int, int, const char** argv) {
  return save_to("objectJournalSave", argv[1], write_journal_file);
}

int TS_registry_save(unsigned int, int, const char** argv) {
  return save_to("objectRegistrySave", argv[1], write_registry_file);
}

int TS_viewer_save(unsigned int, int, const char** argv) {
  return save_to("objectViewerSave", argv[1], write_viewer_file);
}
