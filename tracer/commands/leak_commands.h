#pragma once
// The console commands that answer leak questions from the registry, and the two saves.
// Callbacks as in tracer/commands/commands.h: (object, argc, argv), argv[1] the first script argument.
int TS_mark(unsigned int object, int argc, const char** argv);            // objectRegistryMark([label])
int TS_count(unsigned int object, int argc, const char** argv);           // objectRegistryCount()
int TS_report(unsigned int object, int argc, const char** argv);          // objectRegistryReport(rows[, mark[, by]])
int TS_registry_save(unsigned int object, int argc, const char** argv);   // objectRegistrySave(path)
int TS_journal_save(unsigned int object, int argc, const char** argv);    // objectJournalSave(path)

// Writes `path` through a SaveFile: `write` gets the open file and returns the rows it gave it,
// or -1 (with `reason` set when the fault was not the file's: the copy could not be made).
// Returns the rows once the file is in place; otherwise prints "NAME() - can't save PATH: REASON"
// (the file's reason ends "(error N)") and returns -1. An empty path prints a usage line and
// returns -1.
#include <cstdint>
#include <string>
class SaveFile;
int save_to(const char* command, const char* path, int (*write)(SaveFile& file, std::string& reason));
// True once the tracer is torn down (its registry and journal gone).
bool tracer_gone();

// The two files' texts, written into an open file (objectViewerSave embeds them in its page):
// the journal's lines and the registry's rows, -1 (with `reason` set, as for save_to) when the
// copy could not be made whole.
int write_journal_file(SaveFile& file, std::string& reason);
int write_registry_file(SaveFile& file, std::string& reason);

// The journal's line limit and the sequence number of its first line held; false once the
// tracer is torn down.
bool journal_limit(unsigned& limit, std::uint64_t* first = nullptr);
// The session header line of a saved file ("journal" or "registry") of format `version`, saved
// now, with the session's marks.
std::string saved_file_header(const char* kind, std::uint64_t first, unsigned limit, unsigned version = 2);
