/*
 * Formats each call into a fixed stack buffer, so an entry holds at most 4095 characters.
 */
#include "tests/support/print_capture.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> printed;

void capture_print(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  printed.push_back(buffer);
}
