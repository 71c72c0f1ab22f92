// Script identity from fixture records laid out against an inaccessible page: the chains the host
// builds, and pointers that lead into the inaccessible page, or nowhere, leave that part of the
// identity empty without a fault; so does memory taken away after a first read. One read asks the
// system nothing.
#include <windows.h>

#include <MinHook.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tracer/attribution/identity/script_identity.h"

namespace {

// One readable page of records followed by an inaccessible one.
class Records {
 public:
  Records() {
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (base_) VirtualAlloc(base_, 4096, MEM_COMMIT, PAGE_READWRITE);
  }
  ~Records() { VirtualFree(base_, 0, MEM_RELEASE); }
  bool ok() const { return base_ != nullptr; }
  std::uintptr_t at(unsigned offset) const { return reinterpret_cast<std::uintptr_t>(base_ + offset); }
  std::uintptr_t unreadable() const { return at(4096 + 64); }
  void word(std::uintptr_t where, std::uintptr_t value) { std::memcpy(reinterpret_cast<void*>(where), &value, 4); }
  std::uintptr_t text(unsigned offset, const char* s) {
    std::memcpy(base_ + offset, s, std::strlen(s) + 1);
    return at(offset);
  }
  // A namespace at `offset`: name, parent, class link.
  std::uintptr_t ns(unsigned offset, std::uintptr_t name, std::uintptr_t parent, bool is_class) {
    word(at(offset), name);
    word(at(offset + 8), parent);
    word(at(offset + 16), is_class ? 0x1234 : 0);
    return at(offset);
  }
  // An object at `offset` with its name, id and namespace.
  const void* object(unsigned offset, std::uint32_t id, std::uintptr_t ns, std::uintptr_t name = 0) {
    word(at(offset + 4), name);
    word(at(offset + 32), id);
    word(at(offset + 36), ns);
    return base_ + offset;
  }
  char* base_ = nullptr;
};

// Turns a missing name into a visible word, so that EXPECT_EQ compares contents rather than
// addresses and a null stays distinct from an empty name.
std::string text(const char* s) { return s ? s : "(none)"; }

// The chains the host builds for `new ScriptObject(name) { class = ...; superClass = ...; }`.
TEST(ScriptIdentity, NameAndScriptClassFromTheChain) {
  Records r;
  ASSERT_TRUE(r.ok());
  std::uintptr_t script = r.ns(1000, r.text(2100, "ScriptObject"), r.ns(1100, r.text(2000, "SimObject"), 0, true), true);
  std::uintptr_t sim_set = r.text(2150, "SimSet");   // an engine class's name: its namespace is not in the chain
  std::uintptr_t tracker = r.ns(950, r.text(2200, "Tracker"), script, false);
  std::uintptr_t quest_tracker = r.ns(900, r.text(2250, "QuestTracker"), tracker, false);
  std::uintptr_t enemy = r.ns(850, r.text(2300, "EnemyAI"), script, false);
  std::uintptr_t ghost = r.text(2350, "Ghost"), quest = r.text(2400, "Quest"), plain = r.text(2450, "Plain");

  struct Case {
    const char* name;
    std::uintptr_t object_name;
    std::uintptr_t ns;
    const char* script_name;
    const char* script_class;
  } cases[] = {
      {"unnamed, no class: its first namespace is the engine class's", 0, script, nullptr, "ScriptObject"},
      {"named, of a class", ghost, r.ns(800, ghost, enemy, false), "Ghost", "EnemyAI"},
      {"unnamed, of a class", 0, enemy, nullptr, "EnemyAI"},
      {"unnamed, a class and its superClass", 0, quest_tracker, nullptr, "QuestTracker"},
      {"named, a class and its superClass", quest, r.ns(750, quest, quest_tracker, false), "Quest", "QuestTracker"},
      {"named, a superClass alone", plain, r.ns(650, plain, tracker, false), "Plain", "Tracker"},
      {"named, no class", ghost, r.ns(700, ghost, script, false), "Ghost", nullptr},
      {"an engine class as the name", sim_set, script, "SimSet", nullptr},
      {"an engine class as the name, of a class", sim_set, enemy, "SimSet", "EnemyAI"},
      {"named, no namespace", plain, 0, "Plain", nullptr},
      {"unnamed, no namespace", 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptIdentity id;
    ASSERT_TRUE(read_script_identity(r.object(0, 2001, c.ns, c.object_name), id));
    EXPECT_EQ(id.object_id, 2001u);
    EXPECT_EQ(text(id.script_name), text(c.script_name));
    EXPECT_EQ(text(id.script_class), text(c.script_class));
  }
}

TEST(ScriptIdentity, UnreadableRecordsLeaveTheirPartEmpty) {
  Records r;
  ASSERT_TRUE(r.ok());
  struct Case {
    const char* name;
    // Lays out the records; returns the object's namespace and sets its name.
    std::uintptr_t (*build)(Records& r, std::uintptr_t& object_name);
    const char* script_name;
    const char* script_class;
  } cases[] = {
      {"a namespace in unreadable memory", [](Records& r, std::uintptr_t& name) {
         name = r.text(2000, "Named");
         return r.unreadable();
       }, "Named", nullptr},
      {"a namespace whose words run into unreadable memory", [](Records& r, std::uintptr_t&) {
         return r.at(4096 - 8);
       }, nullptr, nullptr},
      {"the name's namespace's parent in unreadable memory", [](Records& r, std::uintptr_t& name) {
         name = r.text(2000, "Named");
         return r.ns(200, name, r.unreadable(), false);
       }, "Named", nullptr},
      {"an unreadable name, its namespace still passed over", [](Records& r, std::uintptr_t& name) {
         name = r.unreadable();
         return r.ns(200, name, r.ns(300, r.text(2000, "EnemyAI"), 0, false), false);
       }, nullptr, "EnemyAI"},
      {"a name running into unreadable memory without its NUL", [](Records& r, std::uintptr_t& name) {
         std::memset(r.base_ + 4096 - 16, 'x', 16);
         name = r.at(4096 - 16);
         return r.ns(200, name, r.ns(300, r.text(2000, "EnemyAI"), 0, false), false);
       }, nullptr, "EnemyAI"},
      {"a class namespace without a name", [](Records& r, std::uintptr_t&) {
         return r.ns(200, 0, 0, false);
       }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(r.base_, 0, 4096);
    std::uintptr_t name = 0;
    std::uintptr_t ns = c.build(r, name);
    ScriptIdentity id;
    ASSERT_TRUE(read_script_identity(r.object(0, 7, ns, name), id));
    EXPECT_EQ(text(id.script_name), text(c.script_name));
    EXPECT_EQ(text(id.script_class), text(c.script_class));
  }
}

TEST(ScriptIdentity, UnreadableObjectReadsNothing) {
  Records r;
  ASSERT_TRUE(r.ok());
  ScriptIdentity id;
  // A stale value, so that the zero expected below shows that a failed read clears the result.
  id.object_id = 5;
  EXPECT_FALSE(read_script_identity(reinterpret_cast<const void*>(r.unreadable()), id));
  EXPECT_EQ(id.object_id, 0u);
  EXPECT_EQ(id.script_name, nullptr);
  // The object's words from +4 to +36 straddle the end of the readable page.
  EXPECT_FALSE(read_script_identity(r.base_ + 4096 - 36, id));
  EXPECT_FALSE(read_script_identity(nullptr, id));
}

// An object, its namespaces and its names each on a page of its own, so that a case can take one
// of them away after a first read, as the host may by VirtualProtect or VirtualFree, or as a
// module unloaded takes its memory with it.
class Pages {
 public:
  enum { kObject, kNamespaces, kNames, kCount };
  Pages() {
    for (char*& p : page_)
      p = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  ~Pages() {
    for (char* p : page_)
      if (p) VirtualFree(p, 0, MEM_RELEASE);
  }
  bool ok() const { return page_[kObject] && page_[kNamespaces] && page_[kNames]; }
  char* page(int which) const { return page_[which]; }
  void released(int which) { page_[which] = nullptr; }   // by the test, not ours to release again
  // The object "Ghost" of script class "EnemyAI": its name's namespace, then its class's.
  const void* build() {
    auto word = [](char* at, std::uintptr_t value) { std::memcpy(at, &value, 4); };
    std::memcpy(page_[kNames], "Ghost", 6);
    std::memcpy(page_[kNames] + 64, "EnemyAI", 8);
    char* ghost_ns = page_[kNamespaces];
    char* class_ns = page_[kNamespaces] + 64;
    word(class_ns, reinterpret_cast<std::uintptr_t>(page_[kNames] + 64));
    word(ghost_ns, reinterpret_cast<std::uintptr_t>(page_[kNames]));
    word(ghost_ns + 8, reinterpret_cast<std::uintptr_t>(class_ns));
    word(page_[kObject] + 4, reinterpret_cast<std::uintptr_t>(page_[kNames]));
    word(page_[kObject] + 32, 4242);
    word(page_[kObject] + 36, reinterpret_cast<std::uintptr_t>(ghost_ns));
    return page_[kObject];
  }

 private:
  char* page_[kCount] = {};
};

bool is_guard_page(const void* at) {
  MEMORY_BASIC_INFORMATION info;
  return VirtualQuery(at, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT && (info.Protect & PAGE_GUARD);
}

TEST(ScriptIdentity, MemoryTakenAwayAfterAFirstReadIsNotReadAgain) {
  enum How { kNoAccess, kGuard, kDecommit, kRelease };
  struct Case {
    const char* name;
    int page;
    How how;
    bool object_read;
    const char* script_name;
    const char* script_class;
  } cases[] = {
      {"the object's page made inaccessible", Pages::kObject, kNoAccess, false, nullptr, nullptr},
      {"the object's page released", Pages::kObject, kRelease, false, nullptr, nullptr},
      {"the namespaces' page made inaccessible", Pages::kNamespaces, kNoAccess, true, "Ghost", nullptr},
      {"the namespaces' page decommitted", Pages::kNamespaces, kDecommit, true, "Ghost", nullptr},
      {"the names' page made inaccessible", Pages::kNames, kNoAccess, true, nullptr, nullptr},
      {"the names' page made a guard page", Pages::kNames, kGuard, true, nullptr, nullptr},
      {"the names' page released", Pages::kNames, kRelease, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pages pages;
    ASSERT_TRUE(pages.ok());
    const void* object = pages.build();
    ScriptIdentity id;
    ASSERT_TRUE(read_script_identity(object, id));
    EXPECT_EQ(text(id.script_name), "Ghost");
    EXPECT_EQ(text(id.script_class), "EnemyAI");
    char* page = pages.page(c.page);
    DWORD was;
    switch (c.how) {
      case kNoAccess: ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_NOACCESS, &was)); break;
      case kGuard: ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READWRITE | PAGE_GUARD, &was)); break;
      case kDecommit: ASSERT_TRUE(VirtualFree(page, 4096, MEM_DECOMMIT)); break;
      case kRelease:
        ASSERT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
        pages.released(c.page);
        break;
    }
    // Twice: a guard page read once must still be one for the second read.
    for (int read = 0; read < 2; ++read) {
      SCOPED_TRACE(read ? "read again" : "first read since");
      EXPECT_EQ(read_script_identity(object, id), c.object_read);
      EXPECT_EQ(id.object_id, c.object_read ? 4242u : 0u);
      EXPECT_EQ(text(id.script_name), text(c.script_name));
      EXPECT_EQ(text(id.script_class), text(c.script_class));
      if (c.how == kGuard) {
        EXPECT_TRUE(is_guard_page(page)) << "the guard page lost its guard";
      }
    }
  }
}

// The system calls that reading an identity makes, counted by a hook on VirtualQuery (the call
// that every readability question goes through) on this thread.
DWORD g_counting_thread = 0;
long g_queries = 0;
SIZE_T(WINAPI* VirtualQuery_original)(LPCVOID, PMEMORY_BASIC_INFORMATION, SIZE_T) = nullptr;
SIZE_T WINAPI VirtualQuery_hook(LPCVOID at, PMEMORY_BASIC_INFORMATION info, SIZE_T size) {
  if (GetCurrentThreadId() == g_counting_thread) ++g_queries;
  return VirtualQuery_original(at, info, size);
}

TEST(ScriptIdentity, ReadWithoutAskingTheSystem) {
  Pages pages;
  ASSERT_TRUE(pages.ok());
  const void* object = pages.build();
  MH_STATUS init = MH_Initialize();
  ASSERT_TRUE(init == MH_OK || init == MH_ERROR_ALREADY_INITIALIZED);
  void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "VirtualQuery"));
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(VirtualQuery_hook),
                          reinterpret_cast<void**>(&VirtualQuery_original)),
            MH_OK);
  ASSERT_EQ(MH_EnableHook(target), MH_OK);
  g_counting_thread = GetCurrentThreadId();
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(object, &info, sizeof info);
  long counted_by_hand = g_queries;
  g_queries = 0;
  ScriptIdentity id;
  bool read = read_script_identity(object, id);
  long queries = g_queries;
  g_counting_thread = 0;
  MH_DisableHook(target);
  MH_RemoveHook(target);
  ASSERT_EQ(counted_by_hand, 1) << "the hook does not count VirtualQuery";
  EXPECT_TRUE(read);
  EXPECT_EQ(text(id.script_class), "EnemyAI");
  EXPECT_EQ(queries, 0) << "system queries for one identity";
}

}  // namespace
