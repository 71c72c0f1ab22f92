#pragma once
// The console commands that answer leak questions from the registry, and the three saves.
// Callbacks as in tracer/commands/commands.h: (object, argc, argv), argv[1] the first script argument.
int TS_mark(unsigned int object, int argc, const char** argv);            // objectRegistryMark([label])
int TS_count(unsigned int object, int argc, const char** argv);           // objectRegistryCount()
int TS_report(unsigned int object, int argc, const char** argv);          // objectRegistryReport(rows[, mark[, by]])

// Each save returns the lines or rows it wrote (the viewer page: the registry rows embedded)
// once the file is in place; otherwise it prints "NAME() - can't save PATH: REASON" (the file's
// reason ends "(error N)") and returns -1. An empty path prints a usage line and returns -1.
int TS_registry_save(unsigned int object, int argc, const char** argv);   // objectRegistrySave(path)
int TS_journal_save(unsigned int object, int argc, const char** argv);    // objectJournalSave(path)
int TS_viewer_save(unsigned int object, int argc, const char** argv);     // objectViewerSave(path)
