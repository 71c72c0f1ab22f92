#pragma once
#include <string>

// Runs a Windows command line to completion with the given standard input, capturing standard
// output and standard error separately. exit_code is -1 if the process could not be started or
// did not finish within the timeout (it is then terminated).
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::string& command_line, const std::string& input = "",
                          unsigned timeout_ms = 120000);

// Quotes one argument for a Windows command line.
std::string quote_arg(const std::string& arg);
