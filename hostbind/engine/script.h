#pragma once
// Helpers for native code that works with the host's script side. Returned texts belong to the host.
const char* tsf_GetIntArg(int value);
const char* tsf_GetFloatArg(float value);
const char* tsf_ScriptThis(unsigned int object);
const char* tsf_Eval(const char* source);
const char* tsf_Evalf(const char* format, ...);
void* tsf_FindObject(unsigned int id);
void* tsf_FindObject(const char* name);
const char* tsf_GetDataField(unsigned int object, const char* field, const char* index);
void tsf_SetDataField(unsigned int object, const char* field, const char* index, const char* value);
const char* tsf_GetVar(const char* name);
bool VectorResize(unsigned int* arraySize, unsigned int* elementCount, void** storage, unsigned int newCount,
                  unsigned int elementSize);
