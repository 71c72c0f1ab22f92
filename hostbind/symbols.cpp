#include "hostbind/symbols.h"

#include "hostbind/image.h"

// placeholder until the symbol table lands
tsh_BlPrintf_t tsh_BlPrintf;
bool tsh_InitInternal() { tsh_RecordImage(); return false; }
bool tsf_InitInternal() { return false; }
