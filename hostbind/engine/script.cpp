#include "hostbind/engine/script.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hostbind/memory/host_access.h"
#include "hostbind/code/symbols.h"

namespace {

constexpr unsigned int kVectorBlock = 16;

}  // namespace

const char* tsf_GetIntArg(int value) {
  char* buffer = tsf_BlStringStack__getArgBuffer(16);
  std::snprintf(buffer, 16, "%d", value);
  return buffer;
}

const char* tsf_GetFloatArg(float value) {
  char* buffer = tsf_BlStringStack__getArgBuffer(32);
  std::snprintf(buffer, 32, "%g", static_cast<double>(value));
  return buffer;
}

const char* tsf_ScriptThis(unsigned int object) {
  char* buffer = tsf_BlStringStack__getArgBuffer(16);
  std::snprintf(buffer, 16, "%d", static_cast<int>(host_word(object, kObjectId)));
  return buffer;
}

const char* tsf_Eval(const char* source) {
  const char* argv[2] = {nullptr, source};
  return tsf_BlCon__evaluate(0, 2, argv);
}

const char* tsf_Evalf(const char* format, ...) {
  char source[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(source, sizeof source, format, args);  // cuts longer output at 4095 characters
  va_end(args);
  return tsf_Eval(source);
}

void* tsf_FindObject(unsigned int id) {
  const host_addr dictionary = host_address(*tsf_gIdDictionary);
  // The host fills its global only once it has built the dictionary.
  if (!dictionary) return nullptr;
  host_addr object = host_word(dictionary, static_cast<int>((id & kIdBucketMask) * 4));
  while (object && host_word(object, kObjectId) != id) object = host_word(object, kObjectNextInIdBucket);
  return reinterpret_cast<void*>(object);
}

void* tsf_FindObject(const char* name) { return tsf_BlSim__findObject_name(name); }

const char* tsf_GetDataField(unsigned int object, const char* field, const char* index) {
  return tsf_BlSimObject__getDataField(reinterpret_cast<void*>(object), host_intern(field), index);
}

void tsf_SetDataField(unsigned int object, const char* field, const char* index, const char* value) {
  tsf_BlSimObject__setDataField(reinterpret_cast<void*>(object), host_intern(field), index, value);
}

const char* tsf_GetVar(const char* name) { return tsf_BlCon__getVariable(name); }

bool VectorResize(unsigned int* arraySize, unsigned int* elementCount, void** storage, unsigned int newCount,
                  unsigned int elementSize) {
  if (newCount == 0) {
    std::free(*storage);
    *storage = nullptr;
    *arraySize = 0;
    *elementCount = 0;
    return true;
  }
  // Rounded up to whole blocks in 64 bits, so that a size that does not fit 32 bits is refused
  // rather than wrapped into a block too small for the count. A zero size is refused too: the
  // runtime's realloc would free the storage and report failure.
  uint64_t blocks = newCount / kVectorBlock + (newCount % kVectorBlock ? 1 : 0);
  uint64_t bytes = blocks * kVectorBlock * elementSize;
  if (blocks * kVectorBlock > UINT32_MAX || bytes > UINT32_MAX || bytes == 0) return false;
  // Every call reallocates to the rounded size, so the storage shrinks as well as grows.
  void* resized = *storage ? std::realloc(*storage, static_cast<size_t>(bytes)) : std::malloc(static_cast<size_t>(bytes));
  // On failure the old storage is still valid and still ours: keep the array as it was.
  if (!resized) return false;
  *storage = resized;
  *elementCount = newCount;
  *arraySize = static_cast<unsigned int>(blocks * kVectorBlock);
  return true;
}
