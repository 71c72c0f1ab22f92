// What a block's record keeps for the leak answers: the host's call site (as the allocation's
// detour finds it), the generation and time at allocation, the class name as a pointer into the
// host's own type records, and the object's flags and state (driven through the tracer's core).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/block_state_fixture.h"
#include "tests/support/fake_type_records.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/output/text/registry_rows.h"

namespace {

FakeTypeRecords sim_set_type{".?AVSimSet@@", ".?AVSimObject@@"};
unsigned* next_block = nullptr;   // when set, the fake operator new returns it

void* __fastcall record_fake_new(unsigned size, void*) {
  return next_block ? next_block : std::calloc(1, size);
}
// Blocks the fixture cases hand out: never freed by the fake delete, so an address can come
// back as the host's heap would hand it out again.
unsigned pool[4][16];
bool in_pool(const unsigned* block) {
  return block >= &pool[0][0] && block < &pool[0][0] + sizeof pool / sizeof(unsigned);
}
unsigned __fastcall record_fake_delete(unsigned* block, void*) {
  if (!in_pool(block)) std::free(block);
  return 0;
}
unsigned __fastcall record_fake_onAdd(unsigned*, void*) { return 1; }
bool refuse = false;
unsigned __fastcall record_fake_register(unsigned*, void*) { return refuse ? 0 : 1; }
unsigned __fastcall record_fake_onRemove(unsigned*, void*) { return 0; }

// Two callers of the hooked operator new, each a call site of its own. The barrier after the
// call keeps it a call: as a tail jump, the site would be the caller's caller.
__attribute__((noinline, no_icf)) void* new_from_first(unsigned size) {
  void* block = op__newHook(size, nullptr);
  __asm__ volatile("" ::: "memory");
  return block;
}
__attribute__((noinline, no_icf)) void* new_from_second(unsigned size) {
  void* block = op__newHook(size, nullptr);
  __asm__ volatile("" ::: "memory");
  return block;
}

// The site is the return address of the call to the hook: inside the calling function.
bool site_inside(const void* site, void* (*caller)(unsigned)) {
  auto at = reinterpret_cast<const char*>(site);
  auto start = reinterpret_cast<const char*>(caller);
  return at > start && at < start + 64;
}

class RegistryRecord : public TracerTest {
 protected:
  void SetUp() override {
    TracerTest::SetUp();
    op__newOriginal = &record_fake_new;
    op__deleteOriginal = &record_fake_delete;
    SimObject__onAddOriginal = &record_fake_onAdd;
    SimObject__registerObjectOriginal = &record_fake_register;
    SimObject__onRemoveOriginal = &record_fake_onRemove;
    next_block = nullptr;
    refuse = false;
  }
};

// Generations count on from test to test: the registry's generation only moves forward.
TEST_F(RegistryRecord, SiteGenerationAndClassPointer) {
  const unsigned g = tracer.generation();
  auto* first = static_cast<unsigned*>(new_from_first(40));
  auto r = tracked(first);
  ASSERT_TRUE(r);
  EXPECT_TRUE(site_inside(r->site, new_from_first)) << r->site;
  EXPECT_EQ(r->generation, g);
  EXPECT_EQ(r->class_name, nullptr);

  tracer.mark();
  auto* second = static_cast<unsigned*>(new_from_second(64));
  r = tracked(second);
  ASSERT_TRUE(r);
  EXPECT_TRUE(site_inside(r->site, new_from_second)) << r->site;
  EXPECT_EQ(r->generation, g + 1);

  // onAdd keeps the host's own name, not a copy of it, with tracing and debug lines off.
  second[0] = sim_set_type.vtable_word();
  SimObject__onAddHook(second, nullptr);
  r = tracked(second);
  EXPECT_EQ(r->class_name, sim_set_type.types[0].name);
  EXPECT_TRUE(r->added);
  EXPECT_EQ(tracked(first)->generation, g);   // the mark left older records alone

  op__deleteHook(first, nullptr);
  op__deleteHook(second, nullptr);
  EXPECT_EQ(tracked_count(), 0u);
}

// A block at an address whose release the registry never saw is a new allocation: it takes the
// new call's length, site and generation.
TEST_F(RegistryRecord, AddressAllocatedAgainTakesTheNewAllocationsFacts) {
  next_block = static_cast<unsigned*>(std::calloc(1, 64));
  const unsigned g = tracer.generation();
  new_from_first(16);
  tracer.mark();
  new_from_second(48);
  auto r = tracked(next_block);
  ASSERT_TRUE(r);
  EXPECT_EQ(tracked_count(), 1u);
  EXPECT_EQ(r->length, 48u);
  EXPECT_TRUE(site_inside(r->site, new_from_second)) << r->site;
  EXPECT_EQ(r->generation, g + 1);
  op__deleteHook(next_block, nullptr);
  next_block = nullptr;
}

// The time column: when the block was allocated, by the journal's clock, for the latest allocation
// at the address. The clock counts from the plug-in's load, so the test first waits for it to
// leave 0 (a time stored as 0 would otherwise pass).
TEST_F(RegistryRecord, TimeOfTheLatestAllocation) {
  while (journal_clock() == 0) Sleep(1);
  next_block = static_cast<unsigned*>(std::calloc(1, 64));
  std::uint32_t before = journal_clock();
  new_from_first(16);
  std::uint32_t after = journal_clock();
  auto r = tracked(next_block);
  ASSERT_TRUE(r);
  EXPECT_GE(r->time, before);
  EXPECT_LE(r->time, after);
  while (journal_clock() == after) Sleep(1);
  before = journal_clock();
  new_from_second(48);   // the same address again, its release unseen
  r = tracked(next_block);
  ASSERT_TRUE(r);
  EXPECT_GE(r->time, before);
  EXPECT_LE(r->time, journal_clock());
  op__deleteHook(next_block, nullptr);
  next_block = nullptr;
}

// `removed`: onRemove ran and no registration succeeded since. A successful registration after
// an onRemove (the host registers the object again in place) clears it; a failed one, an onAdd,
// or a second onRemove leave it as it was.
TEST_F(RegistryRecord, RemovedUntilARegistrationSucceeds) {
  enum Step { add, ok, fail, remove };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool removed;
  };
  const Case cases[] = {
      {"removed", {add, ok, remove}, true},
      {"registered again after onRemove", {add, ok, remove, ok}, false},
      {"refused after onRemove", {add, ok, remove, fail}, true},
      {"added again after onRemove", {add, ok, remove, add}, true},
      {"registered again, removed again", {add, ok, remove, ok, remove}, true},
      {"refused, removed, registered", {add, fail, remove, ok}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned* block = pool[0];
    block[0] = sim_set_type.vtable_word();
    on_alloc(block, 64, nullptr, nullptr);
    for (Step step : c.steps) {
      if (step == add) on_add(block);
      if (step == remove) on_remove(block);
      if (step == ok || step == fail) on_register(block, step == ok);
    }
    auto r = tracked(block);
    ASSERT_TRUE(r);
    EXPECT_EQ(bool(r->removed), c.removed);
    on_release(block);
  }
}

// The shared fixture's cases through the tracer's core: each address of a case stands for a block
// of the pool, allocated, added, registered, removed and released by its events; each state the
// report and the save would show is the one the fixture expects.
TEST_F(RegistryRecord, StatesOfTheSharedFixture) {
  auto cases = block_state_cases();
  ASSERT_GE(cases.size(), 10u) << "tests/fixtures/block_states.txt not read";
  for (const BlockStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(pool, 0, sizeof pool);
    std::map<std::string, unsigned*> blocks;
    auto block_of = [&](const std::string& address) {
      auto it = blocks.find(address);
      if (it == blocks.end()) it = blocks.emplace(address, pool[blocks.size()]).first;
      return it->second;
    };
    for (const auto& f : c.events) {
      ASSERT_GE(f.size(), 2u);
      unsigned* block = block_of(f[0]);
      const std::string& what = f[1];
      if (what == kJournalText_Alloc) {
        on_alloc(block, static_cast<unsigned>(std::atoi(f[2].c_str() + 7)), nullptr, nullptr);
        block[0] = sim_set_type.vtable_word();
      } else if (what == kJournalText_Dealloc) {
        on_release(block);
      } else if (what == kJournalText_OnAdd) {
        on_add(block);
      } else if (what == kJournalText_OnRemove) {
        on_remove(block);
      } else if (what == kJournalText_Register) {
        on_register(block, f[2] == "result=0" ? 0 : 1);
      } else {
        ADD_FAILURE() << "not a journal line: " << what;
      }
    }
    for (const auto& [address, state] : c.expected) {
      auto r = tracked(block_of(address));
      EXPECT_EQ(r ? state_name(state_of(*r)) : "gone", state) << address;
    }
    for (auto& [address, block] : blocks) on_release(block);
  }
}

}  // namespace
