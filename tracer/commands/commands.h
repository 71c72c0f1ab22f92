#pragma once
// Script variables (registered before the hooks go live) and console commands (after).
void register_debug_variables();
void register_commands();

// The console callbacks (object, argc, argv); argv[1] is the first script argument.
void TS_trace(unsigned int object, int argc, const char** argv);
int TS_getLineCount(unsigned int object, int argc, const char** argv);
int TS_getLineLimit(unsigned int object, int argc, const char** argv);
void TS_setLineLimit(unsigned int object, int argc, const char** argv);
int TS_popLines(unsigned int object, int argc, const char** argv);
int TS_clear(unsigned int object, int argc, const char** argv);
int TS_print_journal(unsigned int object, int argc, const char** argv);
// Events whose record the journal could not store (its heap refused) since load.
int TS_getDropCount(unsigned int object, int argc, const char** argv);
