#pragma once
// The clock the thread benchmarks time single events with: the time stamp counter costs a few ns
// a read, where the performance counter costs about 150 ns under Wine, more than a whole pair.
#include <windows.h>

inline unsigned long long ticks() { return __builtin_ia32_rdtsc(); }

// Time stamp counter ticks per microsecond, measured once over 50 ms of the performance counter.
inline double ticks_per_us() {
  static double rate = [] {
    LARGE_INTEGER f, q0, q1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&q0);
    unsigned long long t0 = ticks();
    Sleep(50);
    QueryPerformanceCounter(&q1);
    unsigned long long t1 = ticks();
    return (t1 - t0) / ((q1.QuadPart - q0.QuadPart) * 1e6 / f.QuadPart);
  }();
  return rate;
}
