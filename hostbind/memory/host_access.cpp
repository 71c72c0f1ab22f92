#include "hostbind/memory/host_access.h"

#include "hostbind/code/symbols.h"

const char* host_intern(const char* text) { return text ? tsf_BlStringTable__insert(text, 0) : nullptr; }
