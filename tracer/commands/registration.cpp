// Registration of the tracer's variables and commands with the host's console. The host keeps
// the addresses of the usage texts, the variables and the callbacks for the life of the process;
// all of them are static, and plugin/init.cpp pins the module before anything is registered.
#include "hostbind/console.h"
#include "tracer/commands/commands.h"
#include "tracer/hooks/hooks.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/viewer/viewer_save.h"

void register_debug_variables() {
  tsf_AddVar("$Zelvin_debug_objects", &Zelvin_debug_objects);
  tsf_AddVar("$Zelvin_debug_memory", &Zelvin_debug_memory);
}

void register_commands() {
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournal", TS_trace, "(bool enabled)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalGetLineCount", TS_getLineCount, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalGetLineLimit", TS_getLineLimit, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalSetLineLimit", TS_setLineLimit, "(int size)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalPopLines", TS_popLines, "(int amount)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalClear", TS_clear, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalPrintJournal", TS_print_journal, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalGetDropCount", TS_getDropCount, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectRegistryMark", TS_mark, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectRegistryCount", TS_count, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectRegistryReport", TS_report, "(int rows)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectRegistrySave", TS_registry_save, "(string path)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectJournalSave", TS_journal_save, "(string path)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "objectViewerSave", TS_viewer_save, "(string path)", 2, 2);
}
