#include "hostbind/rtti.h"

#include <cstring>

namespace {

// Microsoft's 32-bit run-time type records, read in place.
constexpr int kLocatorHierarchy = 16;   // complete object locator -> class hierarchy descriptor
constexpr int kHierarchyCount = 8;      // number of entries in the base class array
constexpr int kHierarchyArray = 12;     // -> base class array
constexpr int kTypeDescriptorName = 8;  // decorated name, NUL-terminated

// Script namespace records.
constexpr int kObjectNamespace = 36;
constexpr int kNamespaceName = 0;
constexpr int kNamespaceParent = 8;
constexpr int kNamespaceClass = 16;

unsigned int word_at(unsigned int address) {
  unsigned int value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// The record chain from an object to its base class array. A negative code names the first
// missing link; on success `array` and `count` describe the array.
int base_class_array(const unsigned int* object, unsigned int* array, unsigned int* count) {
  if (!object) return -1;
  unsigned int table = *object;
  if (table == 4) return -2;  // the locator word would lie at address 0
  unsigned int locator = word_at(table - 4);
  if (!locator) return -3;
  unsigned int hierarchy = word_at(locator + kLocatorHierarchy);
  if (!hierarchy) return -4;
  *array = word_at(hierarchy + kHierarchyArray);
  if (!*array) return -5;
  *count = word_at(hierarchy + kHierarchyCount);
  return 0;
}

// Decorated name behind a base class descriptor, or null when it has no type descriptor.
const char* entry_name(unsigned int entry) {
  unsigned int descriptor = word_at(entry);
  return descriptor ? reinterpret_cast<const char*>(descriptor + kTypeDescriptorName) : nullptr;
}

const char* const kCodeTexts[] = {"0", "-1", "-2", "-3", "-4", "-5"};

}  // namespace

// The base class array need not end in a null word: the walk stops at a null word or after the
// number of entries that the hierarchy descriptor records, whichever comes first.
const char* RTTI_className(unsigned int* object) {
  unsigned int array = 0, count = 0;
  int code = base_class_array(object, &array, &count);
  if (code < 0) return kCodeTexts[-code];
  for (unsigned int i = 0; i < count; ++i) {
    unsigned int entry = word_at(array + 4 * i);
    if (!entry) break;
    if (const char* name = entry_name(entry)) return name;
  }
  return kCodeTexts[0];
}

int RTTI_instanceOf(unsigned int* object, const char* name) {
  unsigned int array = 0, count = 0;
  int code = base_class_array(object, &array, &count);
  if (code < 0) return code;
  for (unsigned int i = 0; i < count; ++i) {
    unsigned int entry = word_at(array + 4 * i);
    if (!entry) break;
    const char* own = entry_name(entry);
    if (own && std::strcmp(own, name) == 0) return 1;
  }
  return 0;
}

const char* NamespaceClasses_getClassName(SimObject* object) {
  if (!object) return "";
  unsigned int ns = word_at(reinterpret_cast<unsigned int>(object) + kObjectNamespace);
  for (; ns; ns = word_at(ns + kNamespaceParent)) {
    if (word_at(ns + kNamespaceClass)) return reinterpret_cast<const char*>(word_at(ns + kNamespaceName));
  }
  return "";
}

int NamespaceClasses_instanceOf(SimObject* object, const char* name) {
  if (!object) return -1;
  unsigned int ns = word_at(reinterpret_cast<unsigned int>(object) + kObjectNamespace);
  for (; ns; ns = word_at(ns + kNamespaceParent)) {
    if (word_at(ns + kNamespaceClass) &&
        std::strcmp(reinterpret_cast<const char*>(word_at(ns + kNamespaceName)), name) == 0)
      return 1;
  }
  return 0;
}
