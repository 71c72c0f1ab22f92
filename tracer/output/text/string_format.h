#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting into a new string: a first pass measures (and keeps a short text),
// a second formats a longer one at its measured size.
// Throws std::runtime_error("Error during formatting.") when the formatter reports a failure.
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstring_format(const char* format, va_list args);
