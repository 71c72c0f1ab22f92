// placeholder until the tracer lands
#include "tracer/commands.h"
#include "tracer/hooks.h"
#include "tracer/journal.h"
#include "tracer/string_format.h"
// Holds the journal's starting state beside stub entry points, where install_hooks() returns false
// and the others register nothing.
std::list<std::string> object_journal;
unsigned int LIMIT_LINES = 12500;
bool journaling_active = false;
int Zelvin_debug_objects = 0;
int Zelvin_debug_memory = 0;
bool install_hooks() { return false; }
void remove_hooks() {}
void register_debug_variables() {}
void register_commands() {}
// The arguments are never read, so "%d" with 5 returns "%d".
std::string string_format(const char* f, ...) { return f; }
