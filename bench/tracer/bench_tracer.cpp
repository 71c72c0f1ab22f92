// Prints:
//  1. the cost of a new/delete pair of random sizes 16-256 bytes around 1,000 / 100,000 /
//     1,000,000 live blocks inside the stand-in host, against its lean heap (the reference) and
//     its bookkeeping heap: unhooked, the plug-in loaded with tracing off, tracing on with the
//     default limit, and the bare system-heap pair; every ratio is taken within one host process
//     and shown as min / median / max over the rounds; with the latency of one random memory load;
//  2. the registry's heap bytes per tracked block, for blocks of the host's heap.
// Each figure also gets one line of blank-separated key=value fields for scripts to compare.
// The journal's own figures (bytes per line, the walk of a full journal, appends) are
// bench_journal's.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "bench/support/host_script.h"
#include "tracer/base/lock.h"
#include "tracer/registry/registry.h"
#include "tracer/state/thread_block.h"

namespace {

const long kLive[] = {1000, 100000, 1000000};
const int kLives = 3;

// The unhooked and the hooked figures come from the same host process: a round is one host per
// heap mode, and each host times one half without the plug-in and one with it. A plug-in cannot
// be unloaded (its module is pinned and its hooks stay), so the half without it comes first in
// one host of a round and second in the other, alternating by round: a host that loads the
// plug-in first times the unhooked pair through the host's copies of the operator new/delete
// entries (benchCopyPairs), the entries' own code that no plug-in hooks. A host that times the
// unhooked half first also times the copies beside the entries, which shows how far the two
// paths differ. Inside each half the figures at one population rotate their order by round and
// population; the pairs of a round all use the round's seed, so every figure of a round times the
// same workload. Both halves time the bare heap pair: the two show how far the process drifted
// between its halves. The hooked half times the copies too, between its traced figures, so one
// ratio (tracing off / copies) is free of that drift altogether.
enum Figure { kBare, kUnhooked, kOff, kOn, kBareHooked, kCopies, kCopiesHooked, kFigures };
const char* const kHeaps[] = {"lean", "bookkeeping"};

struct Round {
  double ns[2][kFigures][kLives];   // by heap, figure, live; kCopies is NaN where not timed
  bool unhooked_first[2];
  double load_ns;                   // one random memory load, measured in the bench process
};

// The script of one figure: the tracing switch it needs, then its command. After the plug-in
// is loaded the unhooked pair goes through the entries' copies.
std::string figure_call(Figure f, bool loaded, long live, long pairs, int seed) {
  switch (f) {
    case kBare:
    case kBareHooked: return pairs_call("benchHeapPairs", live, pairs, seed);
    case kOff: return "objectJournal(0);" + pairs_call("benchAllocPairs", live, pairs, seed);
    case kOn: return "objectJournal(1);" + pairs_call("benchAllocPairs", live, pairs, seed);
    case kCopies:
    case kCopiesHooked: return pairs_call("benchCopyPairs", live, pairs, seed);
    default: return pairs_call(loaded ? "benchCopyPairs" : "benchAllocPairs", live, pairs, seed);
  }
}

// Brings the heap to the state that the largest population leaves behind before anything is
// measured, so the first figure is not favoured by a fresh heap (one figure, not kept).
const char* const kWarmUp = "benchAllocPairs(1000000, 200000, 99);";

// A host's script, with the figure (figure * kLives + live) that each printed line gives, or -1.
struct HostScript {
  std::string text;
  std::vector<int> kept;
  void add(const std::string& call, int keep) {
    text += call;
    kept.push_back(keep);
  }
};

// One half: at each population a shorter `settle` run that is not kept, then `figures`, rotated
// by round + population. The first run at a new population finds the heap laid out by another
// population and is slower than the runs after it; settling first gives every kept figure the
// layout that its own population leaves.
void add_half(HostScript& s, bool loaded, Figure settle, const std::vector<Figure>& figures, long pairs, int round) {
  for (int l = 0; l < kLives; ++l) {
    s.add(figure_call(settle, loaded, kLive[l], std::min(pairs, 100000L), round + 1), -1);
    for (size_t i = 0; i < figures.size(); ++i) {
      Figure f = figures[(i + round + l) % figures.size()];
      s.add(figure_call(f, loaded, kLive[l], pairs, round + 1), f * kLives + l);
    }
  }
}

// The hooked half begins with the plug-in's load; a short traced run after it (and after the
// warm-up) fills the journal to its limit, so every traced figure sees it held steady.
bool host_round(int h, bool unhooked_first, long pairs, int round, double (*ns)[kLives]) {
  HostScript s;
  const std::string load = load_plugin_call();
  const std::string fill = "objectJournal(1);" + pairs_call("benchAllocPairs", 1000, 10000, 98);
  const std::vector<Figure> hooked = {kOff, kOn, kBareHooked, kCopiesHooked};
  if (unhooked_first) {
    s.add(kWarmUp, -1);
    add_half(s, false, kUnhooked, {kBare, kUnhooked, kCopies}, pairs, round);
    s.text += load;
    s.add(fill, -1);
    add_half(s, true, kOff, hooked, pairs, round);
  } else {
    s.text += load;
    s.add(kWarmUp, -1);
    s.add(fill, -1);
    add_half(s, true, kOff, hooked, pairs, round);
    add_half(s, true, kUnhooked, {kBare, kUnhooked}, pairs, round);
  }
  std::vector<double> got = host_figures(kHeaps[h], s.text, s.kept.size());
  if (got.empty()) return false;
  for (int f = 0; f < kFigures; ++f)
    for (int l = 0; l < kLives; ++l) ns[f][l] = NAN;
  for (size_t i = 0; i < s.kept.size(); ++i)
    if (s.kept[i] >= 0) ns[s.kept[i] / kLives][s.kept[i] % kLives] = got[i];
  return true;
}

// Each round's value of f, as min / median / max over the rounds that have it (NaN if none).
template <typename F>
Spread over_rounds(const std::vector<Round>& rounds, F f) {
  std::vector<double> v;
  for (const Round& r : rounds)
    if (!std::isnan(f(r))) v.push_back(f(r));
  if (v.empty()) return {NAN, NAN, NAN};
  return spread(v);
}

void print_spread(const Spread& s, const char* unit) {
  std::printf("%7.2f%s %7.2f%s %7.2f%s", s.min, unit, s.median, unit, s.max, unit);
}

struct Ratio {
  const char* name;   // as printed in the table
  const char* key;    // the figure= of its key=value line
  Figure top, bottom;
};
const Ratio kRatios[] = {{"unhooked / bare", "unhooked/bare", kUnhooked, kBare},
                         {"tracing off / unhooked", "off/unhooked", kOff, kUnhooked},
                         {"tracing on / tracing off", "on/off", kOn, kOff},
                         {"tracing on / unhooked", "on/unhooked", kOn, kUnhooked},
                         {"drift: bare, hooked half / unhooked half", "drift", kBareHooked, kBare},
                         {"copies / entries, unhooked (unhooked first)", "copies/entries", kCopies, kUnhooked},
                         {"tracing off / copies, both in the hooked half", "off/copies", kOff, kCopiesHooked}};

Spread ratio_spread(const std::vector<Round>& rounds, int h, Figure top, Figure bottom, int l) {
  return over_rounds(rounds, [=](const Round& r) { return r.ns[h][top][l] / r.ns[h][bottom][l]; });
}

void print_heap_table(const std::vector<Round>& rounds, int h) {
  std::printf("\n%s heap: ns per pair (median over the rounds)\n", kHeaps[h]);
  const char* const names[kFigures] = {"bare",   "unhooked", "tracing off",    "tracing on",
                                       "bare (hooked)", "copies", "copies (hooked)"};
  std::printf("  %-9s", "live");
  for (const char* n : names) std::printf(" %13s", n);
  std::printf("\n");
  for (int l = 0; l < kLives; ++l) {
    std::printf("  %-9ld", kLive[l]);
    for (int f = 0; f < kFigures; ++f)
      std::printf(" %13.1f", over_rounds(rounds, [&](const Round& r) { return r.ns[h][f][l]; }).median);
    std::printf("\n");
  }
  std::printf("  ratios within a host process, min / median / max:\n");
  for (const Ratio& q : kRatios)
    for (int l = 0; l < kLives; ++l) {
      std::printf("    %-46s %8ld  ", l ? "" : q.name, kLive[l]);
      print_spread(ratio_spread(rounds, h, q.top, q.bottom, l), "x");
      std::printf("\n");
    }
}

// One key=value line per heap, population and ratio.
void print_key_values(const std::vector<Round>& rounds) {
  std::printf("\n");
  for (int h = 0; h < 2; ++h)
    for (int l = 0; l < kLives; ++l)
      for (const Ratio& q : kRatios) {
        Spread s = ratio_spread(rounds, h, q.top, q.bottom, l);
        if (std::isnan(s.median)) continue;
        std::printf("bench=tracer heap=%s live=%ld figure=%s min=%.3f median=%.3f max=%.3f rounds=%zu\n", kHeaps[h],
                    kLive[l], q.key, s.min, s.median, s.max, rounds.size());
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
  auto added = [&](Figure top, Figure bottom, int l) {
    return over_rounds(rounds, [=](const Round& r) { return r.ns[lean][top][l] - r.ns[lean][bottom][l]; });
  };
  std::printf("\ngoals, against the lean heap (min / median / max over %zu rounds; met or missed by the median):\n",
              rounds.size());
  char what[80];
  const double off_goal[kLives] = {1.2, 1.3, 1.3};
  for (int l = 0; l < kLives; ++l) {
    std::snprintf(what, sizeof what, "tracing off / unhooked at %ld live", kLive[l]);
    print_goal(what, ratio_spread(rounds, lean, kOff, kUnhooked, l), off_goal[l]);
  }
  std::printf("  the same against the copies timed between the traced figures of the hooked half:\n");
  for (int l = 0; l < kLives; ++l) {
    std::snprintf(what, sizeof what, "  tracing off / copies at %ld live", kLive[l]);
    print_goal(what, ratio_spread(rounds, lean, kOff, kCopiesHooked, l), off_goal[l]);
  }
  for (int l = 0; l < kLives; ++l) {
    std::snprintf(what, sizeof what, "tracing on / tracing off at %ld live", kLive[l]);
    print_goal(what, ratio_spread(rounds, lean, kOn, kOff, l), 1.1);
  }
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
              "A round runs one host per heap mode; each host times the bare heap pair and the unhooked pair,\n"
              "and, with the plug-in loaded, tracing off and on and the bare pair again. One host of a round\n"
              "times the unhooked half first, the other loads the plug-in first (and then times the unhooked\n"
              "pair through the entries' unhooked copies), alternating by round; each ratio is taken within\n"
              "its host.\n",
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
      round.unhooked_first[h] = (r + h) % 2 == 0;
      if (!host_round(h, round.unhooked_first[h], pairs, r, round.ns[h])) return;
    }
    done.push_back(round);
    const auto& lean = round.ns[0];
    std::printf("  round %d (%.0f s): lean heap (%s first) at 100000 live: off/unhooked %.2fx, on/off %.2fx; "
                "load %.1f ns\n",
                r + 1, (now_ns() - t0) / 1e9, round.unhooked_first[0] ? "unhooked" : "hooked",
                lean[kOff][1] / lean[kUnhooked][1], lean[kOn][1] / lean[kOff][1], round.load_ns);
    std::fflush(stdout);
  }
  for (int h = 0; h < 2; ++h) print_heap_table(done, h);
  print_goals(done);
  fixed_costs();
  print_key_values(done);
  std::printf("\n");
}

std::string fmt_registry_line(long live, double per_block, double after_fall) {
  char line[160];
  std::snprintf(line, sizeof line, "bench=tracer heap=registry live=%ld figure=bytes_per_block value=%.1f after_fall=%.1f",
                live, per_block, after_fall);
  return line;
}

void registry_memory() {
  std::printf("registry heap bytes per tracked block (blocks of 16-256 bytes from a Windows heap)\n");
  std::vector<std::string> key_values;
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
    const std::size_t peak_bytes = registry->memory_bytes();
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
    key_values.push_back(fmt_registry_line(live, peak_bytes / double(live), double(at_tenth) / tenth));
    for (void* b : blocks) HeapFree(heap, 0, b);
    delete registry;
  }
  HeapDestroy(heap);
  std::printf("  goal: at most 40 bytes per block\n\n");
  for (const std::string& line : key_values) std::printf("%s\n", line.c_str());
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
