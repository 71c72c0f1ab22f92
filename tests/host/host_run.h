#pragma once
// Starting the stand-in host from a test.
#include <string>
#include <vector>

#include "tests/support/process.h"

// Runs zelvin_host.exe with these arguments (each quoted) and this standard input.
ProcessResult run_host(const std::vector<std::string>& args, const std::string& input = "");

std::string probe_path();   // the probe DLL, for --plugin
