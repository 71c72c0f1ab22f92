#include "tracer/attribution/session.h"

#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstring>

namespace {

// Murmur3's 64-bit finaliser: every input bit reaches every output bit.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

// Whether the time stamp counter runs at one rate in every power state (CPUID 8000_0007h, EDX
// bit 8), so its ticks measure time.
bool invariant_tsc() {
  unsigned a, b, c, d;
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u) return false;
  __get_cpuid(0x80000007u, &a, &b, &c, &d);
  return (d >> 8) & 1;
}

std::uint64_t counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

}  // namespace

std::uint64_t session_id_from(std::uint32_t process_id, std::uint64_t counter, std::uintptr_t load_address) {
  std::uint64_t id = mix64(mix64(counter) ^ (static_cast<std::uint64_t>(process_id) << 32 | load_address));
  return id ? id : 1;
}

std::string session_id_text(std::uint64_t id) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
  return text;
}

void SessionClock::start() {
  LARGE_INTEGER rate;
  QueryPerformanceFrequency(&rate);
  counter_rate_ = rate.QuadPart > 0 ? static_cast<std::uint64_t>(rate.QuadPart) : 1;
  tsc_ = invariant_tsc();
  // A unit of 2^16 time stamp ticks is 13 to 66 microseconds on processors of 1 to 5 GHz; the
  // performance counter's unit is taken near 10 microseconds whatever its rate.
  shift_ = 16;
  if (!tsc_)
    for (shift_ = 0; shift_ < 32 && (counter_rate_ >> shift_) > 100000; ++shift_) {}
  counter_start_ = counter();
  raw_start_ = raw();
}

std::uint64_t SessionClock::raw() const { return tsc_ ? __rdtsc() : counter(); }

std::uint32_t SessionClock::now() const {
  std::uint64_t units = (raw() - raw_start_) >> shift_;
  return units > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(units);
}

ClockScale SessionClock::scale() const {
  double unit_ticks = static_cast<double>(std::uint64_t{1} << shift_);
  if (!tsc_) return ClockScale{unit_ticks * 1000.0 / static_cast<double>(counter_rate_)};
  // The two counters read as close together as the thread allows: of three tries, the one whose
  // performance counter readings lie closest around the time stamp reading.
  std::uint64_t best_gap = ~std::uint64_t{0}, raw_at = 0, counter_at = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t before = counter();
    std::uint64_t r = __rdtsc();
    std::uint64_t after = counter();
    if (after - before < best_gap) {
      best_gap = after - before;
      raw_at = r;
      counter_at = before + (after - before) / 2;
    }
  }
  double elapsed_ms = static_cast<double>(counter_at - counter_start_) * 1000.0 / static_cast<double>(counter_rate_);
  double elapsed_ticks = static_cast<double>(raw_at - raw_start_);
  if (elapsed_ticks <= 0 || elapsed_ms <= 0) return ClockScale{0};
  return ClockScale{unit_ticks * elapsed_ms / elapsed_ticks};
}

std::string ms_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

SessionMark make_mark(unsigned number, std::uint64_t sequence, std::uint32_t time, const char* label) {
  SessionMark mark{number, sequence, time, {}};
  if (label) mark.label.assign(label, strnlen(label, SessionMark::kMaxLabel));
  return mark;
}
