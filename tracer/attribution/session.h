#pragma once
// The session: one load of the plug-in in one process. Its id tells saved files of different
// loads apart; its clock stamps events in milliseconds since load; its marks are the points a
// user set, in order with the journal's lines.
#include <cstdint>
#include <string>
#include <vector>

// A 16-digit hex id from the process id, a performance counter reading and the module's load
// address, mixed so that any one of them changing changes every digit. Never 0.
std::uint64_t session_id_from(std::uint32_t process_id, std::uint64_t counter, std::uintptr_t load_address);
// Lower-case hex, 16 digits.
std::string session_id_text(std::uint64_t id);

// A scale from clock units to milliseconds, taken at one moment (see SessionClock::scale).
struct ClockScale {
  double ms_per_unit = 0;
  double ms(std::uint32_t units) const { return units * ms_per_unit; }
};

// Time since start() in 32-bit units, cheap enough for every allocation: the processor's time
// stamp counter (a dozen nanoseconds, where the system's performance counter costs about a
// hundred under Wine), shifted so that a unit is a few microseconds and 32 bits last more than
// half a day; past that it stays at the largest value. The counter's rate is learnt against the
// performance counter when a scale is asked for, over the whole time since start, so it grows
// more exact as the session goes on. A processor whose counter does not run at a constant rate
// gets the performance counter itself.
class SessionClock {
 public:
  void start();
  std::uint32_t now() const;
  ClockScale scale() const;
  double now_ms() const { return scale().ms(now()); }

 private:
  std::uint64_t raw() const;
  bool tsc_ = false;
  unsigned shift_ = 0;
  std::uint64_t raw_start_ = 0;
  std::uint64_t counter_start_ = 0;
  std::uint64_t counter_rate_ = 1;   // performance counter ticks per second
};

// "1234.567": milliseconds with three decimals, as every saved file writes times.
std::string ms_text(double ms);

struct SessionMark {
  static constexpr unsigned kMaxLabel = 64;   // bytes of a label kept
  unsigned number;
  std::uint64_t sequence;   // journal lines ever added when the mark was made
  std::uint32_t time;       // clock units
  std::string label;        // as given (untrusted text), cut to kMaxLabel bytes
};

// Makes a mark's record, cutting the label (null: none) to its limit.
SessionMark make_mark(unsigned number, std::uint64_t sequence, std::uint32_t time, const char* label);
