#pragma once
// The console commands that answer leak questions from the registry, and the three saves.
// Callbacks as in tracer/commands/commands.h: (object, argc, argv), argv[1] the first script argument.
int TS_mark(unsigned int object, int argc, const char** argv);            // objectRegistryMark([label])
int TS_count(unsigned int object, int argc, const char** argv);           // objectRegistryCount()
int TS_report(unsigned int object, int argc, const char** argv);          // objectRegistryReport(rows[, mark[, by]])
int TS_scan(unsigned int object, int argc, const char** argv);            // objectRegistryScan([rows[, mark[, by]]])
int TS_held_by(unsigned int object, int argc, const char** argv);         // objectRegistryHeldBy(address)

struct ReportScope;
// The scope of a report from a command's arguments argv[2] (mark) and argv[3] (by); false, after
// printing "COMMAND() - WHY", when one is wrong.
bool report_scope_from(const char* command, int argc, const char** argv, ReportScope& scope);
// The label of the scope's mark, if it has one (may throw std::bad_alloc).
void fill_mark_label(ReportScope& scope);

// Each save returns the lines or rows it wrote (the viewer page: the registry rows embedded)
// once the file is in place; otherwise it prints "NAME() - can't save PATH: REASON" (the file's
// reason ends "(error N)") and returns -1. An empty path prints a usage line and returns -1.
int TS_registry_save(unsigned int object, int argc, const char** argv);   // objectRegistrySave(path)
int TS_journal_save(unsigned int object, int argc, const char** argv);    // objectJournalSave(path)
int TS_viewer_save(unsigned int object, int argc, const char** argv);     // objectViewerSave(path)
