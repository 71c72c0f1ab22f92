// Prints what the registry alone costs for the new/delete pairs of bench_tracer: the workload of
// the host's benchAllocPairs (host/bench/alloc_pairs.h: the same sizes, seeds and order) is run
// once on a Win32 heap of its own, as the lean heap does, and its addresses recorded; the registry
// then replays them, one removal and one insertion a pair, as the tracer's hooks make them (shard
// by address, a fresh record with length, site, generation, time and stack), timed apart from the
// heap. At 1,000 / 100,000 / 1,000,000 live blocks, min / median / max over the rounds (each round
// a seed of its own), beside the registry's heap bytes per block and one random memory load.
// Each figure also gets a key=value line.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/figures.h"
#include "tracer/core/events.h"
#include "tracer/registry/registry.h"
#include "tracer/state/tracer_state.h"

namespace {

const long kLive[] = {1000, 100000, 1000000};
const int kLives = 3;

// One pair of the stream: the block released and the one allocated in its place.
struct Pair {
  unsigned int* released;
  unsigned int* allocated;
  unsigned size;
};

struct Stream {
  std::vector<unsigned int*> live;   // the population before the pairs
  std::vector<unsigned> sizes;
  std::vector<Pair> pairs;
};

// benchAllocPairs' workload on `heap`, recorded: the same generator and the same order of calls.
Stream record_stream(HANDLE heap, long live, long pairs, unsigned seed) {
  unsigned state = seed | 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Stream s;
  std::vector<void*> blocks(live);
  for (long i = 0; i < live; ++i) {
    unsigned size = 16 + next() % 241;
    blocks[i] = HeapAlloc(heap, 0, size);
    s.live.push_back(static_cast<unsigned int*>(blocks[i]));
    s.sizes.push_back(size);
  }
  s.pairs.reserve(pairs);
  for (long i = 0; i < pairs; ++i) {
    unsigned j = next() % live;
    Pair p{static_cast<unsigned int*>(blocks[j]), nullptr, 0};
    HeapFree(heap, 0, blocks[j]);
    p.size = 16 + next() % 241;
    blocks[j] = HeapAlloc(heap, 0, p.size);
    p.allocated = static_cast<unsigned int*>(blocks[j]);
    s.pairs.push_back(p);
  }
  for (void* b : blocks) HeapFree(heap, 0, b);
  return s;
}

const void* const kSite = reinterpret_cast<const void*>(0x00401234);

struct Replay {
  double ns_per_pair;
  double bytes_per_block;
};

Replay replay(const Stream& s) {
  AllocRegistry* registry = new AllocRegistry;
  for (std::size_t i = 0; i < s.live.size(); ++i)
    registry->shard_of(s.live[i]).renew(s.live[i], s.sizes[i], kSite, 0, 1, 0);
  std::uint32_t time = 2;
  double t0 = now_ns();
  for (const Pair& p : s.pairs) {
    registry->shard_of(p.released).remove(p.released);
    registry->shard_of(p.allocated).renew(p.allocated, p.size, kSite, 0, time++, 0);
  }
  double ns = (now_ns() - t0) / s.pairs.size();
  Replay r{ns, double(registry->memory_bytes()) / registry->size()};
  delete registry;
  return r;
}

// The same stream through the tracer's core (tracer/core/events.h) on the plug-in's own state, as
// the detours call it (the thread marked inside, no host around): the registry plus the fixed work
// of an event (the shard's lock, the thread's work word, the clock, the switches), tracing off, and
// with the journal's appends while tracing is on.
double replay_core(const Stream& s, bool tracing) {
  TracerWork inside;
  if (auto j = tracer.journal()) {
    j->clear();
    tracer.set_tracing(j, false);
  }
  for (std::size_t i = 0; i < s.live.size(); ++i) on_alloc(s.live[i], s.sizes[i], kSite, nullptr);
  if (auto j = tracer.journal()) tracer.set_tracing(j, tracing);
  double t0 = now_ns();
  for (const Pair& p : s.pairs) {
    on_release(p.released);
    on_alloc(p.allocated, p.size, kSite, nullptr);
  }
  double ns = (now_ns() - t0) / s.pairs.size();
  if (auto j = tracer.journal()) {
    tracer.set_tracing(j, false);
    j->clear();
  }
  for (const Pair& p : s.pairs) on_release(p.allocated);
  for (unsigned int* b : s.live) on_release(b);
  if (auto all = tracer.all_shards()) all->clear();
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  long pairs = std::max(1L, argc > 1 ? std::atol(argv[1]) : 1000000);
  int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 7);
  std::printf("the registry replaying benchAllocPairs' address stream (a removal and an insertion a pair), "
              "%ld pairs, %d rounds\n",
              pairs, rounds);
  HANDLE heap = HeapCreate(0, 0, 0);
  PointerChase chase(256u << 20);
  std::vector<double> ns[kLives], bytes[kLives], off[kLives], on[kLives], load;
  for (int r = 0; r < rounds; ++r) {
    load.push_back(chase.ns_per_load(1000000));
    for (int i = 0; i < kLives; ++i) {
      int l = (i + r) % kLives;   // the order of the populations rotates by round
      Stream s = record_stream(heap, kLive[l], pairs, r + 1);
      Replay got = replay(s);
      ns[l].push_back(got.ns_per_pair);
      bytes[l].push_back(got.bytes_per_block);
      off[l].push_back(replay_core(s, false));
      on[l].push_back(replay_core(s, true));
    }
    std::printf("  round %d: %.1f / %.1f / %.1f ns a pair at 1k / 100k / 1M live (core, tracing off: %.1f / %.1f / %.1f,"
                " on: %.1f / %.1f / %.1f)\n",
                r + 1, ns[0].back(), ns[1].back(), ns[2].back(), off[0].back(), off[1].back(), off[2].back(),
                on[0].back(), on[1].back(), on[2].back());
    std::fflush(stdout);
  }
  HeapDestroy(heap);
  std::printf("  %-9s %28s %22s\n", "live", "ns a pair (min median max)", "bytes a block (median)");
  for (int l = 0; l < kLives; ++l) {
    Spread t = spread(ns[l]);
    std::printf("  %-9ld %8.1f %8.1f %8.1f %18.1f\n", kLive[l], t.min, t.median, t.max, spread(bytes[l]).median);
  }
  Spread m = spread(load);
  std::printf("  one random memory load (pointer chase over 256 MiB): %.1f / %.1f / %.1f ns\n\n", m.min, m.median,
              m.max);
  for (int l = 0; l < kLives; ++l) {
    Spread t = spread(ns[l]);
    std::printf("bench=registry live=%ld figure=replay_ns_per_pair min=%.1f median=%.1f max=%.1f rounds=%d\n",
                kLive[l], t.min, t.median, t.max, rounds);
    std::printf("bench=registry live=%ld figure=bytes_per_block value=%.1f\n", kLive[l], spread(bytes[l]).median);
  }
  std::printf("bench=registry figure=load_ns min=%.1f median=%.1f max=%.1f rounds=%d\n", m.min, m.median, m.max,
              rounds);
  return 0;
}
