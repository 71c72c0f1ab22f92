#pragma once
// The plug-in's 23 signatures, written out once for the tests, apart from the product's own tables:
// a test that holds the product to these sees any pattern, message or order that changed there.
// Rows in the order the plug-in resolves them: the print function, the rest of the host symbol
// table (the last four are locations), then the five hooked functions.

struct PluginSignature {
  const char* name;      // the plug-in's pointer name, as the host's --break takes it
  const char* pattern;   // hex bytes and "?" wildcards, blank-separated
  const char* message;   // printed when it is not found; null for the print function (silent)
  int operand;           // location rows: offset of the absolute address operand in the match; else 0
};

inline constexpr PluginSignature kPluginSignatures[] = {
    {"tsh_BlPrintf",
     "8D 44 24 08 33 D2 50 FF 74 24 08 33 C9 E8 ? ? ? ? 83 C4 08 C3",
     nullptr, 0},
    {"tsf_BlStringTable__insert",
     "83 EC 0C 80 3D ? ? ? ? ?",
     "VIDizor | Cannot find function tsf_BlStringTable__insert!", 0},
    {"tsf_BlNamespace__find",
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 83 EC 0C 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B DA 8B D1",
     "VIDizor | Cannot find function tsf_BlNamespace__find!", 0},
    {"tsf_BlNamespace__createLocalEntry",
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 83 EC 08 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 89 4D F0",
     "VIDizor | Cannot find function tsf_BlNamespace__createLocalEntry!", 0},
    {"tsf_BlDataChunker__freeBlocks",
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 51 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B D9 8B 33",
     "VIDizor | Cannot find function tsf_BlDataChunker__freeBlocks!", 0},
    {"tsf_BlCon__evaluate",
     "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B 75 10",
     "VIDizor | Cannot find function tsf_BlCon__evaluate!", 0},
    {"tsf_BlCon__executef",
     "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 53 55 56 8B B4 24 ? ? ? ? 33 C9",
     "VIDizor | Cannot find function tsf_BlCon__executef!", 0},
    {"tsf_BlCon__executefSimObj",
     "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 53 56 8B B4 24 ? ? ? ? 33 C9",
     "VIDizor | Cannot find function tsf_BlCon__executefSimObj!", 0},
    {"tsf_BlCon__getVariable",
     "53 56 8B F1 57 85 F6 0F 84 ? ? ? ?",
     "VIDizor | Cannot find function tsf_BlCon__getVariable!", 0},
    {"tsf_BlDictionary__addVariable",
     "8B 44 24 04 56 57 8B F9",
     "VIDizor | Cannot find function tsf_BlDictionary__addVariable!", 0},
    {"tsf_BlSim__findObject_name",
     "57 8B F9 8A 17",
     "VIDizor | Cannot find function tsf_BlSim__findObject_name!", 0},
    {"tsf_BlStringStack__getArgBuffer",
     "55 8B EC 83 E4 F8 8B 0D ? ? ? ? A1 ? ? ? ? 56 57 8B 7D 08 8D 14 01 03 D7 3B 15 ? ? ? ? 72 2C 8B 0D",
     "VIDizor | Cannot find function tsf_BlStringStack__getArgBuffer!", 0},
    {"tsf_BlSimObject__getDataField",
     "51 53 8B D9 55 56 8B 74 24 14",
     "VIDizor | Cannot find function tsf_BlSimObject__getDataField!", 0},
    {"tsf_BlSimObject__setDataField",
     "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 8B 84 24 ? ? ? ? 53 8B D9 89 44 24 04",
     "VIDizor | Cannot find function tsf_BlSimObject__setDataField!", 0},
    {"tsf_mCacheSequence",
     "FF 05 ? ? ? ? B9 ? ? ? ? 8B F8 E8 ? ? ? ? 8B 44 24 1C 89 47 18 8B 44 24 14",
     "VIDizor | Cannot find tsf_mCacheSequenceLoc!", 2},
    {"tsf_mCacheAllocator",
     "89 35 ? ? ? ? C7 06 ? ? ? ? A1 ? ? ? ? 68 ? ? ? ? C7 40 ? ? ? ? ? E8 ? ? ? ? 83 C4 04 8B 4D F4 64 89 0D ? ? ? ? 59 5E 8B E5 5D C3",
     "VIDizor | Cannot find tsf_mCacheAllocatorLoc!", 2},
    {"tsf_gIdDictionary",
     "89 15 ? ? ? ? E8 ? ? ? ? 8B F0 89 75 F0",
     "VIDizor | Cannot find tsf_gIdDictionaryLoc!", 2},
    {"tsf_gEvalState_globalVars",
     "B9 ? ? ? ? E8 ? ? ? ? 68 ? ? ? ? 6A 0A 68 ? ? ? ? B9 ? ? ? ? E8 ? ? ? ? E8 ? ? ? ?",
     "VIDizor | Cannot find tsf_gEvalState_globalVarsLoc!", 1},
    {"op__new",
     "55 8b ec 83 e4 f8 80 3d ? ? ? ? 00",
     "VIDizor | Cannot find function op__new!", 0},
    {"op__delete",
     "51 53 55 56 8b 35 ? ? ? ?",
     "VIDizor | Cannot find function op__delete!", 0},
    {"SimObject__onAdd",
     "56 8b f1 83 4e 18 08",
     "VIDizor | Cannot find function SimObject__onAdd!", 0},
    {"SimObject__registerObject",
     "51 53 56 8b f1 83 66 18 fc",
     "VIDizor | Cannot find function SimObject__registerObject!", 0},
    {"SimObject__onRemove",
     "83 61 18 f7 8b 51 2c",
     "VIDizor | Cannot find function SimObject__onRemove!", 0},
};
constexpr int kPluginSignatureCount = sizeof kPluginSignatures / sizeof kPluginSignatures[0];
constexpr int kFirstLocationRow = 14;   // tsf_mCacheSequence
constexpr int kFirstHookRow = 18;       // op__new
static_assert(kPluginSignatureCount == 23, "the print function, 17 more symbols, 5 hooks");
