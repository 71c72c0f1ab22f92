#include "tracer/attribution/session/session.h"

#include <windows.h>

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

std::uint64_t make_this_session_id() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  HMODULE self = nullptr;
  // The function's own address picks out the module holding this code; with the reference count
  // unchanged, there is no handle to release.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&make_this_session_id), &self);
  return session_id_from(GetCurrentProcessId(), static_cast<std::uint64_t>(counter.QuadPart),
                         reinterpret_cast<std::uintptr_t>(self));
}

const std::uint64_t session_id = make_this_session_id();
SRWLOCK marks_lock = SRWLOCK_INIT;
std::vector<SessionMark> marks;

class MarksGuard {
 public:
  MarksGuard() { AcquireSRWLockExclusive(&marks_lock); }
  ~MarksGuard() { ReleaseSRWLockExclusive(&marks_lock); }
};

}  // namespace

std::uint64_t this_session_id() { return session_id; }

void add_session_mark(const SessionMark& mark) {
  MarksGuard guard;
  if (marks.size() < kKeptMarks) {
    marks.push_back(mark);
    return;
  }
  // The second oldest goes; the vector keeps its storage, so this cannot throw.
  marks.erase(marks.begin() + 1);
  marks.push_back(mark);
}

std::vector<SessionMark> session_marks() {
  MarksGuard guard;
  // The copy is made before the guard's destructor releases the lock, so callers can walk it while
  // marks are added.
  return marks;
}

void clear_session_marks() {
  MarksGuard guard;
  marks.clear();
}

std::uint64_t session_id_from(std::uint32_t process_id, std::uint64_t counter, std::uintptr_t load_address) {
  std::uint64_t id = mix64(mix64(counter) ^ (static_cast<std::uint64_t>(process_id) << 32 | load_address));
  // mix64 is one-to-one and maps 0 to 0, so a zero can come out and is replaced by 1.
  return id ? id : 1;
}

std::string session_id_text(std::uint64_t id) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
  return text;
}

std::string ms_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

SessionMark make_mark(unsigned number, std::uint64_t sequence, double time_ms, const char* label) {
  SessionMark mark{number, sequence, time_ms, {}};
  if (!label) return mark;
  std::size_t n = strnlen(label, SessionMark::kMaxLabel + 1);
  if (n > SessionMark::kMaxLabel) {
    // A cut inside a UTF-8 character would leave its first bytes, which read as escapes: the
    // cut goes before the character (a character's continuation bytes are at most three).
    n = SessionMark::kMaxLabel;
    for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80; ++back) --n;
  }
  mark.label.assign(label, n);
  return mark;
}
