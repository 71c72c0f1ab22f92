#pragma once
// The host symbol table: host functions and globals found by signature at attach.
// Each pointer type carries the host function's own calling form.

typedef void (*tsh_BlPrintf_t)(const char* format, ...);                              // cdecl, variadic
typedef const char* (__stdcall* tsf_BlStringTable__insert_t)(const char* text, int caseSensitive);
typedef void* (__fastcall* tsf_BlNamespace__find_t)(const char* name, const char* package);
typedef void* (__thiscall* tsf_BlNamespace__createLocalEntry_t)(void* ns, const char* name);
typedef void (__thiscall* tsf_BlDataChunker__freeBlocks_t)(void* chunker);
typedef const char* (*tsf_BlCon__evaluate_t)(unsigned int object, int argc, const char** argv);  // cdecl
typedef const char* (__fastcall* tsf_BlCon__getVariable_t)(const char* name);
typedef void (__thiscall* tsf_BlDictionary__addVariable_t)(void* dictionary, const char* name, int type, void* storage);
typedef void* (__fastcall* tsf_BlSim__findObject_name_t)(const char* name);
typedef char* (__stdcall* tsf_BlStringStack__getArgBuffer_t)(unsigned int size);
typedef const char* (__thiscall* tsf_BlSimObject__getDataField_t)(void* object, const char* field, const char* index);
typedef void (__thiscall* tsf_BlSimObject__setDataField_t)(void* object, const char* field, const char* index, const char* value);

extern tsh_BlPrintf_t tsh_BlPrintf;
extern tsf_BlStringTable__insert_t tsf_BlStringTable__insert;
extern tsf_BlNamespace__find_t tsf_BlNamespace__find;
extern tsf_BlNamespace__createLocalEntry_t tsf_BlNamespace__createLocalEntry;
extern tsf_BlDataChunker__freeBlocks_t tsf_BlDataChunker__freeBlocks;
extern tsf_BlCon__evaluate_t tsf_BlCon__evaluate;
extern void* tsf_BlCon__executef;          // resolved only, never called
extern void* tsf_BlCon__executefSimObj;    // resolved only, never called
extern tsf_BlCon__getVariable_t tsf_BlCon__getVariable;
extern tsf_BlDictionary__addVariable_t tsf_BlDictionary__addVariable;
extern tsf_BlSim__findObject_name_t tsf_BlSim__findObject_name;
extern tsf_BlStringStack__getArgBuffer_t tsf_BlStringStack__getArgBuffer;
extern tsf_BlSimObject__getDataField_t tsf_BlSimObject__getDataField;
extern tsf_BlSimObject__setDataField_t tsf_BlSimObject__setDataField;

// Host globals: the counter and the variable dictionary are used as they stand; the other two
// hold a pointer that is read afresh at each use.
extern unsigned int* tsf_mCacheSequence;
extern void** tsf_mCacheAllocator;
extern void** tsf_gIdDictionary;
extern void* tsf_gEvalState_globalVars;

// Attach steps 1 (image bounds, print function, hooking library) and 2 (the rest of the table).
// hookingKept: an earlier, refused attach of this same module left the hooking library started
// (it is never shut down once it may hold hooks); it is then used as it stands.
bool tsh_InitInternal(bool hookingKept = false);
bool tsf_InitInternal();
