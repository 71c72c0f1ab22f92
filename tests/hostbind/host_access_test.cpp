// The host-access module against the stand-in host's own record layouts, and its word access.
#include "hostbind/memory/host_access.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "host/engine/engine.h"
#include "tests/support/paths.h"

namespace {

// The offsets the plug-in reads and writes are the ones the host's records have.
static_assert(offsetof(SimObject, nextInIdBucket) == kObjectNextInIdBucket, "object: id bucket link");
static_assert(offsetof(SimObject, id) == kObjectId, "object: id");
static_assert(offsetof(SimObject, objectName) == kObjectName, "object: name");
static_assert(offsetof(SimObject, ns) == kObjectNamespace, "object: namespace");
static_assert(offsetof(Namespace, name) == kNamespaceName, "namespace: name");
static_assert(offsetof(Namespace, parent) == kNamespaceParent, "namespace: parent");
static_assert(offsetof(Namespace, classRep) == kNamespaceClass, "namespace: class link");
static_assert(offsetof(NamespaceEntry, type) == kEntryType, "entry: type");
static_assert(offsetof(NamespaceEntry, minArgs) == kEntryMinArgs, "entry: minArgs");
static_assert(offsetof(NamespaceEntry, maxArgs) == kEntryMaxArgs, "entry: maxArgs");
static_assert(offsetof(NamespaceEntry, usage) == kEntryUsage, "entry: usage");
static_assert(offsetof(NamespaceEntry, callback) == kEntryCallback, "entry: callback");

TEST(HostAccess, WordsAtAnyAlignmentLittleEndian) {
  unsigned char bytes[12] = {};
  for (int offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    const host_addr base = host_address(bytes + offset);
    put_host_word(base, 3, 0x11223344u);
    EXPECT_EQ(bytes[offset + 3], 0x44);
    EXPECT_EQ(bytes[offset + 6], 0x11);
    EXPECT_EQ(host_word(base, 3), 0x11223344u);
    EXPECT_EQ(host_word(base + 3), 0x11223344u);
    put_host_word(base, 3, static_cast<const void*>(bytes));   // a pointer is one host word
    EXPECT_EQ(host_word(base, 3), host_address(bytes));
  }
}

// Guarded reads against a readable page followed by one of each kind that cannot be read: the
// reads that reach into the second page fail, those that stop short of it succeed, and a guard
// page keeps its guard.
TEST(HostAccess, GuardedReadsStopAtMemoryThatCannotBeRead) {
  struct Second {
    const char* name;
    DWORD protect;   // 0: reserved only
  } seconds[] = {{"inaccessible", PAGE_NOACCESS}, {"reserved only", 0}, {"a guard page", PAGE_READWRITE | PAGE_GUARD}};
  for (const Second& second : seconds) {
    SCOPED_TRACE(second.name);
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(VirtualAlloc(base, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    if (second.protect) {
      ASSERT_NE(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, second.protect), nullptr);
    }
    char* end = base + 4096;
    std::memset(base, 'x', 4096);
    const host_addr at = host_address(end - 8);
    char out[16] = {};
    EXPECT_TRUE(host_read(at, out, 8));
    EXPECT_EQ(std::memcmp(out, "xxxxxxxx", 8), 0);
    EXPECT_FALSE(host_read(at, out, 9)) << "a copy one byte into the second page";
    EXPECT_FALSE(host_read(host_address(end), out, 1));
    EXPECT_FALSE(host_text_ends(at, 1 << 20)) << "a text running into the second page";
    EXPECT_FALSE(host_text_ends(at, 8)) << "no NUL within the bound";
    end[-1] = '\0';
    EXPECT_TRUE(host_text_ends(at, 1 << 20)) << "a text whose NUL is the page's last byte";
    EXPECT_TRUE(host_text_ends(at, 8));
    EXPECT_FALSE(host_text_ends(at, 7)) << "the NUL one byte past the bound";
    EXPECT_FALSE(host_text_ends(host_address(end), 1 << 20));
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(end, &info, sizeof info), sizeof info);
    if (second.protect) {
      EXPECT_EQ(info.Protect, second.protect) << "the second page's protection changed";
    }
    VirtualFree(base, 0, MEM_RELEASE);
  }
}

// A copy moves whole words and then single bytes: every length and start up to an inaccessible
// page copies exactly its bytes, in order, and writes nothing past them; one byte further fails.
TEST(HostAccess, GuardedCopiesOfEveryLengthAndStartUpToTheEdge) {
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  ASSERT_NE(VirtualAlloc(base, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  for (int i = 0; i < 4096; ++i) base[i] = static_cast<unsigned char>(i * 7 + 1);
  unsigned char* end = base + 4096;
  for (unsigned length = 1; length <= 13; ++length)
    for (unsigned short_of_edge = 0; short_of_edge < 4; ++short_of_edge) {
      SCOPED_TRACE(testing::Message() << length << " bytes ending " << short_of_edge << " short of the edge");
      const unsigned char* from = end - short_of_edge - length;
      unsigned char out[20];
      std::memset(out, 0xEE, sizeof out);
      EXPECT_TRUE(host_read(host_address(from), out, length));
      EXPECT_EQ(std::memcmp(out, from, length), 0);
      for (unsigned k = length; k < sizeof out; ++k) EXPECT_EQ(out[k], 0xEE) << "written past the copy at " << k;
      EXPECT_FALSE(host_read(host_address(end - length + 1), out, length)) << "the last byte lies past the edge";
    }
  VirtualFree(base, 0, MEM_RELEASE);
}

TEST(HostAccess, GuardedReadsOfNothingAndPastTheTop) {
  char out[4] = {};
  EXPECT_TRUE(host_read(0, out, 0));
  EXPECT_FALSE(host_read(0, out, 4));
  EXPECT_FALSE(host_read(0xFFFFFFFEu, out, 4)) << "a copy that wraps past the top of the address space";
  EXPECT_FALSE(host_text_ends(0, 1 << 20));
  EXPECT_FALSE(host_text_ends(0xFFFFFFF0u, 1 << 20));
  EXPECT_FALSE(host_text_ends(host_address("text"), 0));
}

// A fault that is not a guarded read's, raised with a handler of the test's last in the chain:
// true when it reached that handler (every handler before it passed it on).
LONG CALLBACK note_fault(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  e->ContextRecord->Eip += 2;   // the faulting `mov eax, [eax]` below
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool fault_reaches_the_last_handler() {
  void* last = AddVectoredExceptionHandler(0, note_fault);
  if (!last) return false;
  unsigned result = 0x77;
  __asm__ volatile("xor %%eax, %%eax\n\tmovl (%%eax), %%eax" : "=a"(result) : : "memory");
  RemoveVectoredExceptionHandler(last);
  return result == 0;
}

TEST(HostAccess, OtherFaultsGoOnToOtherHandlers) {
  char out[4];
  EXPECT_FALSE(host_read(0, out, 4));   // our handler is in place
  EXPECT_TRUE(fault_reaches_the_last_handler()) << "the fault outside a guarded read was not passed on";
}

// A module that made guarded reads takes its handler with it when it is unloaded: a handler left
// behind would be called, in code no longer there, for the next fault of the process.
TEST(HostAccess, AnUnloadedModuleLeavesNoHandlerBehind) {
  HMODULE module = LoadLibraryA(bin_path("hostbind_guard_dll.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto read = reinterpret_cast<int (*)(host_addr)>(reinterpret_cast<void*>(GetProcAddress(module, "guard_dll_read")));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read(0), 0);   // installs the module's handler
  EXPECT_EQ(read(host_address(&module)), 1);
  ASSERT_TRUE(FreeLibrary(module));
  ASSERT_EQ(GetModuleHandleA("hostbind_guard_dll.dll"), nullptr) << "the module stayed loaded";
  EXPECT_TRUE(fault_reaches_the_last_handler());
}

}  // namespace
