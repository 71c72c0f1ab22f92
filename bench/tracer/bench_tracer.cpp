// Prints:
//  1. the cost of a new/delete pair of random sizes 16-256 bytes around 1,000 / 100,000 /
//     1,000,000 live blocks inside the stand-in host, against its lean heap (the reference) and
//     its bookkeeping heap: unhooked, the plug-in loaded with tracing off, tracing on with the
//     default limit, and the bare system-heap pair; every ratio is taken within one round and
//     shown as min / median / max over the rounds; with the latency of one random memory load;
//  2. the registry's heap bytes per tracked block, for blocks of the host's heap.
// The journal's own figures (bytes per line, the walk of a full journal, appends) are
// bench_journal's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tracer/registry/registry.h"
#include "tracer/state/lock.h"
#include "tracer/state/thread_block.h"

namespace {

const long kLive[] = {1000, 100000, 1000000};
const int kLives = 3;

// A plug-in cannot be unloaded from a process (its module and hooks stay), so "unhooked" and
// "hooked" run in two hosts; tracing off and on alternate inside the hooked one. A round is one
// host of each kind per heap mode, back to back, their order alternating by round; the pairs of
// a round all use the round's seed, so every figure of a round times the same workload. The
// hooked host times the bare heap pair too: against the unhooked host's it shows how far the two
// hosts of a round drifted apart, the one thing a ratio across them cannot cancel.
enum Figure { kBare, kUnhooked, kOff, kOn, kBareHooked, kFigures };
const char* const kHeaps[] = {"lean", "bookkeeping"};

struct Round {
  double ns[2][kFigures][kLives];   // by heap, figure, live
  double load_ns;                   // one random memory load, measured in the bench process
};

// Runs one host; returns the ns of each "NAME: N live, M pairs, X ns/pair" line in the order
// printed, or nothing (after printing why) when the run failed or printed another count.
std::vector<double> host_figures(const std::string& heap, const std::string& script, size_t expected) {
  std::string command = quote_arg(bin_path("zelvin_host.exe")) + " --heap " + heap + " -e " + quote_arg(script);
  ProcessResult res = run_process(command, "", 1800000);
  std::vector<double> figures;
  std::istringstream in(res.err);
  for (std::string line; std::getline(in, line);) {
    char name[32];
    long live, n;
    double ns;
    if (std::sscanf(line.c_str(), "%31[a-zA-Z]: %ld live, %ld pairs, %lf ns/pair", name, &live, &n, &ns) == 4)
      figures.push_back(ns);
  }
  if (res.exit_code != 0 || figures.size() != expected) {
    std::printf("host run failed (exit %d, %zu of %zu figures):\n%s\n", res.exit_code, figures.size(), expected,
                res.err.c_str());
    figures.clear();
  }
  return figures;
}

std::string pairs_call(const char* command, long live, long pairs, int seed) {
  std::ostringstream s;
  s << command << "(" << live << ", " << pairs << ", " << seed << ");";
  return s.str();
}

// The script of one figure: the tracing switch it needs, then its command.
std::string figure_call(Figure f, long live, long pairs, int seed) {
  switch (f) {
    case kBare:
    case kBareHooked: return pairs_call("benchHeapPairs", live, pairs, seed);
    case kOff: return "objectJournal(0);" + pairs_call("benchAllocPairs", live, pairs, seed);
    case kOn: return "objectJournal(1);" + pairs_call("benchAllocPairs", live, pairs, seed);
    default: return pairs_call("benchAllocPairs", live, pairs, seed);
  }
}

// Brings the heap to the state that the largest population leaves behind before anything is
// measured, so the first figure is not favoured by a fresh heap (one figure, not kept).
const char* const kWarmUp = "benchAllocPairs(1000000, 200000, 99);";

// One host of a round: `prelude` (printing `skipped` figures that are not kept), then at each
// population a shorter `settle` run that is not kept either, then `figures`, the first two
// swapped when round + population index is odd. Fills ns. The first run at a new population
// finds the heap laid out by another population and is slower than the runs after it; settling
// first gives every kept figure the layout that its own population leaves.
bool host_round(const std::string& heap, const std::string& prelude, size_t skipped, Figure settle,
                std::vector<Figure> figures, long pairs, int round, double (*ns)[kLives]) {
  std::string script = prelude;
  std::vector<int> kept;   // for each figure printed after the prelude: figure * kLives + live, or -1
  for (int l = 0; l < kLives; ++l) {
    script += figure_call(settle, kLive[l], std::min(pairs, 100000L), round + 1);
    kept.push_back(-1);
    std::vector<Figure> here = figures;
    if ((round + l) % 2) std::swap(here[0], here[1]);
    for (Figure f : here) {
      script += figure_call(f, kLive[l], pairs, round + 1);
      kept.push_back(f * kLives + l);
    }
  }
  std::vector<double> got = host_figures(heap, script, skipped + kept.size());
  if (got.empty()) return false;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i] >= 0) ns[kept[i] / kLives][kept[i] % kLives] = got[skipped + i];
  return true;
}

// Without the plug-in: the bare pair and the entries' pair.
bool unhooked_host(const std::string& heap, long pairs, int round, double (*ns)[kLives]) {
  return host_round(heap, kWarmUp, 1, kUnhooked, {kBare, kUnhooked}, pairs, round, ns);
}

// With the plug-in: tracing off and on, then the bare pair. A short traced run after the warm-up
// fills the journal to its limit, so every traced figure sees it held steady.
bool hooked_host(const std::string& heap, long pairs, int round, double (*ns)[kLives]) {
  std::string prelude = "loadPlugin(\"" + bin_path("Zelvin.dll") + "\");" + kWarmUp + "objectJournal(1);" +
                        pairs_call("benchAllocPairs", 1000, 10000, 98);
  return host_round(heap, prelude, 2, kOff, {kOff, kOn, kBareHooked}, pairs, round, ns);
}



// Each round's value of f, as min / median / max over the rounds.
template <typename F>
Spread over_rounds(const std::vector<Round>& rounds, F f) {
  std::vector<double> v;
  for (const Round& r : rounds) v.push_back(f(r));
  return spread(v);
}

void print_spread(const Spread& s, const char* unit) {
  std::printf("%7.2f%s %7.2f%s %7.2f%s", s.min, unit, s.median, unit, s.max, unit);
}

void print_heap_table(const std::vector<Round>& rounds, int h) {
  std::printf("\n%s heap: ns per pair (median over the rounds)\n", kHeaps[h]);
  const char* const names[kFigures] = {"bare", "unhooked", "tracing off", "tracing on", "bare (hooked)"};
  std::printf("  %-9s", "live");
  for (const char* n : names) std::printf(" %13s", n);
  std::printf("\n");
  for (int l = 0; l < kLives; ++l) {
    std::printf("  %-9ld", kLive[l]);
    for (int f = 0; f < kFigures; ++f)
      std::printf(" %13.1f", over_rounds(rounds, [&](const Round& r) { return r.ns[h][f][l]; }).median);
    std::printf("\n");
  }
  struct {
    const char* name;
    Figure top, bottom;
  } ratios[] = {{"unhooked / bare", kUnhooked, kBare},
                {"tracing off / unhooked", kOff, kUnhooked},
                {"tracing on / tracing off", kOn, kOff},
                {"tracing on / unhooked", kOn, kUnhooked},
                {"drift: bare, hooked host / unhooked host", kBareHooked, kBare}};
  std::printf("  ratios within a round, min / median / max:\n");
  for (const auto& q : ratios)
    for (int l = 0; l < kLives; ++l) {
      std::printf("    %-42s %8ld  ", l ? "" : q.name, kLive[l]);
      print_spread(over_rounds(rounds, [&](const Round& r) { return r.ns[h][q.top][l] / r.ns[h][q.bottom][l]; }), "x");
      std::printf("\n");
    }
}

void print_goal(const char* what, const Spread& s, double goal) {
  std::printf("  %-44s ", what);
  print_spread(s, "x");
  if (s.median <= goal) std::printf("  goal <= %.2fx: met\n", goal);
  else std::printf("  goal <= %.2fx: missed by %.0f%%\n", goal, (s.median / goal - 1) * 100);
}

// The goals are against the lean heap; the added cost is shown per pair and per event (a pair
// is one delete and one new, two events).
void print_goals(const std::vector<Round>& rounds) {
  const int lean = 0;
  auto ratio = [&](Figure top, Figure bottom, int l) {
    return over_rounds(rounds, [=](const Round& r) { return r.ns[lean][top][l] / r.ns[lean][bottom][l]; });
  };
  auto added = [&](Figure top, Figure bottom, int l) {
    return over_rounds(rounds, [=](const Round& r) { return r.ns[lean][top][l] - r.ns[lean][bottom][l]; });
  };
  std::printf("\ngoals, against the lean heap (min / median / max over %zu rounds; met or missed by the median):\n",
              rounds.size());
  char what[80];
  for (int l = 0; l < kLives; ++l) {
    std::snprintf(what, sizeof what, "tracing on / tracing off at %ld live", kLive[l]);
    print_goal(what, ratio(kOn, kOff, l), 1.1);
  }
  print_goal("tracing off / unhooked at 100000 live", ratio(kOff, kUnhooked, 1), 1.5);
  std::printf("  ns added, per pair and per event (median; min..max of the per-pair figure):\n");
  struct {
    const char* name;
    Figure top, bottom;
  } parts[] = {{"by the hooks, tracing off", kOff, kUnhooked}, {"by tracing on top of that", kOn, kOff}};
  for (const auto& p : parts)
    for (int l = 0; l < kLives; ++l) {
      Spread s = added(p.top, p.bottom, l);
      std::printf("    %-26s %8ld  %7.1f ns per pair, %6.1f per event  (%.1f..%.1f)\n", l ? "" : p.name, kLive[l],
                  s.median, s.median / 2, s.min, s.max);
    }
  Spread load = over_rounds(rounds, [](const Round& r) { return r.load_ns; });
  std::printf("  floor: one random memory load (pointer chase over 256 MiB, in the bench process) ");
  print_spread(load, " ns");
  std::printf("\n");
}

// Two of the fixed costs of every event, timed in the bench process: the tracer's lock taken
// and released uncontended (beside the system's slim reader/writer lock, for reference), and the
// thread's last error saved and restored. Best of 5.
void fixed_costs() {
  const int kEvents = 2000000;
  TracerLock lock;
  SRWLOCK srw = SRWLOCK_INIT;
  double lock_ns = 1e30, srw_ns = 1e30, error_ns = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    double t0 = now_ns();
    for (int i = 0; i < kEvents; ++i) {
      lock.lock();
      lock.unlock();
    }
    double t1 = now_ns();
    for (int i = 0; i < kEvents; ++i) {
      AcquireSRWLockExclusive(&srw);
      ReleaseSRWLockExclusive(&srw);
    }
    double t2 = now_ns();
    for (int i = 0; i < kEvents; ++i) set_teb_last_error(teb_last_error() + 1);
    double t3 = now_ns();
    lock_ns = std::min(lock_ns, (t1 - t0) / kEvents);
    srw_ns = std::min(srw_ns, (t2 - t1) / kEvents);
    error_ns = std::min(error_ns, (t3 - t2) / kEvents);
  }
  std::printf("  per event, in the bench process: lock and unlock %.1f ns (a slim reader/writer lock: %.1f ns), "
              "last error saved and restored %.1f ns\n",
              lock_ns, srw_ns, error_ns);
}

void host_pairs(long pairs, int rounds) {
  std::printf("new/delete pairs of random sizes 16-256 bytes in the stand-in host: %ld pairs per figure, %d rounds.\n"
              "A round runs, for each heap mode, one host without the plug-in (the bare heap pair and the\n"
              "unhooked entries' pair) and one with it (tracing off and on, then the bare pair again), the\n"
              "two hosts in alternating order; each ratio is taken within its round.\n",
              pairs, rounds);
  std::fflush(stdout);
  PointerChase chase(256u << 20);
  std::vector<Round> done;
  for (int r = 0; r < rounds; ++r) {
    double t0 = now_ns();
    Round round{};
    round.load_ns = chase.ns_per_load(2000000);
    for (int i = 0; i < 2; ++i) {
      int h = (r + i) % 2;
      auto unhooked = [&] { return unhooked_host(kHeaps[h], pairs, r, round.ns[h]); };
      auto hooked = [&] { return hooked_host(kHeaps[h], pairs, r, round.ns[h]); };
      if (!(r % 2 ? hooked() && unhooked() : unhooked() && hooked())) return;
    }
    done.push_back(round);
    const auto& lean = round.ns[0];
    std::printf("  round %d (%.0f s): lean heap at 100000 live: off/unhooked %.2fx, on/off %.2fx; load %.1f ns\n",
                r + 1, (now_ns() - t0) / 1e9, lean[kOff][1] / lean[kUnhooked][1], lean[kOn][1] / lean[kOff][1],
                round.load_ns);
    std::fflush(stdout);
  }
  for (int h = 0; h < 2; ++h) print_heap_table(done, h);
  print_goals(done);
  fixed_costs();
  std::printf("\n");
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
    // The population falls: a random nine in ten go, then the rest. The removals' time includes
    // whatever the registry spends handing memory back.
    for (long i = live - 1; i > 0; --i) std::swap(blocks[i], blocks[next() % (i + 1)]);
    long tenth = live / 10;
    t0 = now_ns();
    for (long i = tenth; i < live; ++i) registry->remove(blocks[i]);
    double fall_ns = (now_ns() - t0) / (live - tenth);
    std::size_t at_tenth = registry->memory_bytes();
    for (long i = 0; i < tenth; ++i) registry->remove(blocks[i]);
    std::printf("  %8s       after the fall: %zu bytes held for %ld blocks (%.1f per block), "
                "%zu for none; removal %.1f ns\n",
                "", at_tenth, tenth, double(at_tenth) / tenth, registry->memory_bytes(), fall_ns);
    for (void* b : blocks) HeapFree(heap, 0, b);
    delete registry;
  }
  HeapDestroy(heap);
  std::printf("  goal: at most 40 bytes per block\n");
}

}  // namespace

int main(int argc, char** argv) {
  long pairs = std::max(1L, argc > 1 ? std::atol(argv[1]) : 400000);
  int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  host_pairs(pairs, rounds);
  std::fflush(stdout);
  registry_memory();
  return 0;
}
