#pragma once
// Starting the stand-in host from a test, with what it printed split for comparison.
#include <string>
#include <vector>

struct HostRun {
  int exit_code = -1;               // -1: not started, or did not finish in time
  std::string out;                  // standard output (a plug-in's channel), "\r\n" as "\n"
  std::string err;                  // the console channel, as written
  std::vector<std::string> lines;   // the console channel, one entry per line
};

// Runs zelvin_host.exe with these arguments (each quoted) and this standard input.
HostRun run_host_args(const std::vector<std::string>& args, const std::string& input = "");
