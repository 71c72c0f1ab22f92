// The engine's own console commands, registered in the global namespace at start-up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/bench/alloc_pairs.h"
#include "host/engine/engine.h"

namespace {

typedef const char* (*Command)(unsigned, int, const char**);

const char* text(const std::string& s) { return arg_buffer_copy(s); }

std::string hex(const void* p) {
  char b[16];
  snprintf(b, sizeof b, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return b;
}

unsigned long to_unsigned(const char* s) { return strtoul(s, nullptr, 0); }

}  // namespace

// The commands have C names, so that the linker map names them in a stack.
extern "C" {

const char* cmd_echo(unsigned, int argc, const char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += argv[i];
  con_print(line);
  return "";
}

const char* cmd_loadPlugin(unsigned, int, const char** argv) { return plugin_load(argv[1]) ? "1" : "0"; }
const char* cmd_unloadPlugin(unsigned, int, const char** argv) { return plugin_unload(argv[1]) ? "1" : "0"; }

const char* cmd_alloc(unsigned, int, const char** argv) { return text(hex(engine_new(to_unsigned(argv[1])))); }

// The same as alloc, from a call site of its own, so that a plug-in sees two different callers:
// kept from being folded into alloc's identical code.
__attribute__((noinline, no_icf)) const char* cmd_allocElsewhere(unsigned, int, const char** argv) {
  void* block = engine_new(to_unsigned(argv[1]));
  return text(hex(block));
}

const char* cmd_free(unsigned, int, const char** argv) {
  engine_delete(reinterpret_cast<void*>(static_cast<uintptr_t>(to_unsigned(argv[1]))));
  return "";
}

// The object that the argument names; null after printing "Unknown object: NAME".
SimObject* known_object(const char* nameOrId) {
  SimObject* o = resolve_object(nameOrId);
  if (!o) con_print(std::string("Unknown object: ") + nameOrId);
  return o;
}

const char* cmd_addressOf(unsigned, int, const char** argv) { return text(hex(resolve_object(argv[1]))); }

const char* cmd_getId(unsigned, int, const char** argv) {
  SimObject* o = resolve_object(argv[1]);
  return text(std::to_string(o ? o->id : 0));
}

const char* cmd_delete(unsigned, int, const char** argv) {
  SimObject* o = known_object(argv[1]);
  if (!o) return "0";
  delete_object(o);
  return "1";
}

const char* cmd_reregister(unsigned, int, const char** argv) {
  SimObject* o = known_object(argv[1]);
  if (!o) return "0";
  o = reregister_object(o);
  return text(std::to_string(o ? o->id : 0));
}

// A leak that a script engine hides: the object leaves the simulation (onRemove runs) but its
// block is never deleted.
const char* cmd_removeObject(unsigned, int, const char** argv) {
  SimObject* o = known_object(argv[1]);
  if (!o) return "0x00000000";
  remove_object(o);
  return text(hex(o));
}

// Creates an object as new does, but when the engine refuses its registration the block is kept
// (and never deleted) instead of released.
const char* cmd_newKeepRefused(unsigned, int, const char** argv) {
  bool unknown;
  SimObject* o = create_object(argv[1], "", &unknown, true);
  if (unknown) con_print(std::string("Unknown class: ") + argv[1]);
  return text(hex(o));
}

const char* cmd_allocLastError(unsigned, int, const char** argv) {
  void* block = engine_new(to_unsigned(argv[1]));
  DWORD error = GetLastError();
  engine_delete(block);
  return text(std::to_string(error));
}

const char* cmd_eval(unsigned, int, const char** argv) {
  const char* args[2] = {nullptr, argv[1]};
  return reinterpret_cast<EvaluateFn>(entry_Con__evaluate)(0, 2, args);
}

const char* cmd_getVariable(unsigned, int, const char** argv) {
  typedef const char* (__attribute__((fastcall)) * Fn)(const char*);
  return reinterpret_cast<Fn>(entry_Con__getVariable)(argv[1]);
}

const char* cmd_getDataField(unsigned, int, const char** argv) {
  typedef const char* (__attribute__((thiscall)) * Fn)(SimObject*, const char*, const char*);
  SimObject* o = resolve_object(argv[1]);
  if (!o) return "";
  return reinterpret_cast<Fn>(entry_SimObject__getDataField)(o, intern(argv[2]), argv[3]);
}

const char* cmd_setDataField(unsigned, int, const char** argv) {
  typedef void (__attribute__((thiscall)) * Fn)(SimObject*, const char*, const char*, const char*);
  SimObject* o = resolve_object(argv[1]);
  if (o) reinterpret_cast<Fn>(entry_SimObject__setDataField)(o, intern(argv[2]), argv[3], argv[4]);
  return "";
}

// Each thread allocates and frees blocks and creates and deletes objects through the entries.
const char* cmd_stressThreads(unsigned, int, const char** argv) {
  long threads = atol(argv[1]);
  long iterations = atol(argv[2]);
  if (threads < 0) threads = 0;
  if (threads > 64) threads = 64;
  if (iterations < 0) iterations = 0;
  std::vector<unsigned> left(threads, 0);
  std::vector<std::thread> pool;
  for (long t = 0; t < threads; ++t) {
    pool.emplace_back([t, iterations, &left] {
      for (long i = 0; i < iterations; ++i) {
        void* block = engine_new(16 + static_cast<unsigned>((i + t) % 8) * 16);
        bool unknown;
        SimObject* o = create_object(i % 2 ? "ScriptObject" : "SimObject", "", &unknown);
        if (o) delete_object(o);
        engine_delete(block);
      }
      left[t] = heap_thread_live_blocks();
    });
  }
  unsigned total = 0;
  for (long t = 0; t < threads; ++t) {
    pool[t].join();
    total += left[t];
  }
  return text(std::to_string(total));
}

// A steady population of blocks with new/delete pairs of random sizes through the entries.
const char* cmd_benchAllocPairs(unsigned, int, const char** argv) {
  AllocPairsArgs a = alloc_pairs_args(argv);
  double ns = alloc_pairs_ns(a, engine_new, engine_delete);
  con_print(alloc_pairs_report("benchAllocPairs", a, ns));
  char value[32];
  snprintf(value, sizeof value, "%.1f", ns);
  return text(value);
}

}  // extern "C"

namespace {

struct Builtin {
  const char* name;
  Command fn;
  int minArgs, maxArgs;
  const char* usage;
};

const Builtin kBuiltins[] = {
    {"echo", cmd_echo, 1, 1000, "(text, ...)"},
    {"loadPlugin", cmd_loadPlugin, 2, 2, "(path)"},
    {"unloadPlugin", cmd_unloadPlugin, 2, 2, "(path)"},
    {"alloc", cmd_alloc, 2, 2, "(size)"},
    {"allocElsewhere", cmd_allocElsewhere, 2, 2, "(size)"},
    {"free", cmd_free, 2, 2, "(address)"},
    {"addressOf", cmd_addressOf, 2, 2, "(nameOrId)"},
    {"getId", cmd_getId, 2, 2, "(nameOrId)"},
    {"delete", cmd_delete, 2, 2, "(nameOrId)"},
    {"reregister", cmd_reregister, 2, 2, "(nameOrId)"},
    {"removeObject", cmd_removeObject, 2, 2, "(nameOrId)"},
    {"newKeepRefused", cmd_newKeepRefused, 2, 2, "(className)"},
    {"allocLastError", cmd_allocLastError, 2, 2, "(size)"},
    {"eval", cmd_eval, 2, 2, "(source)"},
    {"getVariable", cmd_getVariable, 2, 2, "(name)"},
    {"getDataField", cmd_getDataField, 4, 4, "(object, field, index)"},
    {"setDataField", cmd_setDataField, 5, 5, "(object, field, index, value)"},
    {"stressThreads", cmd_stressThreads, 3, 3, "(threads, iterations)"},
    {"benchAllocPairs", cmd_benchAllocPairs, 4, 4, "(liveBlocks, pairs, seed)"},
};

}  // namespace

extern "C" void host_register_builtins() {
  Namespace* global = global_namespace();
  for (const Builtin& b : kBuiltins)
    host_add_command(global, intern(b.name), 1, b.minArgs, b.maxArgs, reinterpret_cast<void*>(b.fn), b.usage);
  call_paths_register();
  planted_register();
}
