// Prints the cost of one journal append with 10 and with 12,501 lines held.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tracer/journal.h"
#include "tracer/string_format.h"

namespace {

double now_ns() {
  static LARGE_INTEGER f = [] { LARGE_INTEGER x; QueryPerformanceFrequency(&x); return x; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart * 1e9 / f.QuadPart;
}

double append_ns(std::size_t held, int appends) {
  object_journal.clear();
  journaling_active = true;
  LIMIT_LINES = 12500;
  std::string line = string_format("0x%p\tALLOC\tlength=%d", reinterpret_cast<void*>(0x00ab1230), 136);
  while (object_journal.size() < held) journal_event(line);
  // Held steady: one line dropped and one added per append.
  LIMIT_LINES = static_cast<unsigned>(held - 1);
  double t0 = now_ns();
  for (int i = 0; i < appends; ++i) journal_event(line);
  double ns = (now_ns() - t0) / appends;
  object_journal.clear();
  journaling_active = false;
  LIMIT_LINES = 12500;
  return ns;
}

void journal_appends() {
  const int kAppends = 2000000;
  double small = 1e30, large = 1e30;
  for (int r = 0; r < 3; ++r) {
    small = std::min(small, append_ns(10, kAppends));
    large = std::min(large, append_ns(12501, kAppends));
  }
  std::printf("journal append (one ALLOC line, journal held steady, best of 3)\n");
  std::printf("  %6d lines: %7.1f ns\n  %6d lines: %7.1f ns (%.2fx)\n\n", 10, small, 12501, large, large / small);
}

}  // namespace

int main() {
  journal_appends();
  return 0;
}
