#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting into a new string, two passes. "%p" renders as exactly eight
// lowercase hex digits. Throws std::runtime_error("Error during formatting.") on failure.
std::string string_format(const char* format, ...);
std::string vstring_format(const char* format, va_list args);
