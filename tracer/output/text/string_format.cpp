#include "tracer/output/text/string_format.h"

#include <cstdio>
#include <stdexcept>

std::string vstring_format(const char* format, va_list args) {
  // The first pass formats into a stack buffer and measures; a text that fits is done. Only a
  // longer one takes the second pass, into a result of the measured size.
  char text[256];
  va_list second;
  va_copy(second, args);
  int n = std::vsnprintf(text, sizeof text, format, args);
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
  std::vsnprintf(&result[0], static_cast<std::size_t>(size), format, second);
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
