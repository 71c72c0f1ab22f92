// The detours against fake host functions: each calls its host function once and passes its
// arguments and result through, keeps the host's last error, leaves the tracer's own events (and
// those nested inside a host function) in order, and keeps every failure of the plug-in's own
// work inside. What each event means is events_test.cpp's.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "hostbind/memory/host_access.h"
#include "tests/support/fake_type_records.h"
#include "tests/support/process.h"
#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/base/heap.h"
#include "tracer/commands/commands.h"
#include "tracer/state/thread_block.h"

namespace {

// The class of the objects the tests create, with Microsoft-layout type records as the type
// queries expect.
FakeTypeRecords script_object_type{".?AVScriptObject@@"};

// Host stand-ins. Each counts its calls; new and delete set the last-error value as a system
// heap may, so the detours' save/restore shows.
int host_calls = 0;
bool refuse_registration = false;
unsigned next_id = 2000;

void* __fastcall fake_new(unsigned size, void* edx) {
  ++host_calls;
  EXPECT_EQ(edx, reinterpret_cast<void*>(0xEDEDEDED));
  SetLastError(0x5A5A);
  return size > (256u << 20) ? nullptr : std::calloc(1, size);
}
unsigned __fastcall fake_delete(unsigned* block, void*) {
  ++host_calls;
  std::free(block);
  SetLastError(0x6B6B);
  return 0xD0D0;
}
unsigned __fastcall fake_onAdd(unsigned*, void*) { ++host_calls; return 0; }   // result ignored for `added`
unsigned __fastcall fake_register(unsigned* object, void* edx) {
  ++host_calls;
  // Events the host raises inside its registration come before this object's line.
  void* inner = op__newHook(8, edx);
  op__deleteHook(static_cast<unsigned*>(inner), edx);
  object[kObjectId / 4] = next_id++;
  return refuse_registration ? 0xABCDEF00u : 0xABCDEF01u;   // upper bits are garbage
}
unsigned __fastcall fake_onRemove(unsigned*, void*) { ++host_calls; return 0x5E5E; }

void* const kEdx = reinterpret_cast<void*>(0xEDEDEDED);

std::string addr(const void* p) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
  return b;
}

class Detours : public TracerTest {
 protected:
  void SetUp() override {
    TracerTest::SetUp();
    op__newOriginal = &fake_new;
    op__deleteOriginal = &fake_delete;
    SimObject__onAddOriginal = &fake_onAdd;
    SimObject__registerObjectOriginal = &fake_register;
    SimObject__onRemoveOriginal = &fake_onRemove;
    host_calls = 0;
    refuse_registration = false;
  }
  unsigned* new_object() {
    auto* object = static_cast<unsigned*>(op__newHook(48, kEdx));
    object[0] = script_object_type.vtable_word();
    return object;
  }
};

TEST_F(Detours, JournalLinesInEventOrder) {
  set_tracing(true);
  unsigned* object = new_object();
  SimObject__onAddHook(object, kEdx);
  SimObject__registerObjectHook(object, kEdx);
  SimObject__onRemoveHook(object, kEdx);
  op__deleteHook(object, kEdx);
  std::vector<std::string> lines = journal_lines();
  ASSERT_EQ(lines.size(), 7u);
  std::string a = addr(object);
  EXPECT_EQ(lines[0], a + "\tALLOC\tlength=48\n");
  EXPECT_EQ(lines[1], a + "\tSimObject::onAdd\t.?AVScriptObject@@\n");
  // lines[2], [3]: the nested allocation and release inside registerObject
  EXPECT_NE(lines[2].find("\tALLOC\tlength=8\n"), std::string::npos);
  EXPECT_NE(lines[3].find("\tDEALLOC\n"), std::string::npos);
  EXPECT_EQ(lines[4], a + "\tSimObject::registerObject\tresult=1\tseen=1\n");
  EXPECT_EQ(lines[5], a + "\tSimObject::onRemove\n");
  EXPECT_EQ(lines[6], a + "\tDEALLOC\n");
}

TEST_F(Detours, HostResultsAndArgumentsPassThrough) {
  unsigned* object = new_object();
  EXPECT_EQ(SimObject__onAddHook(object, kEdx), 0u);
  EXPECT_EQ(SimObject__registerObjectHook(object, kEdx), 0xABCDEF01u);   // all 32 bits
  EXPECT_EQ(SimObject__onRemoveHook(object, kEdx), 0x5E5Eu);
  EXPECT_EQ(op__deleteHook(object, kEdx), 0xD0D0u);
  EXPECT_EQ(host_calls, 1 + 1 + (1 + 2) + 1 + 1);   // each host function exactly once per call
  object = new_object();
  refuse_registration = true;
  EXPECT_EQ(SimObject__registerObjectHook(object, kEdx), 0xABCDEF00u);
  EXPECT_TRUE(tracked(object)->register_failed);   // the core read the result the host gave
  op__deleteHook(object, kEdx);
}

// "Inside the tracer" nests: an inner scope, or a lock handle taken inside a scope, leaves the
// outer scope's mark in place when it ends, so a detour reached afterwards still passes through.
TEST_F(Detours, InsideTheTracerNests) {
  ASSERT_FALSE(inside_tracer());
  {
    TracerWork outer;
    {
      TracerWork inner;
      EXPECT_TRUE(inside_tracer());
    }
    EXPECT_TRUE(inside_tracer());
    { auto journal = tracer.journal(); EXPECT_TRUE(tracer_holds_lock()); }
    EXPECT_TRUE(inside_tracer());
    EXPECT_FALSE(tracer_holds_lock());
    { auto shard = tracer.shard_of(nullptr); }
    EXPECT_TRUE(inside_tracer());
    // A detour here is the tracer's own: it leaves no record.
    set_tracing(true);
    unsigned* block = static_cast<unsigned*>(op__newHook(16, kEdx));
    EXPECT_FALSE(tracked(block));
    EXPECT_EQ(journal_size(), 0u);
    op__deleteHook(block, kEdx);
  }
  EXPECT_FALSE(inside_tracer());
  { auto journal = tracer.journal(); }
  EXPECT_FALSE(inside_tracer());
}

// The detours keep the last error in the thread's block itself: the word the system's own
// functions read and write.
TEST(ThreadBlock, LastErrorWordIsTheSystems) {
  for (DWORD value : {0u, 5u, 0x5A5Au, 0xFFFFFFFFu}) {
    SetLastError(value);
    EXPECT_EQ(teb_last_error(), value);
    set_teb_last_error(value ^ 0x1234u);
    EXPECT_EQ(GetLastError(), value ^ 0x1234u);
  }
}

TEST_F(Detours, LastErrorIsTheHostsOwn) {
  set_tracing(true);
  Zelvin_debug_memory = -1;
  Zelvin_debug_objects = 1;
  unsigned* object = new_object();
  EXPECT_EQ(GetLastError(), 0x5A5Au);   // left by the host's allocator, not by our work
  SetLastError(0x1111);
  SimObject__onAddHook(object, kEdx);
  EXPECT_EQ(GetLastError(), 0x1111u);
  SimObject__onRemoveHook(object, kEdx);
  EXPECT_EQ(GetLastError(), 0x1111u);
  op__deleteHook(object, kEdx);
  EXPECT_EQ(GetLastError(), 0x6B6Bu);
}

TEST_F(Detours, HeapExhaustionStaysInsideTheDetour) {
  set_tracing(true);
  Zelvin_debug_objects = 1;
  unsigned* object = new_object();
  // Filled past the chunks an earlier clear kept as spares, to the end of a chunk, so that the
  // next record needs heap room.
  auto at_chunk_end = [] { return tracer.journal()->storage().next_append_needs_chunk(); };
  while (journal_size() < 3 * ObjectJournal::kRecordsPerChunk || !at_chunk_end()) journal_event(1);
  std::size_t lines_before = journal_size();
  int calls_before = host_calls;
  const char* argv[] = {"objectJournalGetDropCount"};
  int drops_before = TS_getDropCount(0, 1, argv);
  unsigned result;
  fail_allocations = true;   // every operator new of the plug-in throws std::bad_alloc
  result = SimObject__registerObjectHook(object, kEdx);
  SimObject__onAddHook(object, kEdx);
  fail_allocations = false;
  EXPECT_EQ(result, 0xABCDEF01u);
  EXPECT_EQ(host_calls, calls_before + 2 + 2);   // the nested new/delete of registerObject too
  EXPECT_EQ(journal_size(), lines_before);   // the lines were dropped
  EXPECT_EQ(TS_getDropCount(0, 1, argv), drops_before + 4);   // and counted
  auto r = tracked(object);   // the registry work was not
  EXPECT_TRUE(r->registered && r->added);
  op__deleteHook(object, kEdx);
  EXPECT_EQ(journal_size(), lines_before + 1);   // stored again once the heap gives
}

// A host whose print function allocates through its (hooked) operator new: the commands must
// not hold the tracer lock while they print, or the detour would wait for it for ever.
void allocating_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  printed.push_back(buffer);
  op__deleteHook(static_cast<unsigned*>(op__newHook(16, kEdx)), kEdx);
}

TEST_F(Detours, CommandsPrintOutsideTheLock) {
  tsh_BlPrintf = &allocating_print;
  const char* on[] = {"objectJournal", "1"};
  TS_trace(0, 2, on);                          // prints "Zelvin is enabled.": two events
  EXPECT_EQ(journal_size(), 2u);
  EXPECT_EQ(TS_print_journal(0, 1, on), 2);    // the lines it walked, not those added meanwhile
  EXPECT_EQ(journal_size(), 6u);
  EXPECT_EQ(printed.size(), 3u);
  const char* bad[] = {"objectJournalPopLines", "0"};
  EXPECT_EQ(TS_popLines(0, 2, bad), 0);
  EXPECT_EQ(journal_size(), 8u);
}

// A build whose own heap is the host's: the journal's storage released under the tracer lock
// reaches the hooked operator delete on the same thread, which must pass straight to the host
// rather than wait for the lock that thread holds. Waiting, it would hang with the lock held, so
// the case runs in a process of its own.
TEST(DetoursAlone, OwnReleasesUnderTheLockPassStraightToTheHost) {
  ProcessResult r = run_test_alone("Detours.DISABLED_OwnReleasesUnderTheLockPassStraightToTheHost");
  EXPECT_EQ(r.exit_code, 0) << "(-1: it hung: the clear waits for the tracer lock its own thread holds)\n"
                            << lf_text(r.out);
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << lf_text(r.out);
}

TEST_F(Detours, DISABLED_OwnReleasesUnderTheLockPassStraightToTheHost) {
  set_tracing(true);
  // More chunks than the journal keeps as spares: the clear gives the rest back to the heap.
  const std::size_t lines = 4 * ObjectJournal::kRecordsPerChunk;
  for (std::size_t i = 0; i < lines; ++i) journal_event(static_cast<unsigned>(i));
  int calls_before = host_calls;
  releases_reach_host = true;
  const char* argv[] = {"objectJournalClear"};
  int cleared = TS_clear(0, 1, argv);
  releases_reach_host = false;
  EXPECT_EQ(cleared, static_cast<int>(lines));
  EXPECT_GT(host_calls, calls_before);          // the release went to the host
  EXPECT_EQ(journal_size(), 0u);                // and was no event of the tracer's
}

}  // namespace
