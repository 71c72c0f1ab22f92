// Console registration against fake host functions with the host's calling forms.
#include "hostbind/engine/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hostbind/code/symbols.h"

namespace {

// Interned texts live in a set, so an interned pointer is never the caller's own.
std::set<std::string> g_pool;
// Holds one flag per insert call since SetUp, so a test can check both the flag's value and that
// no insert took place at all.
std::vector<int> g_insertCaseFlags;
// Set nodes never move, so the returned pointer stays valid as the pool grows, and inserting equal
// text again yields the same pointer.
const char* __stdcall fake_insert(const char* text, int caseSensitive) {
  g_insertCaseFlags.push_back(caseSensitive);
  return g_pool.insert(text).first->c_str();
}
// Compares addresses, not just characters: a caller's own "MyNs" literal has equal text in the
// pool but another address, so it yields false. Null counts as not interned.
bool interned(const char* text) {
  if (!text) return false;
  auto it = g_pool.find(text);
  return it != g_pool.end() && it->c_str() == text;
}

// Only the address matters; it is the handle that the find fake returns and that createLocalEntry
// should later receive.
char g_namespace[64];
const char* g_findName;
const char* g_findPackage;
int g_findCalls;
void* __fastcall fake_find(const char* name, const char* package) {
  g_findName = name;
  g_findPackage = package;
  ++g_findCalls;
  return g_namespace;
}

// A fresh entry is filled with a marker, so a word that the plug-in never wrote is visible.
unsigned char g_entry[64];
void* g_createNamespace;
const char* g_createName;
void* __thiscall fake_createLocalEntry(void* ns, const char* name) {
  g_createNamespace = ns;
  g_createName = name;
  std::memset(g_entry, 0xAB, sizeof g_entry);
  return g_entry;
}

unsigned int g_counter;
char g_allocator[16];
void* g_allocatorGlobal;  // the host global whose value is the allocator
// State at the moment of a free. The counter and the entry's bytes are copied because both can
// change afterwards, which lets a test check order and not only the final result.
struct FreeCall {
  void* chunker;
  unsigned int counter;
  unsigned char entry[64];
};
std::vector<FreeCall> g_frees;
void __thiscall fake_freeBlocks(void* chunker) {
  FreeCall call{chunker, g_counter, {}};
  std::memcpy(call.entry, g_entry, sizeof g_entry);
  g_frees.push_back(call);
}

char g_dictionary[16];
struct AddVariableCall {
  void* dictionary;
  const char* name;
  int type;
  void* storage;
};
std::vector<AddVariableCall> g_addVariables;
void __thiscall fake_addVariable(void* dictionary, const char* name, int type, void* storage) {
  g_addVariables.push_back({dictionary, name, type, storage});
}

// Reads four bytes through memcpy, so the byte buffer needs no alignment or cast. Pointers fit in
// one word because the host is 32-bit.
unsigned int word(const void* record, int offset) {
  unsigned int value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, 4);
  return value;
}

class Console : public ::testing::Test {
 protected:
  // Points the host symbols at the fakes and resets the records. The string pool is kept, so
  // pointers interned by an earlier test remain valid.
  void SetUp() override {
    tsf_BlStringTable__insert = fake_insert;
    tsf_BlNamespace__find = fake_find;
    tsf_BlNamespace__createLocalEntry = fake_createLocalEntry;
    tsf_BlDataChunker__freeBlocks = fake_freeBlocks;
    tsf_BlDictionary__addVariable = fake_addVariable;
    tsf_mCacheSequence = &g_counter;
    g_allocatorGlobal = g_allocator;
    // Takes the address of the global, one level more than the dictionary below, which is assigned
    // directly.
    tsf_mCacheAllocator = &g_allocatorGlobal;
    tsf_gEvalState_globalVars = g_dictionary;
    g_insertCaseFlags.clear();
    g_findCalls = 0;
    g_frees.clear();
    g_addVariables.clear();
    g_counter = 41;
  }
};

// Null and "" are separate cases: null must reach find as null, while "" must arrive as an
// interned empty string.
TEST_F(Console, LookupNamespaceInternsEveryTextAndKeepsNull) {
  struct Case {
    const char* ns;
    const char* package;
  } cases[] = {{nullptr, nullptr}, {"", ""}, {"MyNs", nullptr}, {nullptr, "MyPackage"}, {"MyNs", "MyPackage"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ns ? c.ns : "(null)") + " / " + (c.package ? c.package : "(null)"));
    // Held as std::string so that the EXPECT_EQ checks below compare characters; two char pointers
    // would be compared by address.
    std::string ns = c.ns ? c.ns : "", package = c.package ? c.package : "";
    EXPECT_EQ(tsf_LookupNamespace(c.ns, c.package), g_namespace);
    if (c.ns) {
      EXPECT_TRUE(interned(g_findName));
      EXPECT_EQ(g_findName, ns);
    } else {
      EXPECT_EQ(g_findName, nullptr);
    }
    if (c.package) {
      EXPECT_TRUE(interned(g_findPackage));
      EXPECT_EQ(g_findPackage, package);
    } else {
      EXPECT_EQ(g_findPackage, nullptr);
    }
  }
  for (int flag : g_insertCaseFlags) EXPECT_EQ(flag, 0);
}

// The parameters are identical, so the return type alone selects the overload. The fakes never
// invoke these.
const char* text_cb(unsigned, int, const char**) { return ""; }
int int_cb(unsigned, int, const char**) { return 0; }
float float_cb(unsigned, int, const char**) { return 0; }
void void_cb(unsigned, int, const char**) {}
bool bool_cb(unsigned, int, const char**) { return false; }

TEST_F(Console, EachOverloadWritesItsEntryAfterTheCacheIsDiscarded) {
  static const char usage[] = "(int size)";
  struct Case {
    int type;
    // Lambdas without captures convert to plain function pointers; usage is static, so they can
    // name it without capturing it.
    void* (*add)();
    void* callback;
  } cases[] = {
      {1, [] { return tsf_AddConsoleFunc("Pkg", "Ns", "fnText", text_cb, usage, 2, 2); }, (void*)text_cb},
      {2, [] { return tsf_AddConsoleFunc("Pkg", "Ns", "fnInt", int_cb, usage, 2, 2); }, (void*)int_cb},
      {3, [] { return tsf_AddConsoleFunc("Pkg", "Ns", "fnFloat", float_cb, usage, 2, 2); }, (void*)float_cb},
      {4, [] { return tsf_AddConsoleFunc("Pkg", "Ns", "fnVoid", void_cb, usage, 2, 2); }, (void*)void_cb},
      {5, [] { return tsf_AddConsoleFunc("Pkg", "Ns", "fnBool", bool_cb, usage, 2, 2); }, (void*)bool_cb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_frees.clear();
    // The counter carries on across cases, from 41 up to 46 after the fifth, so each case compares
    // with its own starting value.
    unsigned int before = g_counter;
    // The allocator is read through the host global at the time of the call.
    static char otherAllocator[16];
    // Odd types use g_allocator and even ones the other, so a pointer cached during case 1 would
    // fail in case 2.
    g_allocatorGlobal = c.type % 2 ? g_allocator : otherAllocator;

    void* entry = c.add();

    ASSERT_EQ(entry, g_entry);
    EXPECT_EQ(g_createNamespace, g_namespace);
    EXPECT_TRUE(interned(g_createName));
    EXPECT_EQ(g_counter, before + 1);
    ASSERT_EQ(g_frees.size(), 1u);
    EXPECT_EQ(g_frees[0].chunker, g_allocatorGlobal);
    EXPECT_EQ(g_frees[0].counter, before + 1) << "counter must rise before the blocks are freed";
    // The marker in the snapshot also shows that the entry was created before the free: otherwise
    // it would hold zeros in the first case and the previous case's values later.
    for (int offset : {12, 16, 20, 24, 40})
      EXPECT_EQ(word(g_frees[0].entry, offset), 0xABABABABu) << "offset " << offset << " written too early";

    EXPECT_EQ(word(entry, 12), unsigned(c.type));
    EXPECT_EQ(word(entry, 16), 2u);
    EXPECT_EQ(word(entry, 20), 2u);
    EXPECT_EQ(word(entry, 24), reinterpret_cast<unsigned>(usage));  // the caller's text, not a copy
    EXPECT_EQ(word(entry, 40), reinterpret_cast<unsigned>(c.callback));
    // Words between and around the ones we own are left alone.
    for (int offset : {0, 4, 8, 28, 32, 36, 44})
      EXPECT_EQ(word(entry, offset), 0xABABABABu) << "offset " << offset;
  }
}

// Null namespace and package must reach find unchanged, and the callback word at 40 must still
// hold the marker.
TEST_F(Console, InternalRegistrationLeavesTheCallbackToTheCaller) {
  void* entry = tsf_AddConsoleFuncInternal(nullptr, nullptr, "objectJournalClear", 4, "()", 1, 1);
  EXPECT_EQ(g_findName, nullptr);
  EXPECT_EQ(g_findPackage, nullptr);
  EXPECT_STREQ(g_createName, "objectJournalClear");
  EXPECT_EQ(word(entry, 12), 4u);
  EXPECT_EQ(word(entry, 16), 1u);
  EXPECT_EQ(word(entry, 20), 1u);
  EXPECT_EQ(word(entry, 40), 0xABABABABu);
}

// These type codes are a separate numbering from the function result codes: 4 is an int variable
// here but a void result there.
TEST_F(Console, EachVariableOverloadPassesItsTypeCode) {
  static const char* text;
  static int integer;
  static float real;
  static bool flag;
  static Vector<int> ints;
  static Vector<float> reals;
  struct Case {
    int type;
    void (*add)(const char*);
    void* storage;
  } cases[] = {
      {10, [](const char* n) { tsf_AddVar(n, &text); }, &text},
      {4, [](const char* n) { tsf_AddVar(n, &integer); }, &integer},
      {8, [](const char* n) { tsf_AddVar(n, &real); }, &real},
      {6, [](const char* n) { tsf_AddVar(n, &flag); }, &flag},
      {5, [](const char* n) { tsf_AddVar(n, &ints); }, &ints},
      {9, [](const char* n) { tsf_AddVar(n, &reals); }, &reals},
  };
  static const char name[] = "$Zelvin_debug_objects";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_addVariables.clear();
    c.add(name);
    ASSERT_EQ(g_addVariables.size(), 1u);
    EXPECT_EQ(g_addVariables[0].dictionary, g_dictionary);
    EXPECT_EQ(g_addVariables[0].name, name);  // passed as given, not interned
    EXPECT_EQ(g_addVariables[0].type, c.type);
    EXPECT_EQ(g_addVariables[0].storage, c.storage);
  }
  // The flags are not cleared between cases, so this covers all six calls.
  EXPECT_TRUE(g_insertCaseFlags.empty());
}

}  // namespace
