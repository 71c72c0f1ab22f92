#pragma once
#include <string>
#include <vector>

// Runs a Windows command line to completion with the given standard input, capturing standard
// output and standard error separately. exit_code is -1 if the process could not be started or
// did not finish within the timeout (it is then terminated).
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A bound far above any run's time even on a loaded machine, that still ends a hang within a minute.
constexpr unsigned kProcessTimeoutMs = 60000;

ProcessResult run_process(const std::string& command_line, const std::string& input = "",
                          unsigned timeout_ms = kProcessTimeoutMs);

// Runs one test of this test program alone in a process of its own: for a test whose fault leaves
// its process unusable (a lock held for ever), so that a hang fails only the test that starts it
// and the program goes on. `test` is "Suite.DISABLED_Name": it runs only this way.
ProcessResult run_test_alone(const std::string& test, unsigned timeout_ms = kProcessTimeoutMs);

// Quotes one argument for a Windows command line.
std::string quote_arg(const std::string& arg);

// The text with "\r\n" line ends turned into "\n" (the C runtime writes "\n" as "\r\n" on a
// text-mode stream).
std::string lf_text(const std::string& text);
// The text's lines without their line ends ("\n" or "\r\n"); a final line end adds no entry.
std::vector<std::string> text_lines(const std::string& text);
