// Script helpers against fake host functions, a fake id dictionary and the C runtime heap.
#include "hostbind/engine/script.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hostbind/engine/console.h"
#include "hostbind/code/symbols.h"

namespace {

char g_argBuffer[64];
std::vector<unsigned> g_argSizes;
// Hands out the same 64 bytes each time, so a text must be compared before the next one is made.
// The fill with 'Z' leaves no zero byte behind: a helper that forgot its terminator would fail the
// comparison instead of passing on leftover zeros.
char* __stdcall fake_getArgBuffer(unsigned int size) {
  g_argSizes.push_back(size);
  std::memset(g_argBuffer, 'Z', sizeof g_argBuffer);
  return g_argBuffer;
}

// Stands in for the host's string table. A std::set keeps its nodes in place, so a pointer from
// c_str() stays valid while more names are added, and inserting an equal text again yields the
// same pointer.
std::set<std::string> g_pool;
const char* __stdcall fake_insert(const char* text, int) { return g_pool.insert(text).first->c_str(); }

unsigned g_evalObject;
int g_evalArgc;
const char* g_evalArgv0;
std::string g_evalSource;
// Keeps argv[0] as a pointer, because the tests check that it is null, but copies argv[1], so the
// source can still be compared after the caller's buffer is gone.
const char* fake_evaluate(unsigned int object, int argc, const char** argv) {
  g_evalObject = object;
  g_evalArgc = argc;
  g_evalArgv0 = argv[0];
  g_evalSource = argv[1];
  return "evaluated";
}

const char* g_lastName;
// Records the pointer rather than the text, which lets a test prove that the name was handed on
// without a copy. The result is only a recognisable number and must not be dereferenced.
void* __fastcall fake_findObject_name(const char* name) {
  g_lastName = name;
  return reinterpret_cast<void*>(0x1234);
}
const char* __fastcall fake_getVariable(const char* name) {
  g_lastName = name;
  return "value";
}

struct FieldCall {
  void* object;
  const char* field;
  const char* index;
  const char* value;
};
FieldCall g_field;
// Stores a null value, so a value left by an earlier set call cannot be mistaken for part of this
// one.
const char* __thiscall fake_getDataField(void* object, const char* field, const char* index) {
  g_field = {object, field, index, nullptr};
  return "field";
}
void __thiscall fake_setDataField(void* object, const char* field, const char* index, const char* value) {
  g_field = {object, field, index, value};
}

class Script : public ::testing::Test {
 protected:
  // Runs before each test and points the helpers' host pointers at the fakes. Only the size list
  // has to be emptied, since it grows with each call; the other records are overwritten. The id
  // dictionary is not set here: the test that needs it supplies its own.
  void SetUp() override {
    tsf_BlStringStack__getArgBuffer = fake_getArgBuffer;
    tsf_BlStringTable__insert = fake_insert;
    tsf_BlCon__evaluate = fake_evaluate;
    tsf_BlSim__findObject_name = fake_findObject_name;
    tsf_BlCon__getVariable = fake_getVariable;
    tsf_BlSimObject__getDataField = fake_getDataField;
    tsf_BlSimObject__setDataField = fake_setDataField;
    g_argSizes.clear();
  }
};

// A host object: id at +32, next object of its bucket at +16.
struct FakeObject {
  unsigned char head[16];
  FakeObject* next;
  unsigned char gap[12];
  unsigned int id;
};
// The offsets hold only with 4-byte pointers: 16 + 4 + 12 = 32. With 8-byte pointers id would land
// at 36 and the build would stop here.
static_assert(offsetof(FakeObject, next) == 16 && offsetof(FakeObject, id) == 32, "host object layout");

TEST_F(Script, NumberTextsInHostBuffers) {
  // The longest int text has 11 characters, so with its terminator it needs 12 of the 16 bytes
  // requested.
  EXPECT_STREQ(tsf_GetIntArg(INT_MIN), "-2147483648");
  EXPECT_STREQ(tsf_GetIntArg(0), "0");
  // Floats are expected with six significant digits, trailing zeros dropped: 123456789 becomes
  // 1.23457e+08, and 1000000 already takes the exponent form because it has seven digits before
  // the point.
  EXPECT_STREQ(tsf_GetFloatArg(0.1f), "0.1");
  EXPECT_STREQ(tsf_GetFloatArg(1000000.0f), "1e+06");
  EXPECT_STREQ(tsf_GetFloatArg(123456789.0f), "1.23457e+08");
  EXPECT_STREQ(tsf_GetFloatArg(-2.5f), "-2.5");
  FakeObject object{};
  // The largest unsigned id reads "-1" because the id is written as a signed int.
  object.id = 4294967295u;
  EXPECT_STREQ(tsf_ScriptThis(reinterpret_cast<unsigned>(&object)), "-1");
  object.id = 2000;
  EXPECT_STREQ(tsf_ScriptThis(reinterpret_cast<unsigned>(&object)), "2000");
  // The requests in call order: two ints at 16 bytes, four floats at 32, then two object ids at
  // 16.
  EXPECT_EQ(g_argSizes, (std::vector<unsigned>{16, 16, 32, 32, 32, 32, 16, 16}));
}

TEST_F(Script, EvalCallsTheHostInConsoleCallbackForm) {
  EXPECT_STREQ(tsf_Eval("echo(1);"), "evaluated");
  EXPECT_EQ(g_evalObject, 0u);
  EXPECT_EQ(g_evalArgc, 2);
  EXPECT_EQ(g_evalArgv0, nullptr);
  EXPECT_EQ(g_evalSource, "echo(1);");
}

TEST_F(Script, EvalfFormatsAndCutsAt4095Characters) {
  // Covers each conversion in one call. The pointer is expected as eight lower-case hex digits,
  // padded with zeros and without a 0x prefix.
  EXPECT_STREQ(tsf_Evalf("echo(%d, \"%s\", %g, \"%p\");", -7, "x", 1e6, reinterpret_cast<void*>(0xABCDE)), "evaluated");
  EXPECT_EQ(g_evalSource, "echo(-7, \"x\", 1e+06, \"000abcde\");");

  std::string longText(5000, 'a');
  // A 'b' at every hundredth place makes the text depend on position, so a piece taken from the
  // wrong offset would not compare equal.
  for (size_t i = 0; i < longText.size(); i += 100) longText[i] = 'b';
  tsf_Evalf("%s", longText.c_str());
  EXPECT_EQ(g_evalSource, longText.substr(0, 4095));

  // The boundary itself: 4095 characters must arrive whole, with nothing cut.
  std::string exact(4095, 'c');
  tsf_Evalf("%s", exact.c_str());
  EXPECT_EQ(g_evalSource, exact);
}

TEST_F(Script, FindObjectByIdWalksTheBucketChain) {
  // Static storage starts out zeroed, so each bucket not filled below is an empty chain. The
  // helper's pointer leads to the variable that holds the table's address, not to the table, which
  // is why dictionary sits in between.
  static FakeObject* buckets[4096];
  void* dictionary = buckets;
  tsf_gIdDictionary = &dictionary;

  FakeObject id5{}, id4101{}, id6{};
  id5.id = 5;
  id4101.id = 4101;  // 4101 & 0xFFF == 5
  id6.id = 6;
  buckets[5] = &id5;
  id5.next = &id4101;
  buckets[6] = &id6;

  EXPECT_EQ(tsf_FindObject(5u), &id5);
  EXPECT_EQ(tsf_FindObject(4101u), &id4101);
  EXPECT_EQ(tsf_FindObject(6u), &id6);
  EXPECT_EQ(tsf_FindObject(8197u), nullptr);  // same bucket, end of chain
  EXPECT_EQ(tsf_FindObject(4u), nullptr);     // empty bucket
  EXPECT_EQ(tsf_FindObject(4102u), nullptr);  // bucket 6 holds only 6

  // The global is read afresh at each use; before the host has built its dictionary it holds null.
  dictionary = nullptr;
  EXPECT_EQ(tsf_FindObject(5u), nullptr);
}

TEST_F(Script, NamesGoToTheHostUnchanged) {
  static const char objectName[] = "MyObject";
  EXPECT_EQ(tsf_FindObject(objectName), reinterpret_cast<void*>(0x1234));
  // Compares addresses, not texts: the host must get the caller's own pointer.
  EXPECT_EQ(g_lastName, objectName);
  static const char variable[] = "$pref::value";
  EXPECT_STREQ(tsf_GetVar(variable), "value");
  EXPECT_EQ(g_lastName, variable);
}

TEST_F(Script, DataFieldNamesAreInternedAndNullStaysNull) {
  static const char index[] = "3";
  static const char value[] = "v";
  struct Case {
    // The empty name is interned like any other; only null skips the string table and reaches the
    // host as null.
    const char* field;
  } cases[] = {{"position"}, {""}, {nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field ? c.field : "(null)");
    for (int set = 0; set < 2; ++set) {
      if (set) {
        tsf_SetDataField(0x5000, c.field, index, value);
        EXPECT_EQ(g_field.value, value);
      } else {
        EXPECT_STREQ(tsf_GetDataField(0x5000, c.field, index), "field");
      }
      EXPECT_EQ(g_field.object, reinterpret_cast<void*>(0x5000));
      EXPECT_EQ(g_field.index, index);
      if (c.field) {
        ASSERT_NE(g_field.field, nullptr);
        // The host must receive the table's copy, not the caller's pointer: the text is equal, the
        // address differs, and it is the very address the pool holds for that name.
        EXPECT_NE(g_field.field, c.field);
        EXPECT_STREQ(g_field.field, c.field);
        EXPECT_EQ(g_field.field, g_pool.find(c.field)->c_str());
      } else {
        EXPECT_EQ(g_field.field, nullptr);
      }
    }
  }
}

TEST(VectorResize, RoundsToBlocksOfSixteenAndFreesAtZero) {
  Vector<int> v{0, 0, nullptr};
  struct Step {
    unsigned count, expectSize;
  } steps[] = {{1, 16}, {16, 16}, {17, 32}, {40, 48}, {5, 16}, {0, 0}, {3, 16}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.count);
    ASSERT_TRUE(VectorResize(&v.arraySize, &v.elementCount, reinterpret_cast<void**>(&v.array), s.count, sizeof(int)));
    EXPECT_EQ(v.elementCount, s.count);
    EXPECT_EQ(v.arraySize, s.expectSize);
    if (s.count == 0) {
      EXPECT_EQ(v.array, nullptr);
      continue;
    }
    ASSERT_NE(v.array, nullptr);
    for (unsigned i = 0; i < v.arraySize; ++i) v.array[i] = int(i);  // the whole rounded block is ours
  }
  // The last step leaves a live block of 16 ints, which comes from the C runtime heap and so goes
  // back through free.
  std::free(v.array);
}

TEST(VectorResize, ContentSurvivesGrowingAndShrinking) {
  Vector<float> v{0, 0, nullptr};
  auto resize = [&](unsigned n) {
    return VectorResize(&v.arraySize, &v.elementCount, reinterpret_cast<void**>(&v.array), n, sizeof(float));
  };
  ASSERT_TRUE(resize(5));
  for (int i = 0; i < 5; ++i) v.array[i] = i + 0.5f;
  // The block grows from 16 to 112 floats and then shrinks to 16, so the first elements must come
  // through both reallocations.
  ASSERT_TRUE(resize(100));
  ASSERT_TRUE(resize(3));
  EXPECT_EQ(v.array[0], 0.5f);
  EXPECT_EQ(v.array[2], 2.5f);
  ASSERT_TRUE(resize(0));
}

TEST(VectorResize, FailedAllocationKeepsTheArray) {
  Vector<char> v{0, 0, nullptr};
  ASSERT_TRUE(VectorResize(&v.arraySize, &v.elementCount, reinterpret_cast<void**>(&v.array), 20, 1));
  // Five bytes take the terminator along, which the string comparisons below rely on.
  std::memcpy(v.array, "kept", 5);
  char* before = v.array;
  struct Case {
    // Each count fails at a different stage. 0x7FFFFFF0 is already a multiple of 16 and fails in
    // the allocator; 0x10000000 times 16 is 2 to the 32nd, which would wrap to 0; 0xFFFFFFFF has
    // no multiple of 16 above it within 32 bits.
    unsigned count, elementSize;
    const char* why;
  } cases[] = {
      {0x7FFFFFF0u, 1, "2 GiB cannot be had in a 32-bit process"},
      {0x10000000u, 16, "byte size does not fit 32 bits"},
      {0xFFFFFFFFu, 1, "rounded count does not fit 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A refused resize must change nothing: pointer, count 20, rounded size 32 and content all
    // stay, so the caller can go on using the array.
    EXPECT_FALSE(VectorResize(&v.arraySize, &v.elementCount, reinterpret_cast<void**>(&v.array), c.count, c.elementSize));
    EXPECT_EQ(v.array, before);
    EXPECT_EQ(v.elementCount, 20u);
    EXPECT_EQ(v.arraySize, 32u);
    EXPECT_STREQ(v.array, "kept");
  }
  std::free(v.array);
}

}  // namespace
