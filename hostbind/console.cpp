#include "hostbind/console.h"

#include <cstring>

#include "hostbind/symbols.h"

namespace {

// Byte offsets of the words we write into a host namespace entry.
constexpr int kEntryType = 12;
constexpr int kEntryMinArgs = 16;
constexpr int kEntryMaxArgs = 20;
constexpr int kEntryUsage = 24;
constexpr int kEntryCallback = 40;

// Variable type codes of the host's dictionary.
constexpr int kVarString = 10;
constexpr int kVarInt = 4;
constexpr int kVarFloat = 8;
constexpr int kVarBool = 6;
constexpr int kVarIntVector = 5;
constexpr int kVarFloatVector = 9;

template <typename T> void put_word(void* record, int offset, T value) {
  static_assert(sizeof(T) == 4, "host entry words are 32-bit");
  std::memcpy(static_cast<char*>(record) + offset, &value, sizeof value);
}

const char* intern_or_null(const char* text) { return text ? tsf_BlStringTable__insert(text, 0) : nullptr; }

template <typename Callback>
void* add_typed(const char* package, const char* nsName, const char* name, int type, Callback callback,
                const char* usage, int minArgs, int maxArgs) {
  void* entry = tsf_AddConsoleFuncInternal(package, nsName, name, type, usage, minArgs, maxArgs);
  // The callback completes the entry: it is written after the cache is discarded and every other field set.
  put_word(entry, kEntryCallback, reinterpret_cast<void*>(callback));
  return entry;
}

}  // namespace

void* tsf_LookupNamespace(const char* nsName, const char* package) {
  const char* internedPackage = intern_or_null(package);
  const char* internedName = intern_or_null(nsName);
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

  put_word(entry, kEntryUsage, usage);  // the host keeps the caller's text itself
  put_word(entry, kEntryMinArgs, minArgs);
  put_word(entry, kEntryMaxArgs, maxArgs);
  put_word(entry, kEntryType, type);
  return entry;
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         const char* (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, 1, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         int (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, 2, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         float (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, 3, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         void (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, 4, callback, usage, minArgs, maxArgs);
}

void* tsf_AddConsoleFunc(const char* package, const char* nsName, const char* name,
                         bool (*callback)(unsigned int, int, const char**), const char* usage, int minArgs,
                         int maxArgs) {
  return add_typed(package, nsName, name, 5, callback, usage, minArgs, maxArgs);
}

void tsf_AddVarInternal(const char* name, int type, void* address) {
  // The name goes to the host as given ("$name"), not interned.
  tsf_BlDictionary__addVariable(tsf_gEvalState_globalVars, name, type, address);
}

// Here the pointer's type selects the code: int* gives 4 and bool* gives 6.
void tsf_AddVar(const char* name, const char** address) { tsf_AddVarInternal(name, kVarString, address); }
void tsf_AddVar(const char* name, int* address) { tsf_AddVarInternal(name, kVarInt, address); }
void tsf_AddVar(const char* name, float* address) { tsf_AddVarInternal(name, kVarFloat, address); }
void tsf_AddVar(const char* name, bool* address) { tsf_AddVarInternal(name, kVarBool, address); }
void tsf_AddVar(const char* name, Vector<int>* address) { tsf_AddVarInternal(name, kVarIntVector, address); }
void tsf_AddVar(const char* name, Vector<float>* address) { tsf_AddVarInternal(name, kVarFloatVector, address); }
