// The tracer's core (tracer/core/events.h), driven directly as the detours drive it: what each
// event does to the registry and the journal. The detours themselves (passing arguments and
// results through, the last error, nesting inside the tracer) are detours_test.cpp's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostbind/memory/host_access.h"
#include "tests/support/fake_type_records.h"
#include "tests/support/process.h"
#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/core/events.h"
#include "tracer/output/string_format.h"
#include "tracer/base/heap.h"

namespace {

FakeTypeRecords script_object_type{".?AVScriptObject@@"};

const unsigned kRegistered = 0xABCDEF01u, kRefused = 0xABCDEF00u;   // upper bits are garbage

std::string line(const char* format, const void* address) {
  return string_format(format, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address)));
}

class Events : public TracerTest {
 protected:
  // A block of `size` bytes the host allocated, with the class's type records in its first word.
  void TearDown() override {
    for (unsigned* block : blocks_) std::free(block);
    TracerTest::TearDown();
  }
  unsigned* new_object(unsigned size = 48) {
    auto* object = static_cast<unsigned*>(std::calloc(1, size));
    blocks_.push_back(object);
    object[0] = script_object_type.vtable_word();
    on_alloc(object, size, nullptr, nullptr);
    return object;
  }
  // registerObject as the host runs it: the object's id written, then the result.
  void registered(unsigned* object, unsigned result, unsigned id) {
    object[kObjectId / 4] = id;
    on_register(object, result);
  }
  // The host's memory goes at the end of the test: checks after a release still read its address.
  std::vector<unsigned*> blocks_;
};

TEST_F(Events, TracingOffRegistryStillWorks) {
  unsigned* object = new_object();
  ASSERT_TRUE(tracked(object));
  on_add(object);
  registered(object, kRegistered, 2001);
  on_remove(object);
  auto r = tracked(object);
  EXPECT_EQ(r->length, 48u);
  EXPECT_TRUE(r->added && r->registered && r->removed);
  EXPECT_FALSE(r->register_failed);
  EXPECT_EQ(r->object_id, 2001u);
  EXPECT_EQ(state_name(static_cast<BlockState>(r->state)), std::string("removed"));
  on_release(object);
  EXPECT_FALSE(tracked(object));
  EXPECT_EQ(tracked_count(), 0u);
  EXPECT_EQ(journal_size(), 0u);
  EXPECT_TRUE(printed.empty());
}

TEST_F(Events, JournalLinesOfEachEvent) {
  set_tracing(true);
  unsigned* object = new_object();
  on_add(object);
  registered(object, kRegistered, 2002);
  on_remove(object);
  on_release(object);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{
                                 line("0x%08x\tALLOC\tlength=48\n", object),
                                 line("0x%08x\tSimObject::onAdd\t.?AVScriptObject@@\n", object),
                                 line("0x%08x\tSimObject::registerObject\tresult=1\tseen=1\n", object),
                                 line("0x%08x\tSimObject::onRemove\n", object),
                                 line("0x%08x\tDEALLOC\n", object)}));
}

// Each object event sets its flag and moves the block's state together; a refusal after a
// success leaves the object standing registered, and a success after a removal brings it back.
TEST_F(Events, FlagsAndStateMoveTogether) {
  unsigned* object = new_object();
  registered(object, kRefused, 2003);
  auto r = tracked(object);
  EXPECT_TRUE(r->register_failed);
  EXPECT_FALSE(r->registered);
  EXPECT_EQ(r->object_id, 2003u);   // copied whatever the outcome
  EXPECT_EQ(state_name(static_cast<BlockState>(r->state)), std::string("refused"));
  registered(object, kRegistered, 2004);
  r = tracked(object);
  EXPECT_TRUE(r->register_failed && r->registered);
  EXPECT_EQ(r->object_id, 2004u);
  EXPECT_EQ(state_name(static_cast<BlockState>(r->state)), std::string("object"));
  registered(object, kRefused, 2004);
  EXPECT_EQ(state_name(static_cast<BlockState>(tracked(object)->state)), std::string("object"));
  on_remove(object);
  r = tracked(object);
  EXPECT_TRUE(r->removed);
  EXPECT_EQ(state_name(static_cast<BlockState>(r->state)), std::string("removed"));
  registered(object, kRegistered, 2005);
  r = tracked(object);
  EXPECT_FALSE(r->removed);   // back in the simulation
  EXPECT_EQ(state_name(static_cast<BlockState>(r->state)), std::string("object"));
  on_release(object);
}

// An object whose block the core never saw: no record is made, and its registration says seen=0.
TEST_F(Events, UntrackedObjects) {
  set_tracing(true);
  unsigned untracked[16] = {script_object_type.vtable_word()};
  on_add(untracked);
  registered(untracked, kRegistered, 2006);
  EXPECT_EQ(journal_back(), line("0x%08x\tSimObject::registerObject\tresult=1\tseen=0\n", untracked));
  on_remove(untracked);
  EXPECT_EQ(tracked_count(), 0u);
  EXPECT_FALSE(tracked(untracked));
}

// Object events that still name a released address (its memory kept readable, as a heap's free
// list does) bring no record back.
TEST_F(Events, RecordGoneAfterRelease) {
  unsigned* object = new_object();
  on_add(object);
  registered(object, kRegistered, 2007);
  on_release(object);
  EXPECT_FALSE(tracked(object));
  on_add(object);
  registered(object, kRegistered, 2008);
  on_remove(object);
  EXPECT_FALSE(tracked(object));
  EXPECT_EQ(tracked_count(), 0u);
}

TEST_F(Events, NullBlocks) {
  set_tracing(true);
  on_alloc(nullptr, 512u << 20, nullptr, nullptr);
  EXPECT_EQ(tracked_count(), 0u);
  on_release(nullptr);
  EXPECT_EQ(journal_lines(), (std::vector<std::string>{"0x00000000\tALLOC\tlength=536870912\n",
                                                       "0x00000000\tDEALLOC\n"}));
}

// The host hands an address out again without a release in between: the old block is forgotten,
// the new one starts as a plain block (the rule the journal's readers apply too).
TEST_F(Events, ReusedAddressStartsFresh) {
  unsigned* object = new_object();
  on_add(object);
  registered(object, kRegistered, 2009);
  on_alloc(object, 100, nullptr, nullptr);
  auto r = tracked(object);
  EXPECT_EQ(r->length, 100u);
  EXPECT_FALSE(r->added || r->registered);
  EXPECT_EQ(r->class_name, nullptr);
  EXPECT_EQ(r->object_id, 0u);
  EXPECT_EQ(state_name(static_cast<BlockState>(r->state)), std::string("block"));
  EXPECT_EQ(tracked_count(), 1u);
  on_release(object);
}

// The debug lines on standard output show a class name by the rule of names, like every other
// place (a line end or a byte no UTF-8 holds would otherwise reach a log file raw). Standard
// output is the process's own, so the case runs in a process of its own.
TEST(EventsAlone, DebugLinesShowClassNamesByTheRuleOfNames) {
  ProcessResult r = run_test_alone("Events.DISABLED_DebugLinesShowClassNamesByTheRuleOfNames");
  EXPECT_EQ(r.exit_code, 0) << lf_text(r.out);
  std::string out = lf_text(r.out);
  EXPECT_NE(out.find(":::CONSTRUCTED .?AVGegner_\\xff\\x0a\\\\@@\n:::DESTRUCTED .?AVGegner_\\xff\\x0a\\\\@@\n"),
            std::string::npos) << out;
}

TEST_F(Events, DISABLED_DebugLinesShowClassNamesByTheRuleOfNames) {
  static FakeTypeRecords odd_type{".?AVGegner_\xff\n\\@@"};
  Zelvin_debug_objects = 1;
  unsigned* object = new_object();
  object[0] = odd_type.vtable_word();
  on_add(object);
  on_remove(object);
  on_release(object);
  Zelvin_debug_objects = 0;
  std::fflush(stdout);
}

// Once the journal is full, tracing takes no block from the plug-in's heap: records go into
// chunks the journal reuses, and the table of chunk pointers reuses its emptied pages (one page
// covers 2^20 records). Counted both by the tracer's own heap and by operator new, over a stretch
// that crosses a page boundary wherever earlier tests left the journal's sequence.
TEST_F(Events, SteadyTracingAllocatesNothing) {
  set_tracing(true);
  unsigned* object = new_object();   // its storage reused by every cycle, as a host's heap may
  on_release(object);
  auto cycle = [&] {   // five events: alloc, onAdd, register, onRemove, release
    on_alloc(object, 48, nullptr, nullptr);
    on_add(object);
    on_register(object, kRegistered);
    on_remove(object);
    on_release(object);
  };
  constexpr std::uint64_t kPageRecords = std::uint64_t(1) << 20;   // a million lines
  auto page = [] { return tracer.journal()->end_sequence() / kPageRecords; };
  // Past 12,501 lines (the journal is full) and then past a millionth line, until the lines before
  // it have all fallen off: every chunk the steady journal needs has been made once.
  auto past_a_page_boundary = [&] {
    for (std::uint64_t start = page(); page() == start;) cycle();
    for (int i = 0; i < 4000; ++i) cycle();
  };
  for (int i = 0; i < 4000; ++i) cycle();
  ASSERT_EQ(journal_size(), 12501u);
  past_a_page_boundary();
  std::size_t tracer_before = tracer_heap_allocations(), plugin_before = plugin_allocations;
  std::uint64_t page_before = page();
  past_a_page_boundary();
  // Read before any check: a failed check's message takes blocks of its own.
  std::size_t tracer_taken = tracer_heap_allocations() - tracer_before, plugin_taken = plugin_allocations - plugin_before;
  EXPECT_EQ(page(), page_before + 1);
  EXPECT_EQ(tracer_taken, 0u);
  EXPECT_EQ(plugin_taken, 0u);
  EXPECT_EQ(journal_size(), 12501u);
  EXPECT_EQ(tracked_count(), 0u);
}

}  // namespace
