#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/commands/commands.h"
#include "tracer/output/text/journal_walk.h"
#include "tracer/state/tracer_state.h"

namespace {

class Commands : public TracerTest {
 protected:
  void lines(int n) {
    bool was = tracer.tracing();
    set_tracing(true);
    for (int i = 0; i < n; ++i) journal_event(i);
    set_tracing(was);
  }
  int call(int (*cb)(unsigned, int, const char**), const char* arg = nullptr) {
    const char* argv[] = {"cmd", arg};
    return cb(0, arg ? 2 : 1, argv);
  }
  void call(void (*cb)(unsigned, int, const char**), const char* arg) {
    const char* argv[] = {"cmd", arg};
    cb(0, 2, argv);
  }
};

TEST_F(Commands, TraceArgumentReading) {
  struct Case { const char* arg; bool on; };
  const Case cases[] = {{"true", true}, {"TrUe", true}, {"1", true}, {"-1", true}, {"5abc", true},
                        {" 7", true},   {"on", false},  {"false", false}, {"0", false}, {"", false}};
  for (const Case& c : cases) {
    set_tracing(!c.on);
    call(TS_trace, c.arg);
    EXPECT_EQ(tracer.tracing(), c.on) << '"' << c.arg << '"';
  }
}

// A missing argument reads as off (the host checks the count, but the text may still be null).
TEST_F(Commands, TraceWithoutItsArgumentReadsOff) {
  set_tracing(true);
  const char* argv[] = {"objectJournal", nullptr};
  TS_trace(0, 2, argv);
  EXPECT_FALSE(tracer.tracing());
  EXPECT_EQ(printed, std::vector<std::string>{"Zelvin is disabled."});
}

TEST_F(Commands, TraceMessages) {
  call(TS_trace, "1");
  call(TS_trace, "1");
  call(TS_trace, "0");
  call(TS_trace, "0");
  EXPECT_EQ(printed, (std::vector<std::string>{"Zelvin is enabled.", "Zelvin is already enabled.",
                                               "Zelvin is disabled.", "Zelvin is already disabled."}));
}

TEST_F(Commands, TracingSwitchesLeaveTheJournal) {
  lines(4);
  call(TS_trace, "1");
  call(TS_trace, "0");
  EXPECT_EQ(call(TS_getLineCount), 4);
}

TEST_F(Commands, SetLineLimit) {
  for (const char* bad : {"0", "-5", "abc"}) {
    printed.clear();
    call(TS_setLineLimit, bad);
    EXPECT_EQ(printed, std::vector<std::string>{"objectJournalSetLineLimit() - can't have limit less than 1"});
    EXPECT_EQ(call(TS_getLineLimit), 12500);
  }
  printed.clear();
  call(TS_setLineLimit, "1");
  EXPECT_EQ(call(TS_getLineLimit), 1);
  EXPECT_TRUE(printed.empty());
}

TEST_F(Commands, LoweredLimitDropsTheOldestLinesAtOnce) {
  lines(20);
  call(TS_setLineLimit, "5");
  EXPECT_EQ(call(TS_getLineCount), 6);
  EXPECT_EQ(journal_front(), alloc_line(14));
  lines(3);
  EXPECT_EQ(call(TS_getLineCount), 6);
}

TEST_F(Commands, PopLines) {
  struct Case { int lines; const char* arg; int result; int left; bool message; };
  const Case cases[] = {{10, "3", 3, 7, false}, {2, "3", 2, 0, false}, {0, "3", 0, 0, false},
                        {4, "0", 0, 4, true},   {4, "-2", 0, 4, true}, {4, "x", 0, 4, true}};
  for (const Case& c : cases) {
    tracer.journal()->clear();
    printed.clear();
    lines(c.lines);
    EXPECT_EQ(call(TS_popLines, c.arg), c.result) << c.arg;
    EXPECT_EQ(call(TS_getLineCount), c.left) << c.arg;
    EXPECT_EQ(printed.size(), c.message ? 1u : 0u) << c.arg;
    if (c.message) {
      EXPECT_EQ(printed[0], "objectJournalPopLines() - can't remove less than one line");
    }
  }
  tracer.journal()->clear();
  lines(10);
  call(TS_popLines, "3");
  EXPECT_EQ(journal_front(), alloc_line(3));   // the oldest went first
}

TEST_F(Commands, Clear) {
  lines(7);
  EXPECT_EQ(call(TS_clear), 7);
  EXPECT_EQ(call(TS_getLineCount), 0);
  EXPECT_EQ(call(TS_clear), 0);
  EXPECT_TRUE(printed.empty());
}

TEST_F(Commands, PrintJournalVerbatimOneCallPerLine) {
  EXPECT_EQ(call(TS_print_journal), 0);
  EXPECT_TRUE(printed.empty());
  set_tracing(true);
  for (unsigned i = 0; i < 5; ++i) journal_record({JournalKind::Dealloc, 0, 0, 0, i, 0, 0});
  static const char kName[] = "100%s %d";   // printed as text, not as a format
  journal_record({JournalKind::OnAdd, 0, 0, 0, 5, reinterpret_cast<std::uintptr_t>(kName), 0});
  EXPECT_EQ(call(TS_print_journal), 6);
  EXPECT_EQ(printed, (std::vector<std::string>{"0x00000000\tDEALLOC\n", "0x00000001\tDEALLOC\n",
                                               "0x00000002\tDEALLOC\n", "0x00000003\tDEALLOC\n",
                                               "0x00000004\tDEALLOC\n", "0x00000005\tSimObject::onAdd\t100%s %d\n"}));
  EXPECT_EQ(call(TS_getLineCount), 6);
}

// A journal whose snapshot the plug-in's heap cannot hold in one block is still printed whole.
TEST_F(Commands, PrintJournalLargerThanOneHeapBlock) {
  set_limit(30000);
  lines(20000);
  printed.reserve(20000);
  largest_allocation = 64 * 1024;
  int count = call(TS_print_journal);
  largest_allocation = 0;
  EXPECT_EQ(count, 20000);
  ASSERT_EQ(printed.size(), 20000u);
  EXPECT_EQ(printed.front(), alloc_line(0));
  EXPECT_EQ(printed.back(), alloc_line(19999));
}

// Each print pops the two oldest lines and adds one, as a host script or another thread may while
// the journal prints.
void popping_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  printed.push_back(va_arg(args, const char*));
  va_end(args);
  const char* argv[] = {"objectJournalPopLines", "2"};
  TS_popLines(0, 2, argv);
  journal_event(999999);
}

// The print shows the journal as it was when the command ran: every line held then, in order,
// and none added since, also from a heap that would refuse a copy of it (16 KiB at most), and
// the walk is whole.
TEST_F(Commands, PrintJournalShowsTheJournalAsItWasWhenThePrintBegan) {
  for (std::size_t heap : {std::size_t(0), std::size_t(16 * 1024)}) {
    tracer.journal()->clear();
    printed.clear();
    lines(5000);
    largest_allocation = heap;
    tsh_BlPrintf = &popping_print;
    set_tracing(true);
    int count = call(TS_print_journal);
    largest_allocation = 0;
    EXPECT_EQ(count, 5000) << heap;
    ASSERT_EQ(printed.size(), 5000u) << heap;
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(printed[i], alloc_line(i)) << heap;
  }
  auto popping_sink = [](const char*, std::size_t, void*) {
    popping_print("%s", "");
    return true;
  };
  bool whole = false;
  journal_walk(popping_sink, nullptr, &whole);
  EXPECT_TRUE(whole);
}

}  // namespace
