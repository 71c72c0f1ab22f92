// Prints, for new/delete pairs of random sizes 16-256 bytes on several threads of the stand-in
// host (lean heap), each thread with a population of its own:
//  1. scaling: 1, 2, 4 and 8 threads, each with a heap of its own and again all on the engine's
//     one heap; unhooked, tracing off and tracing on: million pairs a second, the ratio to
//     unhooked, the worst single new or delete and the number of events over 1 ms;
//  2. stalls: the same threads allocating while the console thread runs objectRegistryReport,
//     objectRegistrySave and objectJournalSave on 1M live blocks and a 3M-line journal: the worst
//     event and the events over 1 ms on the allocating threads, in each command's window and in
//     an idle window before them;
//  3. console commands (alone with --saves): 1 and 8 threads allocating, tracing on and off, the
//     journal at its limit of 100,000 lines while the console saves the journal, the viewer page
//     and the registry, prints the journal, counts, trims, changes the line limit and clears it:
//     each window's worst event, and the saves that failed.
// Every figure is shown as min / median / max over the rounds, and each also as one line of
// blank-separated key=value fields for scripts to compare.
//
// The plug-in cannot be unloaded, so every host loads it first and times "unhooked" through the
// host's copies of the operator new/delete entries: the entries' own code, which no plug-in finds
// or hooks (bench_tracer's copies/entries figure shows the two paths cost the same). The three
// modes of one thread count then run back to back in one host, their order rotating by round and
// thread count, so each ratio is taken between runs of the same process minutes apart at most.
//
// usage: bench_threads [--brief | --saves | --scaling | --stalls] [rounds] [pairs per run]
// (--stalls: the stalls alone, at 1 and 8 threads on heaps of their own, over `rounds` rounds, one
// by default)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "bench/support/host_script.h"
#include "tests/support/scratch_files.h"

namespace {

enum Mode { kUnhooked, kOff, kOn, kModes };
const char* const kModeNames[] = {"unhooked", "off", "on"};
const char* const kHeapNames[] = {"own", "shared"};

struct Options {
  int rounds = 5;
  long pairs = 400000;          // per scaling run, shared out among its threads
  long live = 100000;           // per scaling run, shared out among its threads
  std::vector<int> threads = {1, 2, 4, 8};
  int stall_rounds = 3;
  std::vector<int> stall_threads = {1, 2, 4, 8};
  std::vector<int> stall_heaps = {0, 1};
};

// The tracing switch a mode needs and the path its pairs take.
std::string mode_switch(Mode m) { return m == kOff ? "objectJournal(0);" : m == kOn ? "objectJournal(1);" : ""; }
const char* mode_path(Mode m) { return m == kUnhooked ? "copies" : "entries"; }

// The modes in the order a run of round r at thread-count index t takes them.
std::vector<Mode> rotated(int r, int t) {
  std::vector<Mode> v;
  for (int i = 0; i < kModes; ++i) v.push_back(static_cast<Mode>((i + r + t) % kModes));
  return v;
}

std::vector<std::string> console_lines(const std::string& err, const char* prefix) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, std::strlen(prefix), prefix) == 0) lines.push_back(line);
  return lines;
}

struct Latency {
  double worst_us = 0;
  long over_1ms = 0;
};

Spread spread_of(const std::vector<double>& v) { return v.empty() ? Spread{0, 0, 0} : spread(v); }

// ---- scaling ----

struct Run {
  double mpairs = 0;
  Latency latency;
};

// by round, heap, thread-count index, mode
using ScaleRuns = std::vector<std::vector<std::vector<std::vector<Run>>>>;

// One host of a round: for each thread count the three modes, rotated. False if it failed.
bool scale_host(const Options& o, int r, int h, std::vector<std::vector<Run>>& into) {
  // A warm-up through the hooks (not kept) lays out the heap, and a short traced run fills the
  // journal to its limit, so every traced run sees it held steady.
  std::string script = load_plugin_call() + "benchAllocPairs(100000, 200000, 99);objectJournal(1);" +
                       "benchAllocPairs(1000, 10000, 98);";
  std::vector<std::pair<int, Mode>> order;
  for (size_t t = 0; t < o.threads.size(); ++t)
    for (Mode m : rotated(r, static_cast<int>(t))) {
      char call[160];
      std::snprintf(call, sizeof call, "benchThreads(%d, %ld, %ld, %d, %s, %s);", o.threads[t], o.live, o.pairs,
                    r + 1, kHeapNames[h], mode_path(m));
      script += mode_switch(m) + call;
      order.push_back({static_cast<int>(t), m});
    }
  std::string err = host_console("lean", script);
  if (err.empty()) return false;
  std::vector<std::string> lines = console_lines(err, "benchThreads: ");
  if (lines.size() != order.size()) {
    std::printf("host printed %zu of %zu thread figures:\n%s\n", lines.size(), order.size(), err.c_str());
    return false;
  }
  into.assign(o.threads.size(), std::vector<Run>(kModes));
  for (size_t i = 0; i < lines.size(); ++i) {
    Run& run = into[order[i].first][order[i].second];
    const char* at = std::strstr(lines[i].c_str(), " pairs, ");
    if (!at || std::sscanf(at, " pairs, %lf Mpairs/s, worst %lf us, %ld over 1 ms", &run.mpairs,
                           &run.latency.worst_us, &run.latency.over_1ms) != 3) {
      std::printf("unreadable thread figure: %s\n", lines[i].c_str());
      return false;
    }
  }
  return true;
}

void print_scaling(const Options& o, const ScaleRuns& runs) {
  const size_t rounds = runs.size();
  std::vector<std::string> key_values;
  for (int h = 0; h < 2; ++h) {
    std::printf("\n%s heap%s: min / median / max over %zu rounds\n", kHeapNames[h],
                h ? " (all threads on the engine's one heap)" : " per thread", rounds);
    std::printf("  %7s %-8s %25s %22s %27s %20s\n", "threads", "mode", "Mpairs/s", "ratio to unhooked",
                "worst event, us", "events over 1 ms");
    for (size_t t = 0; t < o.threads.size(); ++t)
      for (int m = 0; m < kModes; ++m) {
        std::vector<double> mpairs, ratio, worst, over;
        for (size_t r = 0; r < rounds; ++r) {
          const Run& run = runs[r][h][t][m];
          mpairs.push_back(run.mpairs);
          ratio.push_back(run.mpairs / runs[r][h][t][kUnhooked].mpairs);
          worst.push_back(run.latency.worst_us);
          over.push_back(run.latency.over_1ms);
        }
        Spread sp = spread_of(mpairs), sr = spread_of(ratio), sw = spread_of(worst), so = spread_of(over);
        std::printf("  %7d %-8s %7.3f %7.3f %7.3f   %6.2f %6.2f %6.2f   %8.0f %8.0f %8.0f   %5.0f %5.1f %5.0f\n",
                    o.threads[t], kModeNames[m], sp.min, sp.median, sp.max, sr.min, sr.median, sr.max, sw.min,
                    sw.median, sw.max, so.min, so.median, so.max);
        char line[400];
        std::snprintf(line, sizeof line,
                      "bench=threads threads=%d heap=%s mode=%s mpairs=%.3f ratio=%.3f worst_us=%.0f over_1ms=%.1f "
                      "mpairs_min=%.3f mpairs_max=%.3f ratio_min=%.3f ratio_max=%.3f worst_us_median=%.0f "
                      "over_1ms_max=%.0f events=%ld live=%ld rounds=%zu",
                      o.threads[t], kHeapNames[h], kModeNames[m], sp.median, sr.median, sw.max, so.median, sp.min,
                      sp.max, sr.min, sr.max, sw.median, so.max, 2 * o.pairs, o.live, rounds);
        key_values.push_back(line);
      }
  }
  std::printf("\n  (mpairs and ratio: medians; worst_us: the worst of all rounds; over_1ms: the median count of "
              "one run)\n");
  for (const std::string& l : key_values) std::printf("%s\n", l.c_str());
}

// Goals on the heap-per-thread figures, by the median: the throughput kept at 2, 4 and 8 threads,
// and no more events over 1 ms than unhooked has in the same round.
void print_scaling_goals(const Options& o, const ScaleRuns& runs) {
  std::printf("\ngoals, heap per thread (met or missed by the median over %zu rounds):\n", runs.size());
  for (size_t t = 0; t < o.threads.size(); ++t) {
    if (o.threads[t] < 2) continue;
    for (Mode m : {kOff, kOn}) {
      std::vector<double> ratio, excess;
      for (const auto& round : runs) {
        ratio.push_back(round[0][t][m].mpairs / round[0][t][kUnhooked].mpairs);
        excess.push_back(round[0][t][m].latency.over_1ms - round[0][t][kUnhooked].latency.over_1ms);
      }
      double goal = m == kOff ? 0.6 : 0.5;
      double got = spread_of(ratio).median, more = spread_of(excess).median;
      std::printf("  %d threads, tracing %-3s: throughput / unhooked %.2f (goal at least %.1f: %s); events over 1 ms "
                  "beyond unhooked's %+.1f (goal at most 0: %s)\n",
                  o.threads[t], kModeNames[m], got, goal, got >= goal ? "met" : "missed", more,
                  more <= 0 ? "met" : "missed");
    }
  }
}

void scaling(const Options& o) {
  std::printf("thread scaling: %ld pairs per run (%ld events), %ld live blocks, both shared out among the threads; "
              "%d rounds,\none host per heap kind in each round (their order alternating), the three modes of a "
              "thread count back to back in it\n",
              o.pairs, 2 * o.pairs, o.live, o.rounds);
  std::fflush(stdout);
  ScaleRuns runs;
  double t0 = now_ns();
  for (int r = 0; r < o.rounds; ++r) {
    std::vector<std::vector<std::vector<Run>>> round(2);
    for (int i = 0; i < 2; ++i) {
      int h = (r + i) % 2;
      if (!scale_host(o, r, h, round[h])) return;
    }
    runs.push_back(round);
    const auto& own8 = round[0].back();
    std::printf("  round %d (%.0f s): heap per thread, %d threads: off %.2fx, on %.2fx of unhooked's %.2f Mpairs/s\n",
                r + 1, (now_ns() - t0) / 1e9, o.threads.back(), own8[kOff].mpairs / own8[kUnhooked].mpairs,
                own8[kOn].mpairs / own8[kUnhooked].mpairs, own8[kUnhooked].mpairs);
    std::fflush(stdout);
  }
  print_scaling(o, runs);
  print_scaling_goals(o, runs);
}

// ---- stalls ----

const long kStallLive = 1000000;
const long kStallLines = 3000000;
const char* const kWindowNames[] = {"idle", "report", "registry_save", "journal_save"};
const int kWindows = 4;

struct Window {
  double ms = 0;
  long events = 0;
  Latency latency;
};

// by round, heap index (into stall_heaps), thread-count index, mode, window
using StallRuns = std::vector<std::vector<std::vector<std::vector<std::vector<Window>>>>>;

std::string forward_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// "benchConsoleStall: LABEL: X ms, N events, worst W us, K over 1 ms"; the label may hold ": ".
// False (after saying so) when the line reads otherwise.
bool read_window(const std::string& line, Window& w) {
  size_t ms = line.find(" ms, ");
  size_t at = ms == std::string::npos ? ms : line.rfind(": ", ms);
  if (at != std::string::npos && std::sscanf(line.c_str() + at, ": %lf ms, %ld events, worst %lf us, %ld over 1 ms",
                                             &w.ms, &w.events, &w.latency.worst_us, &w.latency.over_1ms) == 4)
    return true;
  std::printf("unreadable window figure: %s\n", line.c_str());
  return false;
}

// One host of a round. The journal is filled to 3M lines once, first; every run then builds its
// threads' 1M blocks, does a short untimed stretch, and keeps allocating through an idle window
// and the three commands. Unhooked runs leave the registry nearly empty, but the journal is still
// saved: they show what the commands' work and the machine cost the threads without the plug-in's
// locks in the way.
bool stall_host(const Options& o, int r, int h, const std::string& dir, std::vector<std::vector<std::vector<Window>>>& into) {
  char fill[200];
  std::snprintf(fill, sizeof fill, "objectJournalSetLineLimit(%ld);objectJournal(1);benchAllocPairs(1000, %ld, 97);",
                kStallLines, kStallLines / 2 + 1000);
  std::string script = load_plugin_call() + fill;
  const std::string statements = "\"objectRegistryReport(10);\", \"objectRegistrySave(\\\"" + dir +
                                 "/registry.txt\\\");\", \"objectJournalSave(\\\"" + dir + "/journal.txt\\\");\"";
  std::vector<std::pair<int, Mode>> order;
  for (size_t t = 0; t < o.stall_threads.size(); ++t)
    for (Mode m : rotated(r, static_cast<int>(t))) {
      char call[200];
      std::snprintf(call, sizeof call, "benchConsoleStall(%d, %ld, 100000, %d, %s, %s, 200, ", o.stall_threads[t],
                    kStallLive, r + 1, kHeapNames[h], mode_path(m));
      script += mode_switch(m) + call + statements + ");";
      order.push_back({static_cast<int>(t), m});
    }
  std::string err = host_console("lean", script);
  if (err.empty()) return false;
  std::vector<std::string> lines = console_lines(err, "benchConsoleStall: ");
  if (lines.size() != order.size() * kWindows) {
    std::printf("host printed %zu of %zu window figures:\n%s\n", lines.size(), order.size() * kWindows, err.c_str());
    return false;
  }
  into.assign(o.stall_threads.size(), std::vector<std::vector<Window>>(kModes, std::vector<Window>(kWindows)));
  for (size_t i = 0; i < lines.size(); ++i)
    if (!read_window(lines[i], into[order[i / kWindows].first][order[i / kWindows].second][i % kWindows])) return false;
  return true;
}

void print_stalls(const Options& o, const StallRuns& runs) {
  const size_t rounds = runs.size();
  std::vector<std::string> key_values;
  std::vector<double> worst_command;   // tracing off and on, every command window of every run
  for (size_t hi = 0; hi < o.stall_heaps.size(); ++hi) {
    const int h = o.stall_heaps[hi];
    std::printf("\n%s heap: the allocating threads during each window, min / median / max over %zu rounds\n",
                kHeapNames[h], rounds);
    std::printf("  %7s %-8s %-13s %19s %27s %18s\n", "threads", "mode", "window", "window, ms", "worst event, us",
                "events over 1 ms");
    for (size_t t = 0; t < o.stall_threads.size(); ++t)
      for (int m = 0; m < kModes; ++m)
        for (int w = 0; w < kWindows; ++w) {
          std::vector<double> ms, worst, over, events;
          for (size_t r = 0; r < rounds; ++r) {
            const Window& x = runs[r][hi][t][m][w];
            ms.push_back(x.ms);
            worst.push_back(x.latency.worst_us);
            over.push_back(x.latency.over_1ms);
            events.push_back(x.events);
            if (m != kUnhooked && w) worst_command.push_back(x.latency.worst_us);
          }
          Spread sm = spread_of(ms), sw = spread_of(worst), so = spread_of(over);
          std::printf("  %7d %-8s %-13s %6.0f %6.0f %6.0f   %8.0f %8.0f %8.0f   %4.0f %4.1f %4.0f\n",
                      o.stall_threads[t], kModeNames[m], kWindowNames[w], sm.min, sm.median, sm.max, sw.min,
                      sw.median, sw.max, so.min, so.median, so.max);
          char line[400];
          std::snprintf(line, sizeof line,
                        "bench=stall threads=%d heap=%s mode=%s window=%s worst_us=%.0f over_1ms=%.1f "
                        "worst_us_median=%.0f over_1ms_max=%.0f window_ms=%.0f events=%.0f live=%ld lines=%ld "
                        "rounds=%zu",
                        o.stall_threads[t], kHeapNames[h], kModeNames[m], kWindowNames[w], sw.max, so.median,
                        sw.median, so.max, sm.median, spread_of(events).median, kStallLive, kStallLines, rounds);
          key_values.push_back(line);
        }
  }
  std::printf("\n  (worst_us: the worst of all rounds; over_1ms: the median count of one window; events and "
              "window_ms: medians)\n");
  for (const std::string& l : key_values) std::printf("%s\n", l.c_str());
  Spread s = spread_of(worst_command);
  std::printf("\ngoal: worst event on the allocating threads during a command, tracing off or on, under 1 ms: "
              "min %.0f / median %.0f / max %.0f us over every thread count, heap and round (%s by the max)\n",
              s.min, s.median, s.max, s.max < 1000 ? "met" : "missed");
}

void stalls(const Options& o) {
  std::printf("\nconsole stalls: %ld live blocks shared out among the threads, a %ld-line journal, %d rounds;\n"
              "windows: 200 ms idle, objectRegistryReport(10), objectRegistrySave, objectJournalSave\n",
              kStallLive, kStallLines, o.stall_rounds);
  std::fflush(stdout);
  const ScratchDir dir("bench_threads");   // removed with the saved files whatever happens
  StallRuns runs;
  double t0 = now_ns();
  for (int r = 0; r < o.stall_rounds; ++r) {
    std::vector<std::vector<std::vector<std::vector<Window>>>> round(o.stall_heaps.size());
    bool ok = true;
    for (size_t i = 0; i < o.stall_heaps.size() && ok; ++i) {
      size_t hi = (r + i) % o.stall_heaps.size();
      ok = stall_host(o, r, o.stall_heaps[hi], forward_slashes(dir.path()), round[hi]);
    }
    if (!ok) break;
    runs.push_back(round);
    std::printf("  round %d (%.0f s)\n", r + 1, (now_ns() - t0) / 1e9);
    std::fflush(stdout);
  }
  if (!runs.empty()) print_stalls(o, runs);
}

// ---- saves ----

const long kSavesLimit = 100000;
// Every console command on the journal, each in a window of its own; the clear comes last, as it
// leaves the journal empty for the windows after it.
const char* const kSaveWindowNames[] = {"idle", "journal_save", "viewer_save", "registry_save", "print",
                                        "count", "trim", "line_limit", "clear"};
const char* const kSaveCommands[] = {nullptr, "objectJournalSave", "objectViewerSave", "objectRegistrySave", nullptr,
                                     nullptr, nullptr, nullptr, nullptr};
// The statement a window without a file runs, kRepeats[w] times over.
const char* const kSaveStatements[] = {nullptr, nullptr, nullptr, nullptr, "objectJournalPrintJournal();",
                                       "objectJournalGetLineCount();", "objectJournalPopLines(100);",
                                       "objectJournalSetLineLimit(50000);objectJournalSetLineLimit(100000);",
                                       "objectJournalClear();"};
// The saves kSavesPerWindow times; the print and the clear (which empties the journal) once; the
// quick commands as often as a window's statement may hold them (it is the window's label, and
// the host prints a label in a line of at most 512 characters).
const int kRepeats[] = {0, 5, 5, 5, 1, 15, 15, 6, 1};
const int kSaveWindows = 9;
const int kSavesPerWindow = kRepeats[1];
// As long as a window of saves: the machine's own stalls of the allocating threads, over as long.
const long kSavesIdleMs = 1000;
const char* const kTracing[] = {"on", "off"};

struct SaveRun {
  Window window;
  long failed = 0;   // saves of the window's kind that printed a failure, over its statements
};

// One host: for each thread count and tracing on and off, the journal filled past its limit, then
// one benchConsoleStall whose windows each run one console command on the journal (the saves
// kSavesPerWindow times over).
bool saves_host(int r, const std::vector<int>& threads, const std::string& dir,
                std::vector<std::vector<std::vector<SaveRun>>>& into) {
  char fill[200];
  std::snprintf(fill, sizeof fill, "objectJournalSetLineLimit(%ld);objectJournal(1);benchAllocPairs(1000, %ld, 97);",
                kSavesLimit, kSavesLimit);
  std::string script = load_plugin_call();
  std::string statements;
  const char* const files[] = {nullptr, "journal.txt", "viewer.html", "registry.txt", nullptr,
                               nullptr, nullptr, nullptr, nullptr};
  for (int w = 1; w < kSaveWindows; ++w) {
    std::string one = kSaveCommands[w] ? std::string(kSaveCommands[w]) + "(\\\"" + dir + "/" + files[w] + "\\\");"
                                       : std::string(kSaveStatements[w]);
    std::string window = one;
    for (int i = 1; i < kRepeats[w]; ++i) window += one;
    statements += ", \"" + window + "\"";
  }
  for (int t : threads)
    for (int m = 0; m < 2; ++m) {
      char call[200];
      std::snprintf(call, sizeof call, "objectJournal(%d);benchConsoleStall(%d, 100000, 20000, %d, own, entries, %ld",
                    m == 0, t, r + 1, kSavesIdleMs);
      script += fill + std::string(call) + statements + ");";
    }
  std::string err = host_console("lean", script);
  if (err.empty()) return false;
  std::vector<std::string> lines = console_lines(err, "benchConsoleStall: ");
  const size_t calls = threads.size() * 2;
  if (lines.size() != calls * kSaveWindows) {
    std::printf("host printed %zu of %zu window figures:\n%s\n", lines.size(), calls * kSaveWindows,
                err.substr(err.size() > 2000 ? err.size() - 2000 : 0).c_str());
    return false;
  }
  into.assign(threads.size(), std::vector<std::vector<SaveRun>>(2, std::vector<SaveRun>(kSaveWindows)));
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t call = i / kSaveWindows;
    if (!read_window(lines[i], into[call / 2][call % 2][i % kSaveWindows].window)) return false;
  }
  // A failed save prints "COMMAND() - can't save PATH: REASON" before the window's figures; the
  // figures of every call come at the end of it, in order, the clear's last.
  std::istringstream in(err);
  size_t call = 0;
  for (std::string line; std::getline(in, line) && call < calls;) {
    if (line.rfind("benchConsoleStall: ", 0) == 0) {
      if (line.find("objectJournalClear") != std::string::npos) ++call;   // the last window's figure
      continue;
    }
    for (int w = 1; w < kSaveWindows; ++w)
      if (kSaveCommands[w] && line.rfind(std::string(kSaveCommands[w]) + "() - can't save", 0) == 0) {
        ++into[call / 2][call % 2][w].failed;
        std::printf("  %s\n", line.c_str());
      }
  }
  return true;
}

void saves(int rounds) {
  const std::vector<int> threads = {1, 8};
  std::printf("\nconsole commands: a journal at its limit of %ld lines, 100000 live blocks shared out among the "
              "threads, tracing on and off, %d rounds;\nwindows: %ld ms idle, %d journal saves, %d viewer saves, %d "
              "registry saves, one print, %d counts, %d trims of 100 lines, %d pairs of limit changes, one clear\n",
              kSavesLimit, rounds, kSavesIdleMs, kSavesPerWindow, kSavesPerWindow, kSavesPerWindow, kRepeats[5],
              kRepeats[6], kRepeats[7]);
  std::fflush(stdout);
  const ScratchDir dir("bench_saves");
  std::vector<std::vector<std::vector<std::vector<SaveRun>>>> runs;
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::vector<std::vector<SaveRun>>> round;
    if (!saves_host(r, threads, forward_slashes(dir.path()), round)) break;
    runs.push_back(round);
  }
  if (runs.empty()) return;
  std::printf("\n  %7s %-7s %-13s %19s %27s %18s %8s\n", "threads", "tracing", "window", "window, ms",
              "worst event, us", "events over 1 ms", "failed");
  std::vector<std::string> key_values;
  std::vector<double> worst_command;
  for (size_t t = 0; t < threads.size(); ++t)
    for (int m = 0; m < 2; ++m)
      for (int w = 0; w < kSaveWindows; ++w) {
        std::vector<double> ms, worst, over;
        long failed = 0;
        for (const auto& round : runs) {
          const SaveRun& x = round[t][m][w];
          ms.push_back(x.window.ms);
          worst.push_back(x.window.latency.worst_us);
          over.push_back(x.window.latency.over_1ms);
          failed += x.failed;
          if (w) worst_command.push_back(x.window.latency.worst_us);
        }
        Spread sm = spread_of(ms), sw = spread_of(worst), so = spread_of(over);
        long tried = kSaveCommands[w] ? long(runs.size()) * kSavesPerWindow : 0;
        std::printf("  %7d %-7s %-13s %6.0f %6.0f %6.0f   %8.0f %8.0f %8.0f   %4.0f %4.1f %4.0f   %3ld/%-3ld\n",
                    threads[t], kTracing[m], kSaveWindowNames[w], sm.min, sm.median, sm.max, sw.min, sw.median, sw.max,
                    so.min, so.median, so.max, failed, tried);
        char line[400];
        std::snprintf(line, sizeof line,
                      "bench=saves threads=%d tracing=%s window=%s worst_us_min=%.0f worst_us_median=%.0f "
                      "worst_us=%.0f over_1ms=%.1f window_ms=%.0f failed=%ld saves=%ld limit=%ld rounds=%zu",
                      threads[t], kTracing[m], kSaveWindowNames[w], sw.min, sw.median, sw.max, so.median, sm.median,
                      failed, tried, kSavesLimit, runs.size());
        key_values.push_back(line);
      }
  std::printf("\n  (worst event: min / median / max over the rounds; failed: saves that printed a failure, of "
              "those made)\n");
  for (const std::string& l : key_values) std::printf("%s\n", l.c_str());
  Spread s = spread_of(worst_command);
  std::printf("\ngoal: worst event on an allocating thread while a console command runs, tracing on or off, under "
              "1 ms: min %.0f / median %.0f / max %.0f us (%s by the max)\n",
              s.min, s.median, s.max, s.max < 1000 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<const char*> numbers;
  bool saves_only = false, scaling_only = false, stalls_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--saves")) {
      saves_only = true;
    } else if (!std::strcmp(argv[i], "--scaling")) {
      scaling_only = true;
    } else if (!std::strcmp(argv[i], "--stalls")) {
      stalls_only = true;
      o.stall_threads = {1, 8};
      o.stall_heaps = {0};
    } else if (!std::strcmp(argv[i], "--brief")) {
      // About a minute: fewer rounds and pairs; stalls at 1 and 8 threads on heaps of their own.
      o.rounds = 3;
      o.pairs = 100000;
      o.stall_rounds = 1;
      o.stall_threads = {1, 8};
      o.stall_heaps = {0};
    } else {
      numbers.push_back(argv[i]);
    }
  }
  if (numbers.size() > 0) o.rounds = std::max(1, std::atoi(numbers[0]));
  if (numbers.size() > 1) o.pairs = std::max(1L, std::atol(numbers[1]));
  if (stalls_only) {
    o.stall_rounds = numbers.empty() ? 1 : o.rounds;
    stalls(o);
    return 0;
  }
  if (saves_only) {
    saves(numbers.empty() ? 5 : o.rounds);
    return 0;
  }
  scaling(o);
  std::fflush(stdout);
  if (scaling_only) return 0;
  stalls(o);
  saves(o.stall_rounds);
  return 0;
}
