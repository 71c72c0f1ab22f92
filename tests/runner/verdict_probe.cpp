// A test program that ends the way ZELVIN_PROBE says, for the check that the test runner's
// verdict fails every way a program can end early (verdict_check.sh).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::string probe() {
  const char* p = std::getenv("ZELVIN_PROBE");
  return p ? p : "pass";
}

void write_null() {
  volatile int* p = nullptr;
  *p = 1;
}

TEST(Probe, First) {
  // Under Wine's crash debugger a process that had started and ended a thread ended with exit
  // code 0 when it crashed; every crash here comes after such a thread.
  std::thread([] {}).join();
  std::string mode = probe();
  if (mode == "fail") EXPECT_EQ(1, 2);
  if (mode == "crash") write_null();
  if (mode == "crash-thread") std::thread(write_null).join();
  if (mode == "abort") std::abort();
  if (mode == "throw") std::thread([] { throw std::runtime_error("thrown in a thread"); }).join();
  if (mode == "exit0") std::exit(0);
  if (mode == "exit-process") ExitProcess(0);
}

TEST(Probe, Second) { SUCCEED(); }

}  // namespace
