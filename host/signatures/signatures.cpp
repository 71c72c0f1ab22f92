/*
 * Maps the names accepted by --break and --decoy to places in the engine's code and to the data
 * needed to change them. parse rejects names that find_signature cannot resolve, and apply_break
 * and apply_decoy later look the same name up again to get the addresses. The table is constant:
 * patches alter the code its rows point to, never the rows.
 */
#include "host/signatures/signatures.h"

#include <cstring>

#include "host/engine/engine.h"

// Rows with an operandTarget describe an instruction operand: for tsf_mCacheSequence, the address
// of mCacheSequence sits 2 bytes past the entry. The last number decides whether --decoy accepts
// the name: op__new copies 13 bytes, while tsh_BlPrintf has 0 and is refused. It must stay within
// the 64-byte slot that apply_decoy gives each copy.
extern "C" __declspec(dllexport) const HostSignature zelvin_host_signatures[] = {
    {"tsh_BlPrintf", entry_Printf, alt_Printf, nullptr, 0, 0},
    {"tsf_BlStringTable__insert", entry_StringTable__insert, alt_StringTable__insert, nullptr, 0, 0},
    {"tsf_BlNamespace__find", entry_Namespace__find, alt_Namespace__find, nullptr, 0, 0},
    {"tsf_BlNamespace__createLocalEntry", entry_Namespace__createLocalEntry, alt_Namespace__createLocalEntry,
     nullptr, 0, 0},
    {"tsf_BlDataChunker__freeBlocks", entry_DataChunker__freeBlocks, alt_DataChunker__freeBlocks, nullptr, 0, 0},
    {"tsf_BlCon__evaluate", entry_Con__evaluate, alt_Con__evaluate, nullptr, 0, 0},
    {"tsf_BlCon__executef", entry_Con__executef, alt_Con__executef, nullptr, 0, 0},
    {"tsf_BlCon__executefSimObj", entry_Con__executefSimObj, alt_Con__executefSimObj, nullptr, 0, 0},
    {"tsf_BlCon__getVariable", entry_Con__getVariable, alt_Con__getVariable, nullptr, 0, 0},
    {"tsf_BlDictionary__addVariable", entry_Dictionary__addVariable, alt_Dictionary__addVariable, nullptr, 0, 0},
    {"tsf_BlSim__findObject_name", entry_Sim__findObject_name, alt_Sim__findObject_name, nullptr, 0, 0},
    {"tsf_BlStringStack__getArgBuffer", entry_StringStack__getArgBuffer, alt_StringStack__getArgBuffer, nullptr, 0,
     0},
    {"tsf_BlSimObject__getDataField", entry_SimObject__getDataField, alt_SimObject__getDataField, nullptr, 0, 0},
    {"tsf_BlSimObject__setDataField", entry_SimObject__setDataField, alt_SimObject__setDataField, nullptr, 0, 0},
    {"tsf_mCacheSequence", entry_stampEntry, alt_stampEntry, &mCacheSequence, 2, 0},
    {"tsf_mCacheAllocator", entry_cacheAllocatorTail, alt_cacheAllocatorTail, &host_cache_allocator, 2, 0},
    {"tsf_gIdDictionary", entry_idDictionaryTail, alt_idDictionaryTail, &host_id_dictionary, 2, 0},
    {"tsf_gEvalState_globalVars", entry_conInit, alt_conInit, &gEvalState_globalVars, 1, 0},
    {"op__new", entry_op__new, alt_op__new, nullptr, 0, 13},
    {"op__delete", entry_op__delete, alt_op__delete, nullptr, 0, 10},
    {"SimObject__onAdd", entry_SimObject__onAdd, alt_SimObject__onAdd, nullptr, 0, 7},
    {"SimObject__registerObject", entry_SimObject__registerObject, alt_SimObject__registerObject, nullptr, 0, 9},
    {"SimObject__onRemove", entry_SimObject__onRemove, alt_SimObject__onRemove, nullptr, 0, 7},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// The match is exact, case included, and name must not be null.
const HostSignature* find_signature(const char* name) {
  // The row with a null name ends the walk, so it must stay last.
  for (const HostSignature* s = zelvin_host_signatures; s->name; ++s)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}
