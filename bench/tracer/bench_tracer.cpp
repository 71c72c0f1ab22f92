// Prints, side by side from one run each:
//  1. time per new/delete pair of random sizes 16-256 around 1,000 / 100,000 / 1,000,000 live
//     blocks inside the stand-in host: unhooked, then the plug-in loaded (tracing and debug off),
//     then tracing on with the default limit; ratios against unhooked;
//  3. the registry's heap bytes per tracked block, for blocks of the host's heap.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tracer/journal.h"
#include "tracer/registry.h"
#include "tracer/string_format.h"

namespace {

const long kLive[] = {1000, 100000, 1000000};
const char* const kModes[] = {"unhooked", "hooked, off", "tracing on"};

double now_ns() {
  static LARGE_INTEGER f = [] { LARGE_INTEGER x; QueryPerformanceFrequency(&x); return x; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart * 1e9 / f.QuadPart;
}

// One host run: all three modes side by side. Returns ns per pair by (mode, live), best of
// `rounds`; empty if the run failed.
std::map<std::pair<int, long>, double> host_run(long pairs, int rounds) {
  std::string plugin = bin_path("Zelvin.dll");
  std::ostringstream script;
  // Brings the host's heap to the state that a large population leaves behind before anything
  // is measured, so the first mode measured is not favoured by a fresh heap.
  script << "benchAllocPairs(1000000, 200000, 99);";
  for (int mode = 0; mode < 3; ++mode) {
    if (mode == 1) script << "loadPlugin(\"" << plugin << "\");";
    if (mode == 2) script << "objectJournal(1);";
    for (int r = 0; r < rounds; ++r)
      for (long live : kLive) script << "benchAllocPairs(" << live << ", " << pairs << ", " << (r + 1) << ");";
  }
  ProcessResult res = run_process(quote_arg(bin_path("zelvin_host.exe")) + " -e " + quote_arg(script.str()), "", 1800000);
  // Best of the rounds for each (mode, live), in the order the script ran them.
  std::map<std::pair<int, long>, double> best;
  std::istringstream in(res.err);
  int index = 0;
  bool warmed = false;
  for (std::string line; std::getline(in, line);) {
    long live, n;
    double ns;
    if (std::sscanf(line.c_str(), "benchAllocPairs: %ld live, %ld pairs, %lf ns/pair", &live, &n, &ns) != 3) continue;
    if (!warmed) {   // the warm-up's line
      warmed = true;
      continue;
    }
    int mode = index / (rounds * 3);
    ++index;
    auto key = std::make_pair(mode, live);
    if (!best.count(key) || ns < best[key]) best[key] = ns;
  }
  if (index != 9 * rounds) {
    std::printf("host run incomplete (exit %d):\n%s\n", res.exit_code, res.err.c_str());
    best.clear();
  }
  return best;
}

void host_pairs(long pairs, int rounds, int runs) {
  std::printf("new/delete pair in the stand-in host: %ld pairs per figure, best of %d in each run;\n"
              "ns per pair and ratio to unhooked of the same run\n", pairs, rounds);
  std::map<long, std::vector<double>> off_ratios, on_ratios;
  for (int run = 1; run <= runs; ++run) {
    auto best = host_run(pairs, rounds);
    if (best.empty()) return;
    std::printf("  run %d  %-10s", run, "live");
    for (const char* m : kModes) std::printf(" %20s", m);
    std::printf("\n");
    for (long live : kLive) {
      double base = best[{0, live}];
      std::printf("         %-10ld", live);
      for (int mode = 0; mode < 3; ++mode) {
        double ns = best[{mode, live}];
        std::printf(" %10.1f (%5.2fx)", ns, ns / base);
      }
      std::printf("\n");
      off_ratios[live].push_back(best[{1, live}] / base);
      on_ratios[live].push_back(best[{2, live}] / base);
    }
    std::fflush(stdout);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("  median ratio over %d runs:\n", runs);
  for (long live : kLive)
    std::printf("         %-10ld hooked, off %5.2fx   tracing on %5.2fx\n", live, median(off_ratios[live]),
                median(on_ratios[live]));
  std::printf("  goals at 100,000 live: hooked, off <= 1.5x; tracing on <= 3x\n\n");
}

void registry_memory() {
  std::printf("registry heap bytes per tracked block (blocks of 16-256 bytes from a Windows heap)\n");
  HANDLE heap = HeapCreate(0, 0, 0);
  unsigned state = 12345;
  auto next = [&state] { state ^= state << 13; state ^= state >> 17; state ^= state << 5; return state; };
  for (long live : kLive) {
    AllocRegistry* registry = new AllocRegistry;
    std::vector<void*> blocks(live);
    bool created;
    for (long i = 0; i < live; ++i) {
      unsigned size = 16 + next() % 241;
      blocks[i] = HeapAlloc(heap, 0, size);
      registry->emplace(static_cast<unsigned*>(blocks[i]), size, created);
    }
    // Churn, as the pairs above do, so the pools' reuse shows.
    for (long i = 0; i < 2 * live + 200000; ++i) {
      unsigned j = next() % live;
      registry->remove(blocks[j]);
      HeapFree(heap, 0, blocks[j]);
      unsigned size = 16 + next() % 241;
      blocks[j] = HeapAlloc(heap, 0, size);
      registry->emplace(static_cast<unsigned*>(blocks[j]), size, created);
    }
    // The registry's own work per pair (one removal, one insertion), apart from the heap's.
    std::vector<unsigned> picks(2000000);
    for (unsigned& p : picks) p = next() % live;
    double t0 = now_ns();
    for (unsigned j : picks) {
      registry->remove(blocks[j]);
      registry->emplace(static_cast<unsigned*>(blocks[j]), 64, created);
    }
    double per_pair = (now_ns() - t0) / picks.size();
    std::printf("  %8ld live: %5.1f bytes per block (%zu bytes in all; record %zu bytes); "
                "removal + insertion %.1f ns\n",
                live, double(registry->memory_bytes()) / registry->size(), registry->memory_bytes(),
                sizeof(alloc_struct), per_pair);
    for (void* b : blocks) HeapFree(heap, 0, b);
    delete registry;
  }
  HeapDestroy(heap);
  std::printf("  goal: at most 40 bytes per block\n");
}

}  // namespace

int main(int argc, char** argv) {
  long pairs = argc > 1 ? std::atol(argv[1]) : 1000000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  host_pairs(pairs, 2, runs);
  std::fflush(stdout);
  registry_memory();
  return 0;
}
