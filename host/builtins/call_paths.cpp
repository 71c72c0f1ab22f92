// Built-ins that allocate a few calls deep, along known paths, so that a stack taken inside the
// engine's operator new has a known shape. Every function here keeps its frame, is never inlined
// or folded into another, and has a plain C name that the linker map lists:
//
//   allocDeep(size)           cmd_allocDeep          -> Block_reserve -> Block_allocate -> operator new
//   allocDeepElsewhere(size)  cmd_allocDeepElsewhere -> Block_reserve -> Block_allocate -> operator new
//   allocShallow(size)        cmd_allocShallow       ->                  Block_allocate -> operator new
//   allocExported(size)       cmd_allocExported      -> HostApi_allocate -> Block_allocate -> operator new
//
// All four reach operator new from the one call in Block_allocate: one allocation site, four
// stacks (the first two alike in their two innermost frames).
//
// HostApi_allocate is the engine's one export, as a real engine exports a few functions by name:
// a frame in it reads by its export name without a map. It lies in a code section of its own,
// because an export names the frames above it up to the end of its section: in .text it would
// name every frame of the engine compiled after it, and the map would name none of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/engine/engine.h"

#define HOST_FRAME extern "C" __attribute__((noinline, noclone, no_icf))

HOST_FRAME void* Block_allocate(unsigned size) { return engine_new(size); }

HOST_FRAME void* Block_reserve(unsigned size) { return Block_allocate(size); }

HOST_FRAME __declspec(dllexport) __attribute__((section(".hostapi"))) void* HostApi_allocate(unsigned size) {
  return Block_allocate(size);
}

namespace {
const char* block_text(void* block) {
  char b[16];
  snprintf(b, sizeof b, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(block)));
  return arg_buffer_copy(b);
}
unsigned size_argument(const char* text) { return static_cast<unsigned>(strtoul(text, nullptr, 0)); }
}  // namespace

HOST_FRAME const char* cmd_allocDeep(unsigned, int, const char** argv) {
  return block_text(Block_reserve(size_argument(argv[1])));
}

HOST_FRAME const char* cmd_allocDeepElsewhere(unsigned, int, const char** argv) {
  void* block = Block_reserve(size_argument(argv[1]));
  return block_text(block);
}

HOST_FRAME const char* cmd_allocShallow(unsigned, int, const char** argv) {
  return block_text(Block_allocate(size_argument(argv[1])));
}

HOST_FRAME const char* cmd_allocExported(unsigned, int, const char** argv) {
  return block_text(HostApi_allocate(size_argument(argv[1])));
}

void call_paths_register() {
  Namespace* global = global_namespace();
  host_add_command(global, intern("allocDeep"), 1, 2, 2, reinterpret_cast<void*>(cmd_allocDeep), "(size)");
  host_add_command(global, intern("allocDeepElsewhere"), 1, 2, 2, reinterpret_cast<void*>(cmd_allocDeepElsewhere),
                   "(size)");
  host_add_command(global, intern("allocShallow"), 1, 2, 2, reinterpret_cast<void*>(cmd_allocShallow), "(size)");
  host_add_command(global, intern("allocExported"), 1, 2, 2, reinterpret_cast<void*>(cmd_allocExported), "(size)");
}
