#pragma once
// Registration of native console functions and script variables with the host's console.

// Host-compatible growable array (layout of the host's own Vector<T>).
template <typename T> struct Vector {
  unsigned int elementCount;
  unsigned int arraySize;   // allocated elements, a multiple of 16
  T* array;
};

void* tsf_LookupNamespace(const char* nsName, const char* package);
void* tsf_AddConsoleFuncInternal(const char* package, const char* nsName, const char* name, int type,
                                 const char* usage, int minArgs, int maxArgs);
void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         const char* (*callback)(unsigned int, int, const char**), const char* usage, int minArgs, int maxArgs);
void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         int (*callback)(unsigned int, int, const char**), const char* usage, int minArgs, int maxArgs);
void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         float (*callback)(unsigned int, int, const char**), const char* usage, int minArgs, int maxArgs);
void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         void (*callback)(unsigned int, int, const char**), const char* usage, int minArgs, int maxArgs);
void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         bool (*callback)(unsigned int, int, const char**), const char* usage, int minArgs, int maxArgs);

void tsf_AddVarInternal(const char* name, int type, void* address);
void tsf_AddVar(const char* name, const char** address);
void tsf_AddVar(const char* name, int* address);
void tsf_AddVar(const char* name, float* address);
void tsf_AddVar(const char* name, bool* address);
void tsf_AddVar(const char* name, Vector<int>* address);
void tsf_AddVar(const char* name, Vector<float>* address);
