/*
 * Starts the host executable with quoted arguments and the given standard input, and tells tests
 * the probe DLL's path.
 */
#include "tests/host/host_run.h"

#include "tests/support/paths.h"

ProcessResult run_host(const std::vector<std::string>& args, const std::string& input) {
  std::string cmd = quote_arg(bin_path("zelvin_host.exe"));
  for (const std::string& a : args) cmd += " " + quote_arg(a);
  return run_process(cmd, input);
}

std::string probe_path() { return bin_path("../tests/host_probe.dll"); }
