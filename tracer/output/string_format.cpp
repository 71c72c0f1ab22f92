#include "tracer/output/string_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Writes `format` into `out` with every %p conversion turned into %.8x (a 32-bit pointer is
// passed as a 32-bit word, so reading it as unsigned is exact). Flags and width are kept; a
// precision given with %p is replaced. `out` needs room for twice the format's length plus one.
void rewrite_pointer_conversions(const char* format, char* out) {
  const char* p = format;
  while (*p) {
    if (*p != '%') { *out++ = *p++; continue; }
    const char* start = p++;
    if (*p == '%') { *out++ = '%'; *out++ = '%'; ++p; continue; }
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p == '*' || (*p >= '0' && *p <= '9')) ++p;
    const char* precision = p;
    if (*p == '.') {
      ++p;
      while (*p == '*' || (*p >= '0' && *p <= '9')) ++p;
    }
    while (*p && std::strchr("hlLqjztI0123456789", *p)) ++p;
    if (*p == 'p') {
      out = std::copy(start, precision, out);
      out = std::copy(".8x", ".8x" + 3, out);
      ++p;
    } else {
      if (*p) ++p;
      out = std::copy(start, p, out);
    }
  }
  *out = '\0';
}

}  // namespace

std::string vstring_format(const char* format, va_list args) {
  // A format of up to 127 bytes rewrites into the stack buffer; a longer one gets a heap copy.
  char local[256];
  std::string heap;
  std::size_t room = std::strlen(format) * 2 + 1;
  char* fmt = local;
  if (room > sizeof local) {
    heap.resize(room);
    fmt = &heap[0];
  }
  rewrite_pointer_conversions(format, fmt);

  // The first pass formats into a stack buffer and measures; a text that fits is done. Only a
  // longer one takes the second pass, into a result of the measured size.
  char text[256];
  va_list second;
  va_copy(second, args);
  int n = std::vsnprintf(text, sizeof text, fmt, args);
  int size = static_cast<int>(static_cast<unsigned>(n) + 1u);
  if (size <= 0) {
    va_end(second);
    throw std::runtime_error("Error during formatting.");
  }
  if (static_cast<std::size_t>(size) <= sizeof text) {
    va_end(second);
    return std::string(text, static_cast<std::size_t>(n));
  }
  std::string result(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(&result[0], static_cast<std::size_t>(size), fmt, second);
  va_end(second);
  return result;
}

std::string string_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    std::string s = vstring_format(format, args);
    va_end(args);
    return s;
  } catch (...) {
    va_end(args);
    throw;
  }
}
