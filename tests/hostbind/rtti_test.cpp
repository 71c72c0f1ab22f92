// Type queries over fake type records in Microsoft's 32-bit layout and fake namespace chains.
#include "hostbind/engine/rtti.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fake_type_records.h"

namespace {

unsigned addr(const void* p) { return reinterpret_cast<unsigned>(p); }

// One class with its records (its own class and two bases) and an object of it.
struct FakeClass : FakeTypeRecords {
  FakeClass() : FakeTypeRecords{".?AVSimGroup@@", ".?AVSimSet@@", ".?AVSimObject@@"} {}
  unsigned object[4] = {vtable_word(), 0, 0, 0};
  unsigned* obj() { return object; }
};

TEST(RttiClassName, NamesTheOwnClassAndInstanceOfSeesBases) {
  FakeClass c;
  EXPECT_STREQ(RTTI_className(c.obj()), ".?AVSimGroup@@");
  EXPECT_EQ(RTTI_className(c.obj()), c.types[0].name);  // points into the descriptor, no copy
  for (const char* name : {".?AVSimGroup@@", ".?AVSimSet@@", ".?AVSimObject@@"}) {
    SCOPED_TRACE(name);
    std::string copy = name;  // compared by content, not by address
    EXPECT_EQ(RTTI_instanceOf(c.obj(), copy.c_str()), 1);
  }
  // Only the decorated form matches, case included.
  for (const char* name : {"SimObject", "SimGroup", ".?avsimobject@@", ".?AVSimObject@", ".?AVScriptObject@@", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RTTI_instanceOf(c.obj(), name), 0);
  }
}

TEST(RttiClassName, EachBrokenLinkHasItsCode) {
  struct Case {
    const char* text;
    int code;
    void (*breakIt)(FakeClass&);
  } cases[] = {
      {"-2", -2, [](FakeClass& c) { c.object[0] = 4; }},
      {"-3", -3, [](FakeClass& c) { c.vtable[0] = 0; }},
      {"-4", -4, [](FakeClass& c) { c.locator.hierarchy = 0; }},
      {"-5", -5, [](FakeClass& c) { c.hierarchy.array = 0; }},
      {"0", 0, [](FakeClass& c) { c.array[0] = 0; }},
  };
  EXPECT_STREQ(RTTI_className(nullptr), "-1");
  EXPECT_EQ(RTTI_instanceOf(nullptr, ".?AVSimObject@@"), -1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    FakeClass c;
    k.breakIt(c);
    EXPECT_STREQ(RTTI_className(c.obj()), k.text);
    EXPECT_EQ(RTTI_instanceOf(c.obj(), ".?AVSimGroup@@"), k.code);
  }
}

TEST(RttiClassName, EntryWithoutTypeDescriptorIsSkipped) {
  FakeClass c;
  c.bcd[0].typeDescriptor = 0;
  EXPECT_STREQ(RTTI_className(c.obj()), ".?AVSimSet@@");
  EXPECT_EQ(RTTI_instanceOf(c.obj(), ".?AVSimGroup@@"), 0);
  EXPECT_EQ(RTTI_instanceOf(c.obj(), ".?AVSimObject@@"), 1);
  c.bcd[1].typeDescriptor = c.bcd[2].typeDescriptor = 0;
  EXPECT_STREQ(RTTI_className(c.obj()), "0");
}

TEST(RttiClassName, WalkStopsAtTheDescriptorsCount) {
  FakeClass c;
  // No null word after the entries: the word past the array names another class.
  c.array[3] = addr(&c.bcd[2]);
  c.hierarchy.count = 2;
  EXPECT_EQ(RTTI_instanceOf(c.obj(), ".?AVSimSet@@"), 1);
  EXPECT_EQ(RTTI_instanceOf(c.obj(), ".?AVSimObject@@"), 0);
  c.bcd[0].typeDescriptor = c.bcd[1].typeDescriptor = 0;
  EXPECT_STREQ(RTTI_className(c.obj()), "0");
}

TEST(RttiClassName, ArrayAtTheEndOfReadableMemoryIsNotReadPast) {
  // The array's last entry is the last word of a page; the next page is inaccessible.
  char* pages = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old));
  FakeClass c;
  unsigned* array = reinterpret_cast<unsigned*>(pages + 4096) - 3;
  std::memcpy(array, c.array, 3 * sizeof(unsigned));
  c.hierarchy.array = addr(array);
  EXPECT_EQ(RTTI_instanceOf(c.obj(), ".?AVNotABase@@"), 0);
  c.bcd[0].typeDescriptor = c.bcd[1].typeDescriptor = c.bcd[2].typeDescriptor = 0;
  EXPECT_STREQ(RTTI_className(c.obj()), "0");
  VirtualFree(pages, 0, MEM_RELEASE);
}

// Script namespace chain: name +0, parent +8, class link +16; the object's namespace at +36.
struct FakeNamespace {
  const char* name;
  unsigned pad;
  FakeNamespace* parent;
  unsigned pad2;
  void* classLink;
};
struct FakeSimObject {
  unsigned char head[36];
  FakeNamespace* ns;
};
static_assert(offsetof(FakeNamespace, parent) == 8 && offsetof(FakeNamespace, classLink) == 16, "namespace layout");
static_assert(offsetof(FakeSimObject, ns) == 36, "object layout");

SimObject* sim(FakeSimObject* o) { return reinterpret_cast<SimObject*>(o); }

TEST(NamespaceClasses, NearestClassNamespaceNamesTheClass) {
  int link = 0;
  FakeNamespace root{"SimObject", 0, nullptr, 0, &link};
  FakeNamespace script{"ScriptObject", 0, &root, 0, &link};
  FakeNamespace plain{"MyScriptClass", 0, &script, 0, nullptr};
  FakeSimObject object{};
  object.ns = &plain;

  EXPECT_STREQ(NamespaceClasses_getClassName(sim(&object)), "ScriptObject");
  std::string simObject = "SimObject";
  EXPECT_EQ(NamespaceClasses_instanceOf(sim(&object), simObject.c_str()), 1);
  EXPECT_EQ(NamespaceClasses_instanceOf(sim(&object), "ScriptObject"), 1);
  // A namespace without a class link is passed over, even when its name matches.
  EXPECT_EQ(NamespaceClasses_instanceOf(sim(&object), "MyScriptClass"), 0);
  EXPECT_EQ(NamespaceClasses_instanceOf(sim(&object), "simobject"), 0);

  script.classLink = nullptr;
  root.classLink = nullptr;
  EXPECT_STREQ(NamespaceClasses_getClassName(sim(&object)), "");
  EXPECT_EQ(NamespaceClasses_instanceOf(sim(&object), "SimObject"), 0);

  object.ns = nullptr;
  EXPECT_STREQ(NamespaceClasses_getClassName(sim(&object)), "");
  EXPECT_EQ(NamespaceClasses_instanceOf(sim(&object), "SimObject"), 0);

  EXPECT_STREQ(NamespaceClasses_getClassName(nullptr), "");
  EXPECT_EQ(NamespaceClasses_instanceOf(nullptr, "SimObject"), -1);
}

}  // namespace
