#pragma once
#include <cstddef>

// Signature scanning over the host image [ImageBase, ImageBase + ImageSize).
// A pattern is blank-separated tokens: two hex digits (a byte that must match) or "?" (any byte).
// The code/mask form has one code byte and one mask letter ('x' = must match) per token.
// A match may end on the image's last byte; nothing is read outside the image.

// First (lowest) match of a text pattern, or null. Prints nothing.
char* tsh_ScanFunctionHex(const char* pattern);
// First (lowest) match of a code/mask pair, or null.
char* tsh_ScanFunctionCode(const char* code, const char* mask);
// Whether the code/mask pair matches the bytes at `at` (caller guarantees strlen(mask) readable bytes).
bool tsh_MatchesAt(const unsigned char* at, const char* code, const char* mask);

// The search itself, over any readable range: the lowest start s in [begin, begin + size - L]
// at which code/mask matches, where L = strlen(mask); null if there is none (or size < L).
// Reads only bytes inside [begin, begin + size).
const unsigned char* tsh_ScanRange(const unsigned char* begin, size_t size, const char* code, const char* mask);
