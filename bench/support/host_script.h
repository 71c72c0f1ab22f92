#pragma once
// Running one stand-in host on a script, for the benchmarks that time the plug-in inside it.
// Needs the tests' process helpers (zelvin_test_support).
#include <cstdio>
#include <cstdlib>
#include <string>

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
