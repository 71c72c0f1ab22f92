#pragma once
// The session: one load of the plug-in in one process. Its id tells saved files of different
// loads apart; its marks are the points a user set, in order with the journal's lines.
#include <cstdint>
#include <string>
#include <vector>

// A 16-digit hex id from the process id, a performance counter reading and the module's load
// address, mixed so that any one of them changing changes every digit. Never 0.
std::uint64_t session_id_from(std::uint32_t process_id, std::uint64_t counter, std::uintptr_t load_address);
// Lower-case hex, 16 digits.
std::string session_id_text(std::uint64_t id);

// "1234.567": milliseconds with three decimals, as every saved file writes times.
std::string ms_text(double ms);

struct SessionMark {
  static constexpr unsigned kMaxLabel = 64;   // bytes of a label kept
  unsigned number;
  std::uint64_t sequence;   // journal lines ever added when the mark was made
  double time_ms;           // milliseconds since load
  std::string label;        // as given (untrusted text), cut to kMaxLabel bytes, never inside a
                            // UTF-8 character
};

// Makes a mark's record, cutting the label (null: none) to its limit.
SessionMark make_mark(unsigned number, std::uint64_t sequence, double time_ms, const char* label);

// This load's id, made with the plug-in's static data.
std::uint64_t this_session_id();

// The marks made in this load, in order, under a lock of their own (marks are rare; nothing else
// waits for it): the first and the latest kKeptMarks - 1 of them, so that every saved file's
// header stays bounded however many a script makes (a mark beyond them still numbers its
// generation; only its label and time are forgotten). Adding may throw std::bad_alloc and then
// adds nothing.
constexpr unsigned kKeptMarks = 64;
void add_session_mark(const SessionMark& mark);
std::vector<SessionMark> session_marks();
void clear_session_marks();   // for tests
