// Registration of the tracer's variables and commands with the host's console. The host keeps
// the addresses of the usage texts, the variables and the callbacks for the life of the process;
// all of them are static, and plugin/init.cpp pins the module before anything is registered.
#include "hostbind/engine/console.h"
#include "hostbind/code/symbols.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/commands/command_table.h"
#include "tracer/commands/commands.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/hooks/hooks.h"

namespace {

// Every command first says what the plug-in has to tell the console since the last one (a
// command runs where the host's print is safe to call, which an allocation's detour is not).
template <auto Command>
auto said_first(unsigned int object, int argc, const char** argv) -> decltype(Command(object, argc, argv)) {
  // Runs before the command's own work, so anything it prints comes ahead of the command's output.
  settle_stack_depth();
  // Returning a void call is legal in a void function, so one template serves both kinds of
  // command. The decltype return type keeps int or void, and that type picks the ConsoleCommand
  // constructor, and so the callback field, for each entry.
  return Command(object, argc, argv);
}

}  // namespace

// The two numbers bound argc with the command's name counted: objectRegistryReport(10, 2) has argc
// 3, within 2 to 4. TS_popLines and TS_setLineLimit read argv[1] without testing argc, so their
// minimum of 2 matters; TS_mark, with a minimum of 1, tests argc first. Lowering a minimum calls
// for such a test in the callback.
const ConsoleCommand kConsoleCommands[] = {
    {"objectJournal", said_first<TS_trace>, "(bool enabled)", 2, 2,
     "turns the tracing of events into the journal on or off"},
    {"objectJournalGetLineCount", said_first<TS_getLineCount>, "()", 1, 1, "the journal's lines"},
    {"objectJournalGetLineLimit", said_first<TS_getLineLimit>, "()", 1, 1,
     "the most lines the journal holds, less one"},
    {"objectJournalSetLineLimit", said_first<TS_setLineLimit>, "(int size)", 2, 2, "sets the journal's line limit"},
    {"objectJournalPopLines", said_first<TS_popLines>, "(int amount)", 2, 2, "drops the oldest lines of the journal"},
    {"objectJournalClear", said_first<TS_clear>, "()", 1, 1, "drops every line of the journal"},
    {"objectJournalPrintJournal", said_first<TS_print_journal>, "()", 1, 1, "prints the journal, oldest line first"},
    {"objectJournalGetDropCount", said_first<TS_getDropCount>, "()", 1, 1, "events the journal had no room for"},
    {"objectRegistryMark", said_first<TS_mark>, "([string label])", 1, 2,
     "starts the next generation of tracked blocks; keeps the label and the time; returns its number"},
    {"objectRegistryCount", said_first<TS_count>, "()", 1, 1, "live tracked blocks"},
    {"objectRegistryReport", said_first<TS_report>, "(int rows[, int mark[, string by]])", 2, 4,
     "live blocks since the latest mark (or the given one) by site, stack or script, class and state, "
     "largest first"},
    {"objectRegistryScan", said_first<TS_scan>, "([int rows[, int mark[, string by]]])", 1, 4,
     "pauses the game, finds the tracked blocks no pointer reaches and reports the lost ones as the report "
     "groups them; returns how many"},
    {"objectRegistryHeldBy", said_first<TS_held_by>, "(int address)", 2, 2,
     "prints what held the block at the address in the latest scan: a chain of blocks from a root"},
    {"objectRegistrySave", said_first<TS_registry_save>, "(string path)", 2, 2,
     "writes every live tracked block to a file"},
    {"objectJournalSave", said_first<TS_journal_save>, "(string path)", 2, 2, "writes the journal to a file"},
    {"objectViewerSave", said_first<TS_viewer_save>, "(string path)", 2, 2,
     "writes the viewer page with the journal and the registry in it"},
    {"zelvinHelp", said_first<TS_help>, "()", 1, 1, "prints this list"},
};
// Counted here because command_table.h declares the array without a bound, so sizeof can't be
// applied to it elsewhere. That extern declaration also gives the const array external linkage.
const std::size_t kConsoleCommandCount = sizeof kConsoleCommands / sizeof kConsoleCommands[0];

// Each entry holds the address of the tracer's own int, not a copy of its value, so that int must
// outlive the registration.
const ScriptVariable kScriptVariables[] = {
    {"$Zelvin_debug_objects", &Zelvin_debug_objects, "non-zero: a line for every object added and removed"},
    {"$Zelvin_debug_memory", &Zelvin_debug_memory, "non-zero: a line for every block allocated and released"},
    {"$Zelvin_stack_depth", &Zelvin_stack_depth, "return addresses recorded per allocation, 1 (the default) to 32"},
};
const std::size_t kScriptVariableCount = sizeof kScriptVariables / sizeof kScriptVariables[0];

void register_debug_variables() {
  // The help text isn't handed over; it is used by zelvinHelp alone.
  for (const ScriptVariable& v : kScriptVariables) tsf_AddVar(v.name, v.storage);
}

void register_commands() {
  for (const ConsoleCommand& c : kConsoleCommands) {
    // The callback's type selects the call: objectJournal holds a void callback, so int_callback
    // is null and the else branch registers it, while objectRegistryCount takes the first.
    if (c.int_callback) tsf_AddConsoleFunc(nullptr, nullptr, c.name, c.int_callback, c.usage, c.min_args, c.max_args);
    else tsf_AddConsoleFunc(nullptr, nullptr, c.name, c.void_callback, c.usage, c.min_args, c.max_args);
  }
}

void TS_help(unsigned int, int, const char**) {
  tsh_BlPrintf("Zelvin commands:");
  // Walks the table in its order, so a new entry is listed without a change here, and zelvinHelp
  // lists itself. No tracer lock is taken, as the host may allocate while it prints.
  for (const ConsoleCommand& c : kConsoleCommands) tsh_BlPrintf("  %s %s - %s", c.name, c.usage, c.help);
  tsh_BlPrintf("Zelvin variables:");
  for (const ScriptVariable& v : kScriptVariables) tsh_BlPrintf("  %s - %s", v.name, v.help);
}
