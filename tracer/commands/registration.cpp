// Registration of the tracer's variables and commands with the host's console. The host keeps
// the addresses of the usage texts, the variables and the callbacks for the life of the process;
// all of them are static, and plugin/init.cpp pins the module before anything is registered.
#include "hostbind/console.h"
#include "hostbind/symbols.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/commands/command_table.h"
#include "tracer/commands/commands.h"
#include "tracer/hooks/hooks.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/viewer/viewer_save.h"

// Two constant tables drive everything here: one loop hands each row to the host's console,
// another prints the same rows as help, so a row added to a table is both registered and listed,
// in table order. Variables and commands register through separate calls because variables go in
// before the hooks are live and commands after. The argument bounds count the command's own name,
// so 2 to 4 on objectRegistryReport means one to three script arguments. Callbacks such as
// TS_setLineLimit read argv[1] without looking at argc and rely on their minimum of 2.
const ConsoleCommand kConsoleCommands[] = {
    {"objectJournal", TS_trace, "(bool enabled)", 2, 2, "turns the tracing of events into the journal on or off"},
    {"objectJournalGetLineCount", TS_getLineCount, "()", 1, 1, "the journal's lines"},
    {"objectJournalGetLineLimit", TS_getLineLimit, "()", 1, 1, "the most lines the journal holds, less one"},
    {"objectJournalSetLineLimit", TS_setLineLimit, "(int size)", 2, 2, "sets the journal's line limit"},
    {"objectJournalPopLines", TS_popLines, "(int amount)", 2, 2, "drops the oldest lines of the journal"},
    {"objectJournalClear", TS_clear, "()", 1, 1, "drops every line of the journal"},
    {"objectJournalPrintJournal", TS_print_journal, "()", 1, 1, "prints the journal, oldest line first"},
    {"objectJournalGetDropCount", TS_getDropCount, "()", 1, 1, "events the journal had no room for"},
    {"objectRegistryMark", TS_mark, "([string label])", 1, 2,
     "starts the next generation of tracked blocks; keeps the label and the time; returns its number"},
    {"objectRegistryCount", TS_count, "()", 1, 1, "live tracked blocks"},
    {"objectRegistryReport", TS_report, "(int rows[, int mark[, string by]])", 2, 4,
     "live blocks since the latest mark (or the given one) by site, stack or script, class and state, "
     "largest first"},
    {"objectRegistrySave", TS_registry_save, "(string path)", 2, 2, "writes every live tracked block to a file"},
    {"objectJournalSave", TS_journal_save, "(string path)", 2, 2, "writes the journal to a file"},
    {"objectViewerSave", TS_viewer_save, "(string path)", 2, 2,
     "writes the viewer page with the journal and the registry in it"},
    {"zelvinHelp", TS_help, "()", 1, 1, "prints this list"},
};
// Computed here because only this file sees the array's full size; the header declares it without
// a bound.
const std::size_t kConsoleCommandCount = sizeof kConsoleCommands / sizeof kConsoleCommands[0];

// Each row holds the address of the int itself, not a copy of its value.
const ScriptVariable kScriptVariables[] = {
    {"$Zelvin_debug_objects", &Zelvin_debug_objects, "non-zero: a line for every object added and removed"},
    {"$Zelvin_debug_memory", &Zelvin_debug_memory, "non-zero: a line for every block allocated and released"},
    {"$Zelvin_stack_depth", &Zelvin_stack_depth, "return addresses recorded per allocation, 1 (the default) to 32"},
};
const std::size_t kScriptVariableCount = sizeof kScriptVariables / sizeof kScriptVariables[0];

void register_debug_variables() {
  for (const ScriptVariable& v : kScriptVariables) tsf_AddVar(v.name, v.storage);
}

void register_commands() {
  for (const ConsoleCommand& c : kConsoleCommands) {
    // The row's constructor was picked by the callback's return type and set just one pointer.
    // TS_trace returns void, so objectJournal has a null int_callback and takes the else branch.
    if (c.int_callback) tsf_AddConsoleFunc(nullptr, nullptr, c.name, c.int_callback, c.usage, c.min_args, c.max_args);
    else tsf_AddConsoleFunc(nullptr, nullptr, c.name, c.void_callback, c.usage, c.min_args, c.max_args);
  }
}

// Reads only constant tables, so it needs no journal lock, and none is held while the host prints.
void TS_help(unsigned int, int, const char**) {
  tsh_BlPrintf("Zelvin commands:");
  for (const ConsoleCommand& c : kConsoleCommands) tsh_BlPrintf("  %s %s - %s", c.name, c.usage, c.help);
  tsh_BlPrintf("Zelvin variables:");
  for (const ScriptVariable& v : kScriptVariables) tsh_BlPrintf("  %s - %s", v.name, v.help);
}
