// Prints what the plug-in adds to a level load in the stand-in host (its benchLevel command:
// 23,900 blocks of mixed sizes up to 64 KiB, 60% of them freed soon, 2,470 script objects created,
// registered and removed) with 0, 1 and 8 other threads allocating meanwhile, each on a heap of its
// own: unhooked (no plug-in loaded), tracing off, tracing on, and tracing on at stack depth 8.
//
// A round runs one host per mode, their order rotating by round; each host does every thread
// count, a warm-up load (which also fills the journal towards its limit) and then `loads` timed
// loads, of which the fastest is the host's figure. Each mode's ratio is taken to the unhooked
// host of the same round; min / median / max over the rounds. The unhooked time is the floor: the
// load's own work. Also the longest single new or delete on any allocating thread (the load's
// and the background threads') during a timed load, the worst of the host's loads. And what an
// object costs: the load's time spent creating, registering and removing its objects (their blocks'
// new and delete included), the least of the host's timed loads, over the objects; the plug-in's
// share of it is each mode's figure less the unhooked host's of the same round.
//
// usage: bench_level [--brief] [rounds] [loads per host]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "bench/support/host_script.h"

namespace {

enum Mode { kUnhooked, kOff, kOn, kDepth8, kModes };
const char* const kModeNames[] = {"unhooked", "off", "on", "depth8"};
const int kThreads[] = {0, 1, 8};
const int kThreadCounts = 3;

// The statements a mode's host starts with.
std::string mode_setup(Mode m) {
  switch (m) {
    case kUnhooked: return "";
    case kOff: return load_plugin_call() + "objectJournal(0);";
    case kOn: return load_plugin_call() + "objectJournal(1);";
    default: return load_plugin_call() + "objectJournal(1);$Zelvin_stack_depth = 8;";
  }
}

struct Run {
  double ms = 0;         // the fastest timed load
  double worst_us = 0;   // the longest event of all timed loads
  double object_ns = 0;  // the least time of the objects of a timed load, over the objects
};

const int kObjects = 2470;   // host/bench/level_bench.cpp

// One host: every thread count, a warm-up and `loads` timed loads each. False if it failed.
bool host_run(Mode m, int round, int loads, Run (&into)[kThreadCounts]) {
  std::string script = mode_setup(m);
  for (int t = 0; t < kThreadCounts; ++t)
    for (int i = 0; i <= loads; ++i)
      script += "benchLevel(" + std::to_string(kThreads[t]) + ", " + std::to_string(round * 100 + i + 1) + ");";
  std::string err = host_console("lean", script);
  if (err.empty()) return false;
  std::vector<Run> got;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    int threads;
    Run r;
    double object_us;
    if (std::sscanf(line.c_str(), "benchLevel: %d threads, %lf ms, worst %lf us, objects %lf us", &threads, &r.ms,
                    &r.worst_us, &object_us) == 4) {
      r.object_ns = object_us * 1000 / kObjects;
      got.push_back(r);
    }
  }
  if (got.size() != static_cast<size_t>(kThreadCounts * (loads + 1))) {
    std::printf("host (%s) printed %zu of %d loads:\n%s\n", kModeNames[m], got.size(), kThreadCounts * (loads + 1),
                err.c_str());
    return false;
  }
  for (int t = 0; t < kThreadCounts; ++t) {
    into[t] = Run{1e300, 0, 1e300};
    for (int i = 1; i <= loads; ++i) {   // load 0 is the warm-up
      const Run& r = got[t * (loads + 1) + i];
      if (r.ms < into[t].ms) into[t].ms = r.ms;
      if (r.worst_us > into[t].worst_us) into[t].worst_us = r.worst_us;
      if (r.object_ns < into[t].object_ns) into[t].object_ns = r.object_ns;
    }
  }
  return true;
}

struct Round {
  Run runs[kModes][kThreadCounts];
};

void print(const std::vector<Round>& rounds) {
  std::printf("\nmin / median / max over %zu rounds (ms: the fastest load of a host; ratio: to the unhooked host "
              "of the same round;\nworst event: the longest single new or delete on an allocating thread)\n",
              rounds.size());
  std::printf("  %7s %-8s %26s %20s %26s\n", "threads", "mode", "load, ms", "ratio to unhooked", "worst event, us");
  std::vector<std::string> key_values;
  for (int t = 0; t < kThreadCounts; ++t)
    for (int m = 0; m < kModes; ++m) {
      std::vector<double> ms, ratio, worst;
      for (const Round& r : rounds) {
        ms.push_back(r.runs[m][t].ms);
        ratio.push_back(r.runs[m][t].ms / r.runs[kUnhooked][t].ms);
        worst.push_back(r.runs[m][t].worst_us);
      }
      Spread sm = spread(ms), sr = spread(ratio), sw = spread(worst);
      std::printf("  %7d %-8s %8.2f %8.2f %8.2f   %5.3f %5.3f %5.3f   %8.0f %8.0f %8.0f\n", kThreads[t], kModeNames[m],
                  sm.min, sm.median, sm.max, sr.min, sr.median, sr.max, sw.min, sw.median, sw.max);
      char line[200];
      if (m == kUnhooked) {
        std::snprintf(line, sizeof line, "bench=level_floor threads=%d ms=%.3f min=%.3f max=%.3f", kThreads[t],
                      sm.median, sm.min, sm.max);
      } else {
        std::snprintf(line, sizeof line, "bench=level threads=%d mode=%s ratio=%.3f min=%.3f max=%.3f", kThreads[t],
                      kModeNames[m], sr.median, sr.min, sr.max);
      }
      key_values.push_back(line);
      std::snprintf(line, sizeof line, "bench=level_event threads=%d mode=%s worst_us=%.0f min=%.0f max=%.0f",
                    kThreads[t], kModeNames[m], sw.median, sw.min, sw.max);
      key_values.push_back(line);
    }
  std::printf("\nscript objects, ns an object (created, registered and removed, their blocks included, the least of a "
              "host's loads;\nadded: less the unhooked host's of the same round)\n");
  std::printf("  %7s %-8s %26s %26s\n", "threads", "mode", "ns an object", "added by the plug-in");
  for (int t = 0; t < kThreadCounts; ++t)
    for (int m = 0; m < kModes; ++m) {
      std::vector<double> ns, added;
      for (const Round& r : rounds) {
        ns.push_back(r.runs[m][t].object_ns);
        added.push_back(r.runs[m][t].object_ns - r.runs[kUnhooked][t].object_ns);
      }
      Spread sn = spread(ns), sa = spread(added);
      char line[200];
      if (m == kUnhooked) {
        std::printf("  %7d %-8s %8.0f %8.0f %8.0f\n", kThreads[t], kModeNames[m], sn.min, sn.median, sn.max);
        std::snprintf(line, sizeof line, "bench=level_object threads=%d mode=%s ns=%.0f min=%.0f max=%.0f", kThreads[t],
                      kModeNames[m], sn.median, sn.min, sn.max);
      } else {
        std::printf("  %7d %-8s %8.0f %8.0f %8.0f   %8.0f %8.0f %8.0f\n", kThreads[t], kModeNames[m], sn.min,
                    sn.median, sn.max, sa.min, sa.median, sa.max);
        std::snprintf(line, sizeof line, "bench=level_object threads=%d mode=%s ns=%.0f added_ns=%.0f min=%.0f max=%.0f",
                      kThreads[t], kModeNames[m], sn.median, sa.median, sa.min, sa.max);
      }
      key_values.push_back(line);
    }
  std::printf("\n");
  for (const std::string& l : key_values) std::printf("%s\n", l.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7, loads = 5;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--brief")) {
      // Fewer loads, not fewer rounds: on a busy machine the floor itself is not steady (at 8
      // threads about half the unhooked hosts ran 28-34 ms and half 38-48 ms, all of their loads
      // alike), so a round's ratio can be off by a third either way and only more rounds steady the
      // median (resampling 40 such rounds: the 5-95% range of the 8-thread median was 0.55 wide
      // with 3 rounds, 0.36 with 7, 0.25 with 15). About 22 s.
      rounds = 7;
      loads = 3;
    } else {
      numbers.push_back(std::atoi(argv[i]));
    }
  }
  if (numbers.size() > 0 && numbers[0] > 0) rounds = numbers[0];
  if (numbers.size() > 1 && numbers[1] > 0) loads = numbers[1];
  std::printf("level load: %d rounds, one host per mode in each (their order rotating), %d timed loads per thread "
              "count in each host\n",
              rounds, loads);
  std::fflush(stdout);
  std::vector<Round> all;
  double t0 = now_ns();
  for (int r = 0; r < rounds; ++r) {
    Round round;
    for (int i = 0; i < kModes; ++i) {
      Mode m = static_cast<Mode>((i + r) % kModes);
      if (!host_run(m, r, loads, round.runs[m])) return 1;
    }
    all.push_back(round);
    const Run* off = round.runs[kOff];
    const Run* on = round.runs[kOn];
    const Run* bare = round.runs[kUnhooked];
    std::printf("  round %d (%.0f s): 8 threads: off %.3fx, on %.3fx of unhooked's %.2f ms\n", r + 1,
                (now_ns() - t0) / 1e9, off[2].ms / bare[2].ms, on[2].ms / bare[2].ms, bare[2].ms);
    std::fflush(stdout);
  }
  print(all);
  return 0;
}
