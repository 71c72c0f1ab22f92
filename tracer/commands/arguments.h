#pragma once
// The numbers of console commands: reading their text arguments, and making their int results.
#include <climits>
#include <cstdint>

// The number at the start of `text`, read as the C runtime's atoi reads it (leading white space,
// an optional sign, digits up to the first other character; no digits read 0), except that a
// value outside the int range reads as INT_MIN or INT_MAX instead of wrapping. Null reads 0.
int argument_int(const char* text);

// A count as a command's int result: a count past INT_MAX reads INT_MAX.
inline int result_int(std::uint64_t count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }
