// Script identity from fixture records laid out against an inaccessible page: every pointer that
// leads there, or nowhere, or round in a loop, leaves that part of the identity empty without a
// fault.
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
  // Only the first page is committed; the second stays reserved, so a touch there faults.
  // Committed memory starts zeroed, so a word no test writes reads as null.
  Records() {
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (base_) VirtualAlloc(base_, 4096, MEM_COMMIT, PAGE_READWRITE);
  }
  ~Records() { VirtualFree(base_, 0, MEM_RELEASE); }
  bool ok() const { return base_ != nullptr; }
  std::uintptr_t at(unsigned offset) const { return reinterpret_cast<std::uintptr_t>(base_ + offset); }
  std::uintptr_t unreadable() const { return at(4096 + 64); }
  // Copies four bytes whatever the width of the argument, since the records are made of 32-bit
  // words.
  void word(std::uintptr_t where, std::uintptr_t value) { std::memcpy(reinterpret_cast<void*>(where), &value, 4); }
  std::uintptr_t text(unsigned offset, const char* s) {
    // The NUL goes in too, so a string placed here ends inside the readable page.
    std::memcpy(base_ + offset, s, std::strlen(s) + 1);
    return at(offset);
  }
  // A namespace at `offset`: name, parent, class link.
  std::uintptr_t ns(unsigned offset, std::uintptr_t name, std::uintptr_t parent, bool is_class) {
    // These three words span 20 bytes, so namespaces set 100 bytes apart do not overlap. Of the
    // class link only zero or nonzero matters here: 0x1234 points at no record of the fixture.
    word(at(offset), name);
    word(at(offset + 8), parent);
    word(at(offset + 16), is_class ? 0x1234 : 0);
    return at(offset);
  }
  // An object at `offset` with its id and namespace.
  const void* object(unsigned offset, std::uint32_t id, std::uintptr_t ns) {
    word(at(offset + 32), id);
    word(at(offset + 36), ns);
    return base_ + offset;
  }
  char* base_ = nullptr;
};

// Turns a missing name into a visible word, so that EXPECT_EQ compares contents rather than
// addresses and a null stays distinct from an empty name.
std::string text(const char* s) { return s ? s : "(none)"; }

TEST(ScriptIdentity, NameAndClassFromTheChain) {
  Records r;
  ASSERT_TRUE(r.ok());
  // Built from the root down, because each namespace needs its parent's address. The chain reads
  // PlayerData, Enemies, ScriptObject, SimObject; the last two both have a class link, and the
  // nearer one must win.
  std::uintptr_t sim = r.ns(1100, r.text(2000, "SimObject"), 0, true);
  std::uintptr_t script = r.ns(1000, r.text(2100, "ScriptObject"), sim, true);
  std::uintptr_t group = r.ns(900, r.text(2200, "Enemies"), script, false);
  std::uintptr_t own = r.ns(800, r.text(2300, "PlayerData"), group, false);

  struct Case {
    const char* name;
    std::uintptr_t ns;
    const char* script_name;
    const char* script_class;
  } cases[] = {
      {"a named object two links below its class", own, "PlayerData", "ScriptObject"},
      {"an object whose first namespace is its class", script, "ScriptObject", "ScriptObject"},
      {"no namespace", 0, nullptr, nullptr},
      {"a namespace in unreadable memory", r.unreadable(), nullptr, nullptr},
      {"a namespace whose words run into unreadable memory", r.at(4096 - 8), nullptr, nullptr},
  };
  // The name comes from the first namespace and the class from the first one with a class link. In
  // the last case the namespace starts at 4088: its name word is readable, but its parent word
  // falls at 4096, the first unreadable byte, and both results must be null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptIdentity id;
    // A namespace that cannot be read does not fail the call: the object's own words were
    // readable, so it returns true and the id is filled in.
    ASSERT_TRUE(read_script_identity(r.object(0, 2001, c.ns), id));
    EXPECT_EQ(id.object_id, 2001u);
    EXPECT_EQ(text(id.script_name), text(c.script_name));
    EXPECT_EQ(text(id.script_class), text(c.script_class));
  }
}

TEST(ScriptIdentity, BrokenChainsEndWithoutAFault) {
  Records r;
  ASSERT_TRUE(r.ok());
  std::uintptr_t named = r.text(2000, "Named");
  struct Case {
    const char* name;
    // A function rather than a ready address, so that each chain is built after the loop below has
    // wiped the previous one.
    std::uintptr_t (*build)(Records& r, std::uintptr_t named);
    const char* script_name;
    const char* script_class;
  } cases[] = {
      {"a loop without a class", [](Records& r, std::uintptr_t named) {
         // 200 leads to 300 and back to 200 with no class link on the way, so the search has to
         // end by itself.
         r.ns(300, named, r.at(200), false);
         return r.ns(200, named, r.at(300), false);
       }, "Named", nullptr},
      {"a namespace that is its own parent", [](Records& r, std::uintptr_t named) {
         return r.ns(200, named, r.at(200), false);
       }, "Named", nullptr},
      {"a parent in unreadable memory", [](Records& r, std::uintptr_t named) {
         // The first namespace's name is kept even though the step to its parent fails.
         return r.ns(200, named, r.unreadable(), false);
       }, "Named", nullptr},
      {"an unreadable name, the class still found", [](Records& r, std::uintptr_t named) {
         std::uintptr_t cls = r.ns(300, named, 0, true);
         return r.ns(200, r.unreadable(), cls, false);
       }, nullptr, "Named"},
      {"a name running into unreadable memory without its NUL", [](Records& r, std::uintptr_t named) {
         // Fills bytes 4080 to 4095, so the search for a NUL reaches the page's end without
         // finding one. The name must come back null, not cut to 16 characters.
         std::memset(r.base_ + 4096 - 16, 'x', 16);
         std::uintptr_t cls = r.ns(300, named, 0, true);
         return r.ns(200, r.at(4096 - 16), cls, false);
       }, nullptr, "Named"},
      {"a null name", [](Records& r, std::uintptr_t) { return r.ns(200, 0, 0, true); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the object at 0 and the namespaces at 200 and 300, but not the shared name at 2000,
    // which was written once before the loop.
    std::memset(r.base_, 0, 1024);
    std::uintptr_t ns = c.build(r, named);
    ScriptIdentity id;
    ASSERT_TRUE(read_script_identity(r.object(0, 7, ns), id));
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
  // The object's words at +32 and +36 straddle the end of the readable page.
  EXPECT_FALSE(read_script_identity(r.base_ + 4096 - 36, id));
  EXPECT_FALSE(read_script_identity(nullptr, id));
}

}  // namespace
