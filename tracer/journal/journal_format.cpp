#include "tracer/journal/journal_format.h"

#include <cstdint>
#include <cstring>

#include "tracer/base/name_text.h"

namespace {

// What the C runtime prints for a null %s argument.
const char kNullText[] = "(null)";

const char* class_name(const JournalRecord& r) {
  const char* name = reinterpret_cast<const char*>(r.value);
  return name ? name : kNullText;
}

// N counts the literal's NUL, so N - 1 bytes are copied and the next piece follows directly.
template <std::size_t N> char* put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// Fills from the right, so leading zeros stay: 0x1a2b gives 00001a2b.
char* put_hex8(char* out, std::uint32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 15];
  return out + 8;
}

// %d of a 32-bit word: a length with its top bit set prints negative.
char* put_int(char* out, std::uint32_t word) {
  std::int32_t value = static_cast<std::int32_t>(word);
  // Negating the unsigned word avoids signed overflow: 0x80000000 gives 2147483648, ten digits,
  // which just fills the array.
  std::uint32_t magnitude = value < 0 ? 0u - word : word;
  char digits[10];
  int n = 0;
  // Runs at least once, so zero prints as 0.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *out++ = '-';
  while (n) *out++ = digits[--n];
  return out;
}

}  // namespace

// The longest fixed shape, registerObject's with a three-digit result (each sizeof counts a NUL:
// two bytes to spare).
constexpr std::size_t kFixedRoom =
    sizeof "0x00000000\t" + sizeof kJournalText_Register + sizeof "\tresult=255\tseen=1\n";
static_assert(kFixedRoom <= 64, "every fixed line fits the room journal_line_room gives it");

std::size_t journal_line_room(const JournalRecord& r) {
  if (r.kind != JournalKind::OnAdd) return 64;
  const char* name = class_name(r);
  return sizeof "0x00000000\t\t\n" + sizeof kJournalText_OnAdd - 1 + name_text_room(name, std::strlen(name));
}

std::size_t journal_format(const JournalRecord& r, char* out) {
  char* p = out;
  p = put(p, "0x");
  p = put_hex8(p, r.address);
  *p++ = '\t';
  switch (r.kind) {
    case JournalKind::Alloc:
      p = put(p, kJournalText_Alloc);
      p = put(p, "\tlength=");
      p = put_int(p, static_cast<std::uint32_t>(r.value));
      break;
    case JournalKind::Dealloc: p = put(p, kJournalText_Dealloc); break;
    case JournalKind::OnAdd: {
      p = put(p, kJournalText_OnAdd);
      *p++ = '\t';
      const char* name = class_name(r);
      p = put_name_text(p, name, std::strlen(name));
      break;
    }
    case JournalKind::Register:
      p = put(p, kJournalText_Register);
      p = put(p, "\tresult=");
      p = put_int(p, r.result);
      p = put(p, "\tseen=");
      p = put_int(p, r.seen);
      break;
    case JournalKind::OnRemove: p = put(p, kJournalText_OnRemove); break;
  }
  *p++ = '\n';
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

std::string journal_line(const JournalRecord& r) {
  // The room includes the NUL, so the string is cut back to the returned length.
  std::string line(journal_line_room(r), '\0');
  line.resize(journal_format(r, &line[0]));
  return line;
}
