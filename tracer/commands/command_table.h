#pragma once
// The tracer's console commands and script variables, one entry each: what they are registered
// with and what zelvinHelp() prints come from these tables alone.
#include <cstddef>

struct ConsoleCommand {
  using IntCallback = int (*)(unsigned int, int, const char**);
  using VoidCallback = void (*)(unsigned int, int, const char**);

  constexpr ConsoleCommand(const char* name, IntCallback callback, const char* usage, int min_args, int max_args,
                           const char* help)
      : name(name), usage(usage), help(help), min_args(min_args), max_args(max_args), int_callback(callback) {}
  constexpr ConsoleCommand(const char* name, VoidCallback callback, const char* usage, int min_args, int max_args,
                           const char* help)
      : name(name), usage(usage), help(help), min_args(min_args), max_args(max_args), void_callback(callback) {}

  const char* name;
  const char* usage;     // as the host prints it after the name: "(int rows)"
  const char* help;      // one line for the user
  int min_args;          // argc bounds, the command's own name included
  int max_args;
  IntCallback int_callback = nullptr;     // exactly one of the two is set
  VoidCallback void_callback = nullptr;
};

struct ScriptVariable {
  const char* name;   // with its "$"
  int* storage;
  const char* help;
};

extern const ConsoleCommand kConsoleCommands[];
extern const std::size_t kConsoleCommandCount;
extern const ScriptVariable kScriptVariables[];
extern const std::size_t kScriptVariableCount;

// zelvinHelp(): prints every command with its usage and every variable, one line each.
void TS_help(unsigned int object, int argc, const char** argv);
