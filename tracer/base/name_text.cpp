/*
 * Turns the raw bytes of a name into text fit for one field or stack frame. A caller first asks
 * for an upper bound on the room, then has the text written into a buffer of that size; name_text
 * does both and trims the string to the end returned. The two passes judge bytes separately, so a
 * change to what is escaped must keep the bound at or above what is written.
 */
#include "tracer/base/name_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// "\[" LENGTH ":" HASH "]": at most 2 + 10 + 1 + 16 + 1 bytes.
constexpr std::size_t kCutMarkRoom = 32;

// The length of the well-formed UTF-8 character that starts at p (the Unicode standard's table
// of well-formed byte sequences: no overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t utf8_character(const unsigned char* p, std::size_t room) {
  unsigned char c = p[0];
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;   // the second byte's range
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The narrowed second byte shuts out overlong forms and surrogates: ED A0 80 fails here
    // because A0 is above 9F, and the caller then escapes its three bytes one at a time.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The room test comes first, so a character broken off at the end is refused without reading
  // past it.
  if (room < n || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

char* put_escape(char* out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'x';
  *out++ = kHex[c >> 4];
  *out++ = kHex[c & 15];
  return out;
}

std::uint64_t fnv1a64(const unsigned char* p, std::size_t length) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::size_t name_text_room(const char* name, std::size_t length, NameIn place) {
  // The same for every cut name: 4096 * 4 + 32 = 16416 bytes.
  if (length > kLongestNameShown) return kLongestNameShown * 4 + kCutMarkRoom;
  std::size_t room = 0;
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool kept = c > 0x20 && c < 0x7F && c != '\\' && (c != '!' || place != NameIn::stack_frame);
    // A bound, not the exact size: `\` counts 4 but is written as 2, and the two bytes of a valid
    // C3 A9 count 8 but are copied as 2.
    room += kept ? 1 : 4;   // an escape takes four
  }
  return room;
}

char* put_name_text(char* out, const char* name, std::size_t length, NameIn place) {
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  std::size_t shown = length;
  if (length > kLongestNameShown) {
    // p[shown] is still inside the name, since length is greater. A four-byte character starting
    // at 4094 has continuation bytes at 4096 and 4095, so shown drops to 4094.
    shown = kLongestNameShown;
    // Back to the start of a character the cut would split (at most three continuation bytes).
    for (int i = 0; i < 3 && (p[shown] & 0xC0) == 0x80; ++i) --shown;
  }
  for (std::size_t i = 0; i < shown;) {
    unsigned char c = p[i];
    if (c < 0x20 || c == 0x7F || ((c == ' ' || c == '!') && place == NameIn::stack_frame)) {
      out = put_escape(out, c);
      ++i;
    } else if (c == '\\') {
      *out++ = '\\';
      *out++ = '\\';
      ++i;
    } else if (c < 0x80) {
      *out++ = static_cast<char>(c);
      ++i;
    } else if (std::size_t n = utf8_character(p + i, shown - i)) {
      if (c == 0xC2 && p[i + 1] < 0xA0) {   // U+0080..U+009F, the C1 controls
        out = put_escape(out, p[i]);
        out = put_escape(out, p[i + 1]);
      } else {
        std::memcpy(out, p + i, n);
        out += n;
      }
      i += n;
    } else {
      out = put_escape(out, c);
      ++i;
    }
  }
  if (shown < length) {
    char mark[kCutMarkRoom + 1];
    // The hash covers the whole name, not just the part shown, so names that differ only after the
    // cut get different marks unless their hashes collide.
    int n = std::snprintf(mark, sizeof mark, "\\[%u:%016llx]", static_cast<unsigned>(length),
                          static_cast<unsigned long long>(fnv1a64(p, length)));
    std::memcpy(out, mark, static_cast<std::size_t>(n));
    out += n;
  }
  return out;
}

std::string name_text(const char* name, std::size_t length, NameIn place) {
  std::string text(name_text_room(name, length, place), '\0');
  text.resize(static_cast<std::size_t>(put_name_text(&text[0], name, length, place) - text.data()));
  return text;
}

std::string class_text(const char* name) { return name ? name_text(name, std::strlen(name)) : std::string(); }
