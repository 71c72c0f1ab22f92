#pragma once
// The allocation workload of the benchmark commands: a steady population of blocks and
// delete/new pairs of random sizes 16-256 bytes, with any pair of allocate/release functions.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct AllocPairsArgs {
  long live, pairs;
  unsigned seed;
};

// The commands' (liveBlocks, pairs, seed) texts: 1 to 1,000,000 live, no negative pair count.
inline AllocPairsArgs alloc_pairs_args(const char** argv) {
  AllocPairsArgs a{atol(argv[1]), atol(argv[2]), static_cast<unsigned>(strtoul(argv[3], nullptr, 0)) | 1};
  if (a.live < 1) a.live = 1;
  if (a.live > 1000000) a.live = 1000000;
  if (a.pairs < 0) a.pairs = 0;
  return a;
}

// Fills the population (untimed), times the pairs, releases everything; ns per pair.
template <typename New, typename Delete>
double alloc_pairs_ns(const AllocPairsArgs& a, New allocate, Delete release) {
  unsigned state = a.seed;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  auto size = [&next] { return 16 + next() % 241; };
  std::vector<void*> blocks(a.live);
  for (long i = 0; i < a.live; ++i) blocks[i] = allocate(size());
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  for (long i = 0; i < a.pairs; ++i) {
    unsigned j = next() % a.live;
    release(blocks[j]);
    blocks[j] = allocate(size());
  }
  QueryPerformanceCounter(&t1);
  for (void* p : blocks) release(p);
  return a.pairs ? (t1.QuadPart - t0.QuadPart) * 1e9 / f.QuadPart / a.pairs : 0.0;
}

// The figure's console line, "NAME: N live, M pairs, X ns/pair"; X is also the command's value.
inline std::string alloc_pairs_report(const char* name, const AllocPairsArgs& a, double ns) {
  char line[160];
  snprintf(line, sizeof line, "%s: %ld live, %ld pairs, %.1f ns/pair", name, a.live, a.pairs, ns);
  return line;
}
