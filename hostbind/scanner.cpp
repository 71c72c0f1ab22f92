#include "hostbind/scanner.h"

// placeholder until the scanner lands
char* tsh_ScanFunctionHex(const char*) { return nullptr; }
char* tsh_ScanFunctionCode(const char*, const char*) { return nullptr; }
bool tsh_MatchesAt(const unsigned char*, const char*, const char*) { return false; }
