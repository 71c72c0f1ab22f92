#include "hostbind/engine/rtti.h"

#include <cstring>

#include "hostbind/memory/host_access.h"

namespace {

// The record chain from an object to its base class array. A negative code names the first
// missing link; on success `array` and `count` describe the array.
int base_class_array(const unsigned int* object, host_addr* array, host_addr* count) {
  if (!object) return -1;
  host_addr table = *object;
  if (table == 4) return -2;  // the locator word would lie at address 0
  host_addr locator = host_word(table, kTableLocator);
  if (!locator) return -3;
  host_addr hierarchy = host_word(locator, kLocatorHierarchy);
  if (!hierarchy) return -4;
  *array = host_word(hierarchy, kHierarchyArray);
  if (!*array) return -5;
  *count = host_word(hierarchy, kHierarchyCount);
  return 0;
}

// Decorated name behind a base class descriptor, or null when it has no type descriptor.
const char* entry_name(host_addr entry) {
  host_addr descriptor = host_word(entry, kBaseClassType);
  return descriptor ? reinterpret_cast<const char*>(descriptor + kTypeDescriptorName) : nullptr;
}

const char* const kCodeTexts[] = {"0", "-1", "-2", "-3", "-4", "-5"};

}  // namespace

// The base class array need not end in a null word: the walk stops at a null word or after the
// number of entries that the hierarchy descriptor records, whichever comes first.
const char* RTTI_className(unsigned int* object) {
  host_addr array = 0, count = 0;
  int code = base_class_array(object, &array, &count);
  if (code < 0) return kCodeTexts[-code];
  for (host_addr i = 0; i < count; ++i) {
    host_addr entry = host_word(array, static_cast<int>(4 * i));
    if (!entry) break;
    if (const char* name = entry_name(entry)) return name;
  }
  return kCodeTexts[0];
}

int RTTI_instanceOf(unsigned int* object, const char* name) {
  host_addr array = 0, count = 0;
  int code = base_class_array(object, &array, &count);
  if (code < 0) return code;
  for (host_addr i = 0; i < count; ++i) {
    host_addr entry = host_word(array, static_cast<int>(4 * i));
    if (!entry) break;
    const char* own = entry_name(entry);
    if (own && std::strcmp(own, name) == 0) return 1;
  }
  return 0;
}

const char* NamespaceClasses_getClassName(SimObject* object) {
  if (!object) return "";
  host_addr ns = host_word(host_address(object), kObjectNamespace);
  for (; ns; ns = host_word(ns, kNamespaceParent)) {
    if (host_word(ns, kNamespaceClass)) return reinterpret_cast<const char*>(host_word(ns, kNamespaceName));
  }
  return "";
}

int NamespaceClasses_instanceOf(SimObject* object, const char* name) {
  if (!object) return -1;
  host_addr ns = host_word(host_address(object), kObjectNamespace);
  for (; ns; ns = host_word(ns, kNamespaceParent)) {
    if (host_word(ns, kNamespaceClass) &&
        std::strcmp(reinterpret_cast<const char*>(host_word(ns, kNamespaceName)), name) == 0)
      return 1;
  }
  return 0;
}
