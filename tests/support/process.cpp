/*
 * Runs child processes with all three standard streams on pipes, and normalises the text they
 * print. While the caller waits on the process, one thread feeds its input and two collect its
 * output, so a full pipe cannot stall either side; all three are joined before the result is
 * returned.
 */
#include "tests/support/process.h"

#include <windows.h>

#include <thread>

namespace {

void drain(HANDLE pipe, std::string* sink) {
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) sink->append(buf, got);
}

}  // namespace

std::string quote_arg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') { ++backslashes; continue; }
    // Backslashes are literal except before a quote, where each is doubled and one more escapes
    // the quote: one backslash becomes three.
    if (c == '"') q.append(backslashes * 2 + 1, '\\');
    else q.append(backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

ProcessResult run_process(const std::string& command_line, const std::string& input, unsigned timeout_ms) {
  ProcessResult result;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  if (!CreatePipe(&in_r, &in_w, &sa, 0)) return result;
  CreatePipe(&out_r, &out_w, &sa, 0);
  CreatePipe(&err_r, &err_w, &sa, 0);
  // The child inherits every inheritable handle; holding its own copy of in_w, it would never see
  // the end of its input.
  SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  std::string cmd = command_line;
  BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The parent's copies of the child's ends must go, or the readers would still wait after the
  // child exits.
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!started) {
    CloseHandle(in_w);
    CloseHandle(out_r);
    CloseHandle(err_r);
    return result;
  }

  std::thread out_reader(drain, out_r, &result.out);
  std::thread err_reader(drain, err_r, &result.err);
  // Written from a thread of its own: a child that hangs before reading would otherwise block the
  // write once the pipe is full, before the time limit is even started. Its end breaks the pipe.
  std::thread writer([&input, in_w] {
    DWORD written = 0;
    if (!input.empty()) WriteFile(in_w, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(in_w);
  });

  if (WaitForSingleObject(pi.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
    // Termination is asynchronous, so the process must be gone before the joins rely on its pipe
    // ends being closed.
    WaitForSingleObject(pi.hProcess, INFINITE);
    writer.join();
    out_reader.join();
    err_reader.join();
    result.exit_code = -1;
  } else {
    writer.join();
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exit_code = static_cast<int>(code);
  }
  CloseHandle(out_r);
  CloseHandle(err_r);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

std::string lf_text(const std::string& text) {
  std::string lf;
  // Only a carriage return directly before a newline is dropped; a lone one stays.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  return lf;
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // An unterminated last line still counts; start then passes the size and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

ProcessResult run_test_alone(const std::string& test, unsigned timeout_ms) {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A result equal to the buffer size means a truncated path, so nothing is started and exit_code
  // stays -1.
  if (n == 0 || n >= sizeof self) return ProcessResult{};
  return run_process(quote_arg(self) + " --gtest_color=no --gtest_also_run_disabled_tests --gtest_filter=" +
                         quote_arg(test),
                     "", timeout_ms);
}
