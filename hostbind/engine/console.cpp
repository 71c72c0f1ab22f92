#include "hostbind/engine/console.h"

#include "hostbind/memory/host_access.h"
#include "hostbind/code/symbols.h"

namespace {

template <typename Callback>
void* add_typed(const char* package, const char* nsName, const char* name, int type, Callback callback,
                const char* usage, int minArgs, int maxArgs) {
  void* entry = tsf_AddConsoleFuncInternal(package, nsName, name, type, usage, minArgs, maxArgs);
  // The callback completes the entry: it is written after the cache is discarded and every other field set.
  put_host_word(host_address(entry), kEntryCallback, reinterpret_cast<void*>(callback));
  return entry;
}

}  // namespace

void* tsf_LookupNamespace(const char* nsName, const char* package) {
  const char* internedPackage = host_intern(package);
  const char* internedName = host_intern(nsName);
  return tsf_BlNamespace__find(internedName, internedPackage);
}

void* tsf_AddConsoleFuncInternal(const char* package, const char* nsName, const char* name, int type,
                                 const char* usage, int minArgs, int maxArgs) {
  const char* internedName = tsf_BlStringTable__insert(name, 0);
  void* ns = tsf_LookupNamespace(nsName, package);
  void* entry = tsf_BlNamespace__createLocalEntry(ns, internedName);

  // The host caches lookups of namespace entries; a new entry must invalidate that cache.
  ++*tsf_mCacheSequence;
  tsf_BlDataChunker__freeBlocks(*tsf_mCacheAllocator);

  const host_addr at = host_address(entry);
  put_host_word(at, kEntryUsage, usage);  // the host keeps the caller's text itself
  put_host_word(at, kEntryMinArgs, minArgs);
  put_host_word(at, kEntryMaxArgs, maxArgs);
  put_host_word(at, kEntryType, type);
  return entry;
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         const char* (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, kCallbackString, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         int (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, kCallbackInt, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         float (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, kCallbackFloat, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         void (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, kCallbackVoid, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         bool (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, kCallbackBool, callback, usage, minArgs, maxArgs);
}

void tsf_AddVarInternal(const char* name, int type, void* address) {
  // The name goes to the host as given ("$name"), not interned.
  tsf_BlDictionary__addVariable(tsf_gEvalState_globalVars, name, type, address);
}

void tsf_AddVar(const char* name, const char** address) { tsf_AddVarInternal(name, kVarString, address); }
void tsf_AddVar(const char* name, int* address) { tsf_AddVarInternal(name, kVarInt, address); }
void tsf_AddVar(const char* name, float* address) { tsf_AddVarInternal(name, kVarFloat, address); }
void tsf_AddVar(const char* name, bool* address) { tsf_AddVarInternal(name, kVarBool, address); }
void tsf_AddVar(const char* name, Vector<int>* address) { tsf_AddVarInternal(name, kVarIntVector, address); }
void tsf_AddVar(const char* name, Vector<float>* address) { tsf_AddVarInternal(name, kVarFloatVector, address); }
