// Prints:
//  1. the cost of a new/delete pair (random sizes 16-256 bytes, 100,000 live blocks) in the
//     stand-in host with tracing on, at stack depths 1 (the default), 4, 8 and 16, beside the
//     bare system-heap pair; all figures of a round come from one host, their order rotating by
//     round, and each added cost (depth d against depth 1) is taken within its round; min /
//     median / max over the rounds;
//  2. the same cost without the host's heap around it: the walk and the table's lookup alone, in
//     the bench process, 40 frames deep, the depths interleaved within each round;
//  3. the stack table's bytes per tracked block when 100,000 blocks share 1,000 distinct stacks,
//     at depths 8 and 16, with the record's stack id counted in.
// Each figure also as a key=value line.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "bench/support/host_script.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tracer/attribution/frames/allocation_stacks.h"
#include "tracer/attribution/frames/stack_table.h"

namespace {

const unsigned kDepths[] = {1, 4, 8, 16};
const int kDepthCount = 4;
const long kLive = 100000;

struct Round {
  double bare;
  double depth[kDepthCount];
};

// One host: the plug-in, tracing on, a warm-up that fills the journal, then the bare pair and
// each depth, in an order rotated by the round. Every figure uses the round's seed.
bool host_round(long pairs, int round, Round& out) {
  std::string script = "loadPlugin(\"" + bin_path("Zelvin.dll") + "\");objectJournal(1);" +
                       pairs_call("benchAllocPairs", kLive, pairs, 99);
  std::vector<int> order;   // -1: the bare pair; else a depth's index
  for (int i = 0; i <= kDepthCount; ++i) order.push_back((i + round) % (kDepthCount + 1) - 1);
  for (int which : order) {
    if (which < 0) {
      script += pairs_call("benchHeapPairs", kLive, pairs, round + 1);
    } else {
      script += "$Zelvin_stack_depth = " + std::to_string(kDepths[which]) + ";";
      script += pairs_call("benchAllocPairs", kLive, pairs, round + 1);
    }
  }
  std::vector<double> got = host_figures("lean", script, 1 + order.size());
  if (got.empty()) return false;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] < 0) out.bare = got[1 + i];
    else out.depth[order[i]] = got[1 + i];
  }
  return true;
}

template <typename F> Spread over_rounds(const std::vector<Round>& rounds, F f) {
  std::vector<double> v;
  for (const Round& r : rounds) v.push_back(f(r));
  return spread(v);
}

void depth_costs(long pairs, int rounds) {
  std::printf("new/delete pairs of random sizes 16-256 bytes at %ld live in the stand-in host, tracing on: %ld pairs "
              "per figure, %d rounds\n",
              kLive, pairs, rounds);
  std::fflush(stdout);
  std::vector<Round> got;
  for (int r = 0; r < rounds; ++r) {
    Round round{};
    if (!host_round(pairs, r, round)) return;
    got.push_back(round);
  }
  Spread bare = over_rounds(got, [](const Round& r) { return r.bare; });
  std::printf("  %-34s %7.1f %7.1f %7.1f ns per pair (min / median / max)\n", "bare system-heap pair", bare.min,
              bare.median, bare.max);
  std::printf("bare_pair_ns=%.1f\n", bare.median);
  for (int d = 0; d < kDepthCount; ++d) {
    Spread ns = over_rounds(got, [&](const Round& r) { return r.depth[d]; });
    Spread added = over_rounds(got, [&](const Round& r) { return r.depth[d] - r.depth[0]; });
    Spread ratio = over_rounds(got, [&](const Round& r) { return r.depth[d] / r.bare; });
    std::printf("  depth %-2u  %7.1f ns per pair; added over depth 1: %6.1f %6.1f %6.1f ns; over the bare pair: "
                "%5.2fx %5.2fx %5.2fx\n",
                kDepths[d], ns.median, added.min, added.median, added.max, ratio.min, ratio.median, ratio.max);
    std::printf("depth_%u_pair_ns=%.1f\ndepth_%u_added_ns=%.1f\n", kDepths[d], ns.median, kDepths[d], added.median);
  }
  Spread added8 = over_rounds(got, [](const Round& r) { return r.depth[2] - r.depth[0]; });
  std::printf("  goal: depth 8 adds <= 40 ns per allocation: %s (median %.1f ns)\n",
              added8.median <= 40 ? "met" : "missed", added8.median);
}

// The hook's part for one allocation: allocation_stack from a frame 40 calls deep (this file
// keeps frame pointers), as ns per call; depth 1 is the default's cost, a load and a branch.
volatile std::uint32_t taken_stack;
__attribute__((noinline)) double stack_ns(unsigned depth) {
  Zelvin_stack_depth = static_cast<int>(depth);
  const int kCalls = 1000000;
  double t0 = now_ns();
  for (int i = 0; i < kCalls; ++i) taken_stack = allocation_stack(__builtin_frame_address(0));
  double ns = (now_ns() - t0) / kCalls;
  Zelvin_stack_depth = 1;
  return ns;
}
__attribute__((noinline, noclone)) double nested(int levels, unsigned depth) {
  if (levels == 0) return stack_ns(depth);
  double ns = nested(levels - 1, depth);
  __asm__ volatile("" ::: "memory");
  return ns;
}

void walk_costs(int rounds) {
  std::printf("the walk and the stack table alone, in the bench process, one stack 40 frames deep, %d rounds:\n",
              rounds);
  std::vector<double> ns[kDepthCount];
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < kDepthCount; ++i) {
      int d = (i + r) % kDepthCount;
      ns[d].push_back(nested(40, kDepths[d]));
    }
  for (int d = 0; d < kDepthCount; ++d) {
    Spread s = spread(ns[d]);
    std::vector<double> added;
    for (int r = 0; r < rounds; ++r) added.push_back(ns[d][r] - ns[0][r]);
    Spread a = spread(added);
    std::printf("  depth %-2u  %6.1f %6.1f %6.1f ns per allocation; added over depth 1: %6.1f %6.1f %6.1f ns\n",
                kDepths[d], s.min, s.median, s.max, a.min, a.median, a.max);
    std::printf("walk_depth_%u_ns=%.1f\nwalk_depth_%u_added_ns=%.1f\n", kDepths[d], s.median, kDepths[d], a.median);
  }
}

// 100,000 blocks over 1,000 distinct stacks of `depth` frames, as a workload of many call paths
// into a few allocation sites gives them: the table's heap bytes, plus the 4-byte id each block's
// record holds, per block.
void storage(unsigned depth) {
  const unsigned kStacks = 1000, kBlocks = 100000;
  StackTable table;
  std::vector<unsigned> ids;
  ids.reserve(kBlocks);
  unsigned state = 2463534242u;
  for (unsigned b = 0; b < kBlocks; ++b) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    unsigned s = state % kStacks;
    const void* frames[StackTable::kMaxDepth];
    for (unsigned i = 0; i < depth; ++i)
      frames[i] = reinterpret_cast<const void*>(0x00401000u + (s % 10) * 0x40 + i * 0x1000 + (i ? s * 0x10 : 0));
    ids.push_back(table.intern(frames, depth));
  }
  double per_block = static_cast<double>(table.memory_bytes()) / kBlocks + sizeof(std::uint32_t);
  std::printf("  depth %-2u: %zu stacks, table %zu bytes, refused %zu; %.2f bytes per block with the record's id\n",
              depth, table.stacks(), table.memory_bytes(), table.refused(), per_block);
  std::printf("stack_bytes_per_block_depth_%u=%.2f\n", depth, per_block);
}

}  // namespace

int main(int argc, char** argv) {
  long pairs = argc > 1 ? std::atol(argv[1]) : 1000000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  depth_costs(pairs, rounds);
  walk_costs(rounds);
  std::printf("stack storage, 100000 tracked blocks over 1000 distinct stacks (goal: <= 8 bytes per block):\n");
  storage(8);
  storage(16);
  return 0;
}
