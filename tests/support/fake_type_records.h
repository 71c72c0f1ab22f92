#pragma once
// Run-time type records in Microsoft's 32-bit layout, as the type queries read them from a host
// object: the object's first word points one word into a virtual table, whose word -1 is the
// complete object locator; the locator leads to the class hierarchy and its base class array,
// each entry to a type descriptor holding the decorated name. Built in place (the records point
// at each other), so not copyable; tests may break any link to see how the walk copes.
#include <cstring>
#include <initializer_list>

struct FakeTypeRecords {
  static constexpr unsigned kMaxClasses = 4;

  struct TypeDescriptor {
    unsigned table = 0, spare = 0;
    char name[32] = {};
  };
  struct BaseClassDescriptor {
    unsigned typeDescriptor = 0;
    unsigned rest[6] = {};
  };
  struct Hierarchy {
    unsigned signature = 0, attributes = 0, count = 0, array = 0;
  };
  struct Locator {
    unsigned signature = 0, offset = 0, cdOffset = 0, typeDescriptor = 0, hierarchy = 0;
  };

  // The object's own class first, then its bases; the array ends in a null word.
  explicit FakeTypeRecords(std::initializer_list<const char*> classes) {
    unsigned n = 0;
    for (const char* name : classes) {
      if (n == kMaxClasses) break;
      std::strncpy(types[n].name, name, sizeof types[n].name - 1);
      bcd[n].typeDescriptor = addr(&types[n]);
      array[n] = addr(&bcd[n]);
      ++n;
    }
    hierarchy.count = n;
    hierarchy.array = addr(array);
    locator.typeDescriptor = addr(&types[0]);
    locator.hierarchy = addr(&hierarchy);
    vtable[0] = addr(&locator);
  }
  FakeTypeRecords(const FakeTypeRecords&) = delete;
  FakeTypeRecords& operator=(const FakeTypeRecords&) = delete;

  // What an object of the class holds in its first word.
  unsigned vtable_word() const { return addr(&vtable[1]); }

  static unsigned addr(const void* p) { return reinterpret_cast<unsigned>(p); }

  TypeDescriptor types[kMaxClasses];
  BaseClassDescriptor bcd[kMaxClasses];
  unsigned array[kMaxClasses + 1] = {};
  Hierarchy hierarchy;
  Locator locator;
  unsigned vtable[3] = {0, 0x1111, 0x2222};
};
