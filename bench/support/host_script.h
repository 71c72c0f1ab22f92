#pragma once
// Running one stand-in host on a script, for the benchmarks that time the plug-in inside it.
// Needs the tests' process helpers (zelvin_test_support).
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"

// The host's console channel after running `script` on the heap mode `heap`, or "" (after
// printing why) if it did not exit cleanly within half an hour.
inline std::string host_console(const std::string& heap, const std::string& script) {
  std::string command = quote_arg(bin_path("zelvin_host.exe")) + " --heap " + heap + " -e " + quote_arg(script);
  ProcessResult res = run_process(command, "", 1800000);
  if (res.exit_code == 0) return res.err;
  std::printf("host run failed (exit %d):\n%s\n", res.exit_code, res.err.c_str());
  return "";
}

// The script statement that loads the plug-in: this build's, or the one that ZELVIN_BENCH_PLUGIN
// names (a path the host can open), so that two builds of the plug-in can be timed in turn on
// the same host and benchmark.
inline std::string load_plugin_call() {
  const char* other = std::getenv("ZELVIN_BENCH_PLUGIN");
  return "loadPlugin(\"" + std::string(other && *other ? other : bin_path("Zelvin.dll")) + "\");";
}

// Runs one host; the ns of each "NAME: N live, M pairs, X ns/pair" line, in the order printed, or
// nothing (after printing why) when the run failed or printed another count.
inline std::vector<double> host_figures(const std::string& heap, const std::string& script, size_t expected) {
  std::string err = host_console(heap, script);
  std::vector<double> figures;
  if (err.empty()) return figures;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    char name[32];
    long live, n;
    double ns;
    if (std::sscanf(line.c_str(), "%31[a-zA-Z]: %ld live, %ld pairs, %lf ns/pair", name, &live, &n, &ns) == 4)
      figures.push_back(ns);
  }
  if (figures.size() != expected) {
    std::printf("host run printed %zu of %zu figures:\n%s\n", figures.size(), expected, err.c_str());
    figures.clear();
  }
  return figures;
}

// "COMMAND(live, pairs, seed);": one of the host's timing commands.
inline std::string pairs_call(const char* command, long live, long pairs, int seed) {
  std::ostringstream s;
  s << command << "(" << live << ", " << pairs << ", " << seed << ");";
  return s.str();
}
