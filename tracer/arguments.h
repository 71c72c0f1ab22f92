#pragma once
// Reading the text arguments of console commands.

// The number at the start of `text`, read as the C runtime's atoi reads it (leading white space,
// an optional sign, digits up to the first other character; no digits read 0), except that a
// value outside the int range reads as INT_MIN or INT_MAX instead of wrapping. Null reads 0.
int argument_int(const char* text);
