#pragma once
#include <string>
#include <vector>

// A stand-in for the host's print function (cdecl, printf-style) for in-process tests: each call
// is formatted and recorded as one entry of `printed`.
extern std::vector<std::string> printed;
void capture_print(const char* format, ...);
