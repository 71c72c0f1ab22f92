#pragma once
// What every benchmark here measures with: a nanosecond clock, min / median / max over rounds,
// and the latency floor of one dependent random memory load.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

inline double now_ns() {
  static LARGE_INTEGER f = [] { LARGE_INTEGER x; QueryPerformanceFrequency(&x); return x; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart * 1e9 / f.QuadPart;
}

struct Spread {
  double min, median, max;
};

// Of an even count, the median is the mean of the two middle values.
inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

// A single cycle through one word of every 64-byte line of a buffer, in random order: each
// load's address comes from the previous load, so a load's time is the memory's latency at
// that buffer size (TLB misses included, as a lookup in a table that size would pay them).
class PointerChase {
 public:
  explicit PointerChase(std::size_t bytes) : words_(bytes / sizeof(unsigned)) {
    const unsigned stride = 64 / sizeof(unsigned);
    const unsigned lines = static_cast<unsigned>(words_.size() / stride);
    std::vector<unsigned> order(lines);
    for (unsigned i = 0; i < lines; ++i) order[i] = i;
    unsigned state = 2463534242u;
    for (unsigned i = lines - 1; i > 0; --i) {   // Sattolo: one cycle over all lines
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      std::swap(order[i], order[state % i]);
    }
    for (unsigned i = 0; i < lines; ++i) words_[order[i] * stride] = order[(i + 1) % lines] * stride;
  }
  double ns_per_load(long loads) {
    unsigned at = 0;
    double t0 = now_ns();
    for (long i = 0; i < loads; ++i) at = words_[at];
    double ns = (now_ns() - t0) / loads;
    __asm__ volatile("" : : "r"(at));   // the chase's result is used, so the loop stays
    return ns;
  }

 private:
  std::vector<unsigned> words_;
};
