// Runs the current test again in a process of its own, for a test whose fault can stop the whole
// process: the engine freezes every other thread, so a switch that waits on a lock a frozen thread
// holds stops every thread there, the one that would notice included. From outside, such a child
// is seen to have stopped (no processor time in any of its threads through kBlockedMs), is ended,
// and fails this one test; its output is shown when it fails.
#pragma once
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>

#include "tests/hookengine/bounded_thread.h"

namespace child {

constexpr wchar_t kMarker[] = L"ZELVIN_HOOKENGINE_TEST_CHILD";

// Whether this process is the child running the test.
inline bool inside() { return GetEnvironmentVariableW(kMarker, nullptr, 0) > 0; }

// The processor time of every thread of process pid.
inline uint64_t cpu_time(DWORD pid) {
  uint64_t sum = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  for (BOOL more = Thread32First(snapshot, &te); more; te.dwSize = sizeof te, more = Thread32Next(snapshot, &te)) {
    if (te.th32OwnerProcessID != pid) continue;
    if (HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID)) {
      sum += bounded::cpu_time(t);
      CloseHandle(t);
    }
  }
  CloseHandle(snapshot);
  return sum;
}

// In the parent: runs the current test in a child and fails it when the child fails or stops.
inline void run_current_test() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  wchar_t exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_color=no --gtest_filter=" +
                         std::wstring(name.begin(), name.end());

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w;
  ASSERT_TRUE(CreatePipe(&out_r, &out_w, &sa, 0)) << GetLastError();
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = si.hStdError = out_w;
  PROCESS_INFORMATION pi{};
  SetEnvironmentVariableW(kMarker, L"1");
  const BOOL started = CreateProcessW(exe, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  const DWORD error = GetLastError();
  SetEnvironmentVariableW(kMarker, nullptr);
  CloseHandle(out_w);
  if (!started) CloseHandle(out_r);
  ASSERT_TRUE(started) << "CreateProcess: error " << error;

  std::string output;
  std::thread drain([&] {
    char buf[4096];
    DWORD got;
    while (ReadFile(out_r, buf, sizeof buf, &got, nullptr) && got > 0) output.append(buf, got);
  });
  std::string hang;
  uint64_t seen = ~uint64_t{0};
  for (DWORD idle = 0, waited = 0; WaitForSingleObject(pi.hProcess, bounded::kPollMs) != WAIT_OBJECT_0;
       waited += bounded::kPollMs) {
    const uint64_t cpu = cpu_time(pi.dwProcessId);
    idle = cpu == seen ? idle + bounded::kPollMs : 0;
    seen = cpu;
    if (idle >= bounded::kBlockedMs) hang = "stopped: no processor time in " + std::to_string(idle) + " ms";
    if (waited >= bounded::kBackstopMs) hang = "still running after " + std::to_string(waited) + " ms";
    if (!hang.empty()) {
      TerminateProcess(pi.hProcess, 1);
      WaitForSingleObject(pi.hProcess, INFINITE);
      break;
    }
  }
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  drain.join();
  CloseHandle(out_r);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_TRUE(hang.empty()) << "the test's own process " << hang << "; its output:\n" << output;
  EXPECT_TRUE(!hang.empty() || code == 0) << "failed in its own process (exit " << code << "):\n" << output;
}

}  // namespace child
