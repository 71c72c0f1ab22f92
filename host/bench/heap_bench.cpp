// benchHeapPairs: the workload of benchAllocPairs straight on the engine's Win32 heap, without
// the operator new/delete entries, so a benchmark sees in the same process what the entries and
// the heap mode add over a bare system-heap pair.
// benchCopyPairs: the same workload through the copies of the operator new/delete entries that
// --break jumps to. They run the entries' code (one nop longer) and no plug-in finds or hooks
// them, so after a plug-in has hooked the entries a benchmark still times the unhooked pair in
// the same process.
#include <windows.h>

#include <cstdio>

#include "host/bench/alloc_pairs.h"
#include "host/engine/engine.h"

extern "C" {
extern HANDLE host_heap_handle;
void host_heap_init();
}

namespace {

const char* cmd_benchHeapPairs(unsigned, int, const char** argv) {
  AllocPairsArgs a = alloc_pairs_args(argv);
  host_heap_init();
  HANDLE heap = host_heap_handle;
  double ns = alloc_pairs_ns(
      a, [heap](unsigned size) { return HeapAlloc(heap, 0, size); },
      [heap](void* block) { HeapFree(heap, 0, block); });
  con_print(alloc_pairs_report("benchHeapPairs", a, ns));
  char value[32];
  snprintf(value, sizeof value, "%.1f", ns);
  return arg_buffer_copy(value);
}

const char* cmd_benchCopyPairs(unsigned, int, const char** argv) {
  AllocPairsArgs a = alloc_pairs_args(argv);
  OpNewFn allocate = reinterpret_cast<OpNewFn>(alt_op__new);
  OpDeleteFn release = reinterpret_cast<OpDeleteFn>(alt_op__delete);
  double ns = alloc_pairs_ns(
      a, [allocate](unsigned size) { return allocate(size, 0); }, [release](void* block) { release(block, 0); });
  con_print(alloc_pairs_report("benchCopyPairs", a, ns));
  char value[32];
  snprintf(value, sizeof value, "%.1f", ns);
  return arg_buffer_copy(value);
}

}  // namespace

void heap_bench_register() {
  host_add_command(global_namespace(), intern("benchHeapPairs"), 1, 4, 4, reinterpret_cast<void*>(cmd_benchHeapPairs),
                   "(liveBlocks, pairs, seed)");
  host_add_command(global_namespace(), intern("benchCopyPairs"), 1, 4, 4, reinterpret_cast<void*>(cmd_benchCopyPairs),
                   "(liveBlocks, pairs, seed)");
  thread_bench_register();
  level_bench_register();
}
