// What the detours keep on a block's record for the leak answers: the host's call site, the
// generation at allocation, and the class name as a pointer into the host's own type records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fake_type_records.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/output/registry_rows.h"

namespace {

FakeTypeRecords sim_set_type{".?AVSimSet@@", ".?AVSimObject@@"};
unsigned* next_block = nullptr;   // when set, the fake operator new returns it

void* __fastcall record_fake_new(unsigned size, void*) {
  return next_block ? next_block : std::calloc(1, size);
}
unsigned __fastcall record_fake_delete(unsigned* block, void*) {
  std::free(block);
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

TEST_F(RegistryRecord, SiteGenerationAndClassPointer) {
  auto* first = static_cast<unsigned*>(new_from_first(40));
  auto r = tracked(first);
  ASSERT_TRUE(r);
  EXPECT_TRUE(site_inside(r->site, new_from_first)) << r->site;
  EXPECT_EQ(r->generation, 0u);
  EXPECT_EQ(r->class_name, nullptr);

  tracer.mark();
  auto* second = static_cast<unsigned*>(new_from_second(64));
  r = tracked(second);
  ASSERT_TRUE(r);
  EXPECT_TRUE(site_inside(r->site, new_from_second)) << r->site;
  EXPECT_EQ(r->generation, 1u);

  // onAdd keeps the host's own name, not a copy of it, with tracing and debug lines off.
  second[0] = sim_set_type.vtable_word();
  SimObject__onAddHook(second, nullptr);
  r = tracked(second);
  EXPECT_EQ(r->class_name, sim_set_type.types[0].name);
  EXPECT_TRUE(r->added);
  EXPECT_EQ(tracked(first)->generation, 0u);   // the mark left older records alone

  op__deleteHook(first, nullptr);
  op__deleteHook(second, nullptr);
  EXPECT_EQ(tracked_count(), 0u);
}

// A block at an address whose release the registry never saw is a new allocation: it takes the
// new call's length, site and generation.
TEST_F(RegistryRecord, AddressAllocatedAgainTakesTheNewAllocationsFacts) {
  next_block = static_cast<unsigned*>(std::calloc(1, 64));
  new_from_first(16);
  tracer.mark();
  new_from_second(48);
  auto r = tracked(next_block);
  ASSERT_TRUE(r);
  EXPECT_EQ(tracked_count(), 1u);
  EXPECT_EQ(r->length, 48u);
  EXPECT_TRUE(site_inside(r->site, new_from_second)) << r->site;
  EXPECT_EQ(r->generation, 1u);
  op__deleteHook(next_block, nullptr);
  next_block = nullptr;
}

// The state the report and the save show as an object's events go by: taken out of the
// simulation it is `removed` until a registration succeeds again in place.
TEST_F(RegistryRecord, StateFollowsTheObjectsEvents) {
  auto* block = static_cast<unsigned*>(new_from_first(48));
  block[0] = sim_set_type.vtable_word();
  auto state = [&] { return std::string(state_name(state_of(*tracked(block)))); };
  EXPECT_EQ(state(), "block");
  SimObject__onAddHook(block, nullptr);
  SimObject__registerObjectHook(block, nullptr);
  EXPECT_EQ(state(), "object");
  SimObject__onRemoveHook(block, nullptr);
  EXPECT_EQ(state(), "removed");
  SimObject__registerObjectHook(block, nullptr);   // registered again in place
  EXPECT_EQ(state(), "object");
  SimObject__onRemoveHook(block, nullptr);
  refuse = true;
  SimObject__registerObjectHook(block, nullptr);   // a refused return leaves it out
  EXPECT_EQ(state(), "removed");
  op__deleteHook(block, nullptr);
}

}  // namespace
