#include "hostbind/code/symbols.h"

#include <MinHook.h>

#include <cstring>

#include "hostbind/memory/host_access.h"
#include "hostbind/code/image.h"
#include "hostbind/code/scanner.h"

// Zero-initialised: every pointer reads null until its row is resolved.
tsh_BlPrintf_t tsh_BlPrintf;
tsf_BlStringTable__insert_t tsf_BlStringTable__insert;
tsf_BlNamespace__find_t tsf_BlNamespace__find;
tsf_BlNamespace__createLocalEntry_t tsf_BlNamespace__createLocalEntry;
tsf_BlDataChunker__freeBlocks_t tsf_BlDataChunker__freeBlocks;
tsf_BlCon__evaluate_t tsf_BlCon__evaluate;
void* tsf_BlCon__executef;
void* tsf_BlCon__executefSimObj;
tsf_BlCon__getVariable_t tsf_BlCon__getVariable;
tsf_BlDictionary__addVariable_t tsf_BlDictionary__addVariable;
tsf_BlSim__findObject_name_t tsf_BlSim__findObject_name;
tsf_BlStringStack__getArgBuffer_t tsf_BlStringStack__getArgBuffer;
tsf_BlSimObject__getDataField_t tsf_BlSimObject__getDataField;
tsf_BlSimObject__setDataField_t tsf_BlSimObject__setDataField;

unsigned int* tsf_mCacheSequence;
void** tsf_mCacheAllocator;
void** tsf_gIdDictionary;
void* tsf_gEvalState_globalVars;

namespace {

const char* const kPrintfPattern = "8D 44 24 08 33 D2 50 FF 74 24 08 33 C9 E8 ? ? ? ? 83 C4 08 C3";

// One row of the table. A function row stores the match itself; a location row stores the
// absolute address operand found `operand` bytes into the match. `slot` is the address of the
// pointer variable (function and data pointers are all one 32-bit word here).
struct Row {
  void* slot;
  const char* pattern;
  const char* message;  // printed as the format string, so it must hold no '%'
  int operand;          // 0 for a function row
};

const Row kRows[] = {
    {&tsf_BlStringTable__insert, "83 EC 0C 80 3D ? ? ? ? ?",
     "VIDizor | Cannot find function tsf_BlStringTable__insert!", 0},
    {&tsf_BlNamespace__find,
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 83 EC 0C 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B DA 8B D1",
     "VIDizor | Cannot find function tsf_BlNamespace__find!", 0},
    {&tsf_BlNamespace__createLocalEntry,
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 83 EC 08 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 89 4D F0",
     "VIDizor | Cannot find function tsf_BlNamespace__createLocalEntry!", 0},
    {&tsf_BlDataChunker__freeBlocks,
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 51 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B D9 8B 33",
     "VIDizor | Cannot find function tsf_BlDataChunker__freeBlocks!", 0},
    {&tsf_BlCon__evaluate,
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B 75 10",
     "VIDizor | Cannot find function tsf_BlCon__evaluate!", 0},
    {&tsf_BlCon__executef,
     "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 53 55 56 8B B4 24 ? ? ? ? 33 C9",
     "VIDizor | Cannot find function tsf_BlCon__executef!", 0},
    {&tsf_BlCon__executefSimObj,
     "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 53 56 8B B4 24 ? ? ? ? 33 C9",
     "VIDizor | Cannot find function tsf_BlCon__executefSimObj!", 0},
    {&tsf_BlCon__getVariable, "53 56 8B F1 57 85 F6 0F 84 ? ? ? ?",
     "VIDizor | Cannot find function tsf_BlCon__getVariable!", 0},
    {&tsf_BlDictionary__addVariable, "8B 44 24 04 56 57 8B F9",
     "VIDizor | Cannot find function tsf_BlDictionary__addVariable!", 0},
    {&tsf_BlSim__findObject_name, "57 8B F9 8A 17",
     "VIDizor | Cannot find function tsf_BlSim__findObject_name!", 0},
    {&tsf_BlStringStack__getArgBuffer,
     "55 8B EC 83 E4 F8 8B 0D ? ? ? ? A1 ? ? ? ? 56 57 8B 7D 08 8D 14 01 03 D7 3B 15 ? ? ? ? 72 2C 8B 0D",
     "VIDizor | Cannot find function tsf_BlStringStack__getArgBuffer!", 0},
    {&tsf_BlSimObject__getDataField, "51 53 8B D9 55 56 8B 74 24 14",
     "VIDizor | Cannot find function tsf_BlSimObject__getDataField!", 0},
    {&tsf_BlSimObject__setDataField,
     "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 8B 84 24 ? ? ? ? 53 8B D9 89 44 24 04",
     "VIDizor | Cannot find function tsf_BlSimObject__setDataField!", 0},
    // inc dword [counter]
    {&tsf_mCacheSequence,
     "FF 05 ? ? ? ? B9 ? ? ? ? 8B F8 E8 ? ? ? ? 8B 44 24 1C 89 47 18 8B 44 24 14",
     "VIDizor | Cannot find tsf_mCacheSequenceLoc!", 2},
    // mov [allocator global], esi
    {&tsf_mCacheAllocator,
     "89 35 ? ? ? ? C7 06 ? ? ? ? A1 ? ? ? ? 68 ? ? ? ? C7 40 ? ? ? ? ? E8 ? ? ? ? 83 C4 04 8B 4D F4 64 89 0D ? ? ? ? 59 5E 8B E5 5D C3",
     "VIDizor | Cannot find tsf_mCacheAllocatorLoc!", 2},
    // mov [dictionary global], edx
    {&tsf_gIdDictionary, "89 15 ? ? ? ? E8 ? ? ? ? 8B F0 89 75 F0",
     "VIDizor | Cannot find tsf_gIdDictionaryLoc!", 2},
    // mov ecx, offset dictionary
    {&tsf_gEvalState_globalVars,
     "B9 ? ? ? ? E8 ? ? ? ? 68 ? ? ? ? 6A 0A 68 ? ? ? ? B9 ? ? ? ? E8 ? ? ? ? E8 ? ? ? ?",
     "VIDizor | Cannot find tsf_gEvalState_globalVarsLoc!", 1},
};

constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

void store(void* slot, const void* value) { std::memcpy(slot, &value, sizeof value); }

}  // namespace

bool tsh_InitInternal(bool hookingKept) {
  tsh_RecordImage();
  // Nothing can be printed without the print function, so its miss is silent.
  char* print = tsh_ScanFunctionHex(kPrintfPattern);
  if (!print) return false;
  store(&tsh_BlPrintf, print);

  MH_STATUS status = MH_Initialize();
  if (status == MH_ERROR_ALREADY_INITIALIZED && hookingKept) status = MH_OK;
  if (status != MH_OK) {
    tsh_BlPrintf("VIDizor | Failed to initialize MinHook: %s", MH_StatusToString(status));
    return false;
  }
  return true;
}

bool tsf_InitInternal() {
  // Location rows are only written once all four have matched, so a miss among them leaves
  // every location pointer untouched.
  char* matches[kRowCount] = {};
  for (int i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    matches[i] = tsh_ScanFunctionHex(row.pattern);
    if (row.operand == 0) store(row.slot, matches[i]);
    if (!matches[i]) {
      tsh_BlPrintf(row.message);
      return false;
    }
  }
  for (int i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    if (row.operand == 0) continue;
    store(row.slot, reinterpret_cast<void*>(host_word(host_address(matches[i]), row.operand)));
  }
  return true;
}
