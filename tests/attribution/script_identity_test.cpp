// Script identity from fixture records laid out against an inaccessible page: the chains the host
// builds, and pointers that lead into the inaccessible page, or nowhere, leave that part of the
// identity empty without a fault.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tracer/attribution/script_identity.h"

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
  id.object_id = 5;
  EXPECT_FALSE(read_script_identity(reinterpret_cast<const void*>(r.unreadable()), id));
  EXPECT_EQ(id.object_id, 0u);
  EXPECT_EQ(id.script_name, nullptr);
  // The object's words from +4 to +36 straddle the end of the readable page.
  EXPECT_FALSE(read_script_identity(r.base_ + 4096 - 36, id));
  EXPECT_FALSE(read_script_identity(nullptr, id));
}

}  // namespace
