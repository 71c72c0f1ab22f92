#pragma once
// Signature scanning over the host image [ImageBase, ImageBase + ImageSize).
// A pattern is blank-separated tokens: two hex digits (a byte that must match) or "?" (any byte).
// The code/mask form has one code byte and one mask letter ('x' = must match) per token.

// First (lowest) match of a text pattern, or null. Prints nothing.
char* tsh_ScanFunctionHex(const char* pattern);
// First (lowest) match of a code/mask pair, or null.
char* tsh_ScanFunctionCode(const char* code, const char* mask);
// Whether the code/mask pair matches the bytes at `at` (caller guarantees strlen(mask) readable bytes).
bool tsh_MatchesAt(const unsigned char* at, const char* code, const char* mask);
