#include "hostbind/script.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostbind/symbols.h"

namespace {

constexpr int kObjectNext = 16;  // next object in the same id bucket
constexpr int kObjectId = 32;
constexpr unsigned int kBucketMask = 0xFFF;
constexpr unsigned int kVectorBlock = 16;

unsigned int read_word(const void* record, int offset) {
  unsigned int value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
  return value;
}

const char* intern_or_null(const char* text) { return text ? tsf_BlStringTable__insert(text, 0) : nullptr; }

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
  std::snprintf(buffer, 16, "%d", static_cast<int>(read_word(reinterpret_cast<const void*>(object), kObjectId)));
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
  const void* dictionary = *tsf_gIdDictionary;
  // The host fills its global only once it has built the dictionary.
  if (!dictionary) return nullptr;
  unsigned int object = read_word(dictionary, static_cast<int>((id & kBucketMask) * 4));
  while (object && read_word(reinterpret_cast<const void*>(object), kObjectId) != id)
    object = read_word(reinterpret_cast<const void*>(object), kObjectNext);
  return reinterpret_cast<void*>(object);
}

void* tsf_FindObject(const char* name) { return tsf_BlSim__findObject_name(name); }

const char* tsf_GetDataField(unsigned int object, const char* field, const char* index) {
  return tsf_BlSimObject__getDataField(reinterpret_cast<void*>(object), intern_or_null(field), index);
}

void tsf_SetDataField(unsigned int object, const char* field, const char* index, const char* value) {
  tsf_BlSimObject__setDataField(reinterpret_cast<void*>(object), intern_or_null(field), index, value);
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
