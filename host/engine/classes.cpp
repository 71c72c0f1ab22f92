// The engine's object classes, each with run-time type records in Microsoft's 32-bit layout:
// the word in front of a class's virtual table points to its complete object locator, which leads
// to the class hierarchy descriptor, the base class array (own class first, then its bases, ending
// in a null word) and the type descriptors with the decorated names.
#include <cstring>

#include "host/engine/engine.h"

namespace {

// Builds the constant type records, virtual tables and ClassInfo entries of the object classes,
// and finds a class by object or by name. Macros stamp out one record of each kind per class,
// linked by address: the virtual table leads to the locator, that to the type and the hierarchy,
// and the hierarchy to the array of bases. A ClassInfo holds the address of its class's slots,
// which class_of matches against an object's vtable field. classes_init_namespaces then ties each
// class to its namespace.
struct TypeDescriptor {
  const void* typeInfoTable;   // +0
  const void* spare;           // +4
  char name[28];               // +8 decorated name
};

// Where a base lies within the object. Every record here uses {0, -1, 0}: offset 0, with -1 for a
// base that is not virtual.
struct PMD {
  int mdisp, pdisp, vdisp;
};

struct ClassHierarchyDescriptor;

struct BaseClassDescriptor {
  const TypeDescriptor* type;                 // +0
  unsigned numContainedBases;                 // +4
  PMD where;                                  // +8
  unsigned attributes;                        // +20
  const ClassHierarchyDescriptor* hierarchy;  // +24
};

struct ClassHierarchyDescriptor {
  unsigned signature;                        // +0
  unsigned attributes;                       // +4
  unsigned numBaseClasses;                   // +8
  const BaseClassDescriptor* const* array;   // +12
};

struct CompleteObjectLocator {
  unsigned signature;                          // +0
  unsigned offset;                             // +4
  unsigned cdOffset;                           // +8
  const TypeDescriptor* type;                  // +12
  const ClassHierarchyDescriptor* hierarchy;   // +16
};

// The layout holds only with 4-byte pointers. With 8-byte ones name would move from 8 to 16, and
// the build stops here instead.
static_assert(offsetof(CompleteObjectLocator, hierarchy) == 16 && offsetof(ClassHierarchyDescriptor, array) == 12 &&
              offsetof(TypeDescriptor, name) == 8, "type record layout");

typedef void (*Slot)(SimObject*);

struct VTable {
  // Must stay directly in front of slots: an object points at slots[0], and the locator is found
  // one word before that.
  const CompleteObjectLocator* locator;
  Slot slots[3];   // destroy, added, removed
};

// The table that type_info objects point at; nothing calls through it.
const void* const type_info_table[2] = {nullptr, nullptr};

// All classes fill their slots with these same three functions, so only the address of the slots
// tells one class from another.
void object_destroy(SimObject*) {}
void object_added(SimObject*) {}
void object_removed(SimObject*) {}

// Declared ahead because the records form a ring: bcd_ points at chd_, chd_ at bca_, and bca_ back
// at bcd_.
extern const ClassHierarchyDescriptor chd_SimObject, chd_ScriptObject, chd_SimSet, chd_SimGroup, chd_RefusedObject;

// SimSet gives ".?AVSimSet@@". The 28 bytes of name must also hold the 6 added characters and the
// terminator, which leaves 21 for the class name.
#define TYPE(cls) const TypeDescriptor td_##cls = {type_info_table, nullptr, ".?AV" #cls "@@"};
TYPE(SimObject)
TYPE(ScriptObject)
TYPE(SimSet)
TYPE(SimGroup)
TYPE(RefusedObject)

#define BCD(cls, bases) \
  const BaseClassDescriptor bcd_##cls = {&td_##cls, bases, {0, -1, 0}, 0x40, &chd_##cls};
BCD(SimObject, 0)
BCD(ScriptObject, 1)
BCD(SimSet, 1)
BCD(SimGroup, 2)
BCD(RefusedObject, 1)

const BaseClassDescriptor* const bca_SimObject[] = {&bcd_SimObject, nullptr};
const BaseClassDescriptor* const bca_ScriptObject[] = {&bcd_ScriptObject, &bcd_SimObject, nullptr};
const BaseClassDescriptor* const bca_SimSet[] = {&bcd_SimSet, &bcd_SimObject, nullptr};
const BaseClassDescriptor* const bca_SimGroup[] = {&bcd_SimGroup, &bcd_SimSet, &bcd_SimObject, nullptr};
const BaseClassDescriptor* const bca_RefusedObject[] = {&bcd_RefusedObject, &bcd_SimObject, nullptr};

// count includes the class itself but not the closing null of bca_, so it is one more than the
// number given to BCD: 3 against 2 for SimGroup.
#define CHD(cls, count) const ClassHierarchyDescriptor chd_##cls = {0, 0, count, bca_##cls};
CHD(SimObject, 1)
CHD(ScriptObject, 2)
CHD(SimSet, 2)
CHD(SimGroup, 3)
CHD(RefusedObject, 2)

#define COL(cls) const CompleteObjectLocator col_##cls = {0, 0, 0, &td_##cls, &chd_##cls};
COL(SimObject)
COL(ScriptObject)
COL(SimSet)
COL(SimGroup)
COL(RefusedObject)

#define VT(cls) const VTable vt_##cls = {&col_##cls, {object_destroy, object_added, object_removed}};
VT(SimObject)
VT(ScriptObject)
VT(SimSet)
VT(SimGroup)
VT(RefusedObject)

ClassInfo ci_SimObject = {"SimObject", 64, vt_SimObject.slots, nullptr, false, nullptr};
ClassInfo ci_ScriptObject = {"ScriptObject", 72, vt_ScriptObject.slots, &ci_SimObject, false, nullptr};
ClassInfo ci_SimSet = {"SimSet", 80, vt_SimSet.slots, &ci_SimObject, false, nullptr};
// The parent given here must agree with bca_SimGroup: the namespaces are chained by this pointer,
// the type records by that array.
ClassInfo ci_SimGroup = {"SimGroup", 88, vt_SimGroup.slots, &ci_SimSet, false, nullptr};
ClassInfo ci_RefusedObject = {"RefusedObject", 64, vt_RefusedObject.slots, &ci_SimObject, true, nullptr};

}  // namespace

#include "host/engine/signature_record.h"

// The null row marks the end for a reader that has no count. Slots and sizes repeat those of the
// ClassInfo entries and must change with them.
extern "C" __declspec(dllexport) const HostClass zelvin_host_classes[] = {
    {"SimObject", vt_SimObject.slots, 64},         {"ScriptObject", vt_ScriptObject.slots, 72},
    {"SimSet", vt_SimSet.slots, 80},               {"SimGroup", vt_SimGroup.slots, 88},
    {"RefusedObject", vt_RefusedObject.slots, 64}, {nullptr, nullptr, 0},
};

// Compares table addresses, so it gives the object's exact class and never a base. The result is
// null when the table belongs to none of the listed classes.
const ClassInfo* class_of(const SimObject* o) {
  for (const ClassInfo* c : all_classes())
    if (c->vtable == o->vtable) return c;
  return nullptr;
}

const std::vector<const ClassInfo*>& all_classes() {
  static const std::vector<const ClassInfo*> v = {&ci_SimObject, &ci_ScriptObject, &ci_SimSet, &ci_SimGroup,
                                                   &ci_RefusedObject};
  return v;
}

const ClassInfo* find_class(const std::string& name) {
  for (const ClassInfo* c : all_classes())
    if (_stricmp(c->name, name.c_str()) == 0) return c;
  return nullptr;
}

// Each class gets a namespace of its name whose parent is its base class's namespace.
void classes_init_namespaces() {
  for (const ClassInfo* c : all_classes()) {
    // Casting const away is allowed because the ci_ objects themselves are not const.
    ClassInfo* m = const_cast<ClassInfo*>(c);
    m->ns = Namespace_find(intern(c->name), nullptr);
    m->ns->classRep = c;
  }
  // A second pass, so that every parent already has its namespace whatever the order of the list.
  for (const ClassInfo* c : all_classes())
    if (c->parent) c->ns->parent = c->parent->ns;
}
