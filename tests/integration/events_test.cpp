// Journal and debug lines of every event, byte for byte, from the real plug-in in the host.
#include <gtest/gtest.h>

#include "tests/integration/host_run.h"

namespace {

// The console lines from the first journal line printed to the script's "end" marker.
std::vector<std::string> printed_journal(const HostRun& run) {
  std::vector<std::string> lines;
  // Nothing is collected until the "journal:" marker, and neither marker is kept. If that marker
  // is missing the result is empty, which the callers then report as a mismatch.
  bool in = false;
  for (const std::string& l : run.lines) {
    if (l == "journal:") { in = true; continue; }
    if (l == "end") break;
    if (in) lines.push_back(l);
  }
  return lines;
}

TEST(Events, JournalLinesForEveryEventInOrder) {
  // Addresses are taken while the objects still exist, since a deleted name can no longer be
  // looked up. Tracing goes off before the echoes and the printing, so those steps cannot add
  // lines to the journal under test.
  HostRun run = run_host(
      "objectJournal(1);"
      "$a = alloc(64); free($a);"
      "new ScriptObject(Obj1); $o = addressOf(Obj1); delete(Obj1);"
      "new RefusedObject(Nope);"
      "$s = addressOf(new SimSet());"
      "alloc(300000000); free(0);"
      "$h = addressOf(HostSettings); delete(HostSettings);"
      "objectJournal(0);"
      "echo(\"a=\", $a); echo(\"o=\", $o); echo(\"s=\", $s); echo(\"h=\", $h);"
      "echo(\"journal:\"); objectJournalPrintJournal(); echo(\"end\");");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Names in braces stand for addresses. A, O, S and H are given from the script's echoes; F, R, G
  // and HF belong to blocks the script has no address for. The registerObject line follows onAdd
  // because it carries the result, known only once the host's function has returned. A failed
  // allocation is still journalled, with address zero and the length asked for, and so is freeing
  // null.
  std::string why = match_lines(printed_journal(run),
                                {
                                    "{A}\tALLOC\tlength=64",
                                    "{A}\tDEALLOC",
                                    // the object, then its field dictionary allocated and its
                                    // onAdd run inside the host's registerObject
                                    "{O}\tALLOC\tlength=72",
                                    "{F}\tALLOC\tlength=32",
                                    "{O}\tSimObject::onAdd\t.?AVScriptObject@@",
                                    "{O}\tSimObject::registerObject\tresult=1\tseen=1",
                                    "{O}\tSimObject::onRemove",
                                    "{F}\tDEALLOC",
                                    "{O}\tDEALLOC",
                                    // the host refuses the registration and releases the block
                                    "{R}\tALLOC\tlength=64",
                                    "{R}\tSimObject::registerObject\tresult=0\tseen=1",
                                    "{R}\tDEALLOC",
                                    "{S}\tALLOC\tlength=80",
                                    "{G}\tALLOC\tlength=32",
                                    "{S}\tSimObject::onAdd\t.?AVSimSet@@",
                                    "{S}\tSimObject::registerObject\tresult=1\tseen=1",
                                    "0x00000000\tALLOC\tlength=300000000",
                                    "0x00000000\tDEALLOC",
                                    // a start-up object: the registry never saw its blocks
                                    "{H}\tSimObject::onRemove",
                                    "{HF}\tDEALLOC",
                                    "{H}\tDEALLOC",
                                },
                                {{"A", echoed(run, "a")}, {"O", echoed(run, "o")}, {"S", echoed(run, "s")}, {"H", echoed(run, "h")}});
  // An empty string means that all lines matched; otherwise the text tells what differed.
  EXPECT_EQ(why, "");
  // The debug switches were never turned on, so standard output holds nothing but the detach
  // lines.
  EXPECT_EQ(run.out, kDetachLines);
}

// A block allocated before the hooks went live has no record: registering the object that lives in
// it again reports seen=0, while an object allocated afterwards reports seen=1.
TEST(Events, SeenOnlyForBlocksAllocatedAfterTheHook) {
  // Late is created while the journal is still off, yet must report seen=1: blocks are recorded
  // from the moment the hooks are live, whether or not tracing is on. HostSettings was made at
  // host start-up, before the hooks.
  HostRun run = run_host(
      "new ScriptObject(Late);"
      "objectJournal(1);"
      "reregister(HostSettings); reregister(Late);"
      "objectJournal(0);"
      "echo(\"h=\", addressOf(HostSettings)); echo(\"l=\", addressOf(Late));"
      "echo(\"journal:\"); objectJournalPrintJournal(); echo(\"end\");");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Registering again takes the object out first, which frees its field dictionary, and then
  // allocates a new one. The object's own block is neither freed nor allocated, so seen depends on
  // its first allocation alone.
  std::string why = match_lines(printed_journal(run),
                                {
                                    "{H}\tSimObject::onRemove",
                                    "{HF}\tDEALLOC",
                                    "{HG}\tALLOC\tlength=32",
                                    "{H}\tSimObject::onAdd\t.?AVScriptObject@@",
                                    "{H}\tSimObject::registerObject\tresult=1\tseen=0",
                                    "{L}\tSimObject::onRemove",
                                    "{LF}\tDEALLOC",
                                    "{LG}\tALLOC\tlength=32",
                                    "{L}\tSimObject::onAdd\t.?AVScriptObject@@",
                                    "{L}\tSimObject::registerObject\tresult=1\tseen=1",
                                },
                                {{"H", echoed(run, "h")}, {"L", echoed(run, "l")}});
  EXPECT_EQ(why, "");
}

TEST(Events, DebugLinesForAnyNonZeroValue) {
  // The two switches are independent and negative values count as on. Dbg1 is made with only the
  // object switch set, so its blocks print no Alloc lines, and Quiet comes after both are off and
  // must leave no trace.
  HostRun run = run_host(
      "$Zelvin_debug_memory = -1;"
      "$b = alloc(24); free($b); alloc(300000000);"
      "$Zelvin_debug_memory = 0; $Zelvin_debug_objects = -7;"
      "new ScriptObject(Dbg1); delete(Dbg1);"
      "$Zelvin_debug_objects = 0;"
      "new ScriptObject(Quiet); delete(Quiet);"
      "echo(\"b=\", $b);");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string b = echoed(run, "b").substr(2);   // debug lines carry no 0x prefix
  // The whole output is compared, so an extra line fails as surely as a missing one. The refused
  // allocation of 300000000 bytes prints a zero address.
  EXPECT_EQ(run.out, "Alloc: " + b + ", 24 bytes\n--Dealloc: " + b +
                         "\nAlloc: 00000000, 300000000 bytes\n"
                         ":::CONSTRUCTED .?AVScriptObject@@\n:::DESTRUCTED .?AVScriptObject@@\n" +
                         kDetachLines);
}

TEST(Events, LastErrorOfTheHostAllocatorSurvives) {
  // The Windows last-error value belongs to the calling thread, and journalling or printing inside
  // the allocation hook may overwrite it. The first call runs with both off and the second with
  // both on; the host must read the same value each time.
  HostRun run = run_host(
      "echo(\"plain=\", allocLastError(16));"
      "objectJournal(1); $Zelvin_debug_memory = 1;"
      "echo(\"traced=\", allocLastError(16));");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "plain"), "23130");
  EXPECT_EQ(echoed(run, "traced"), "23130");
}

TEST(Events, HostThreadsWithTracingOn) {
  // The small limit keeps the journal full during most of the run, so lines are dropped while
  // other threads are adding theirs.
  HostRun run = run_host(
      "objectJournalSetLineLimit(40); objectJournal(1);"
      "echo(\"left=\", stressThreads(8, 3000));"
      "echo(\"count=\", objectJournalGetLineCount());"
      "objectJournal(0); echo(\"journal:\"); objectJournalPrintJournal(); echo(\"end\");");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "left"), "0");
  // A full journal holds one line more than its limit: 40 gives 41.
  EXPECT_EQ(echoed(run, "count"), "41");
  std::vector<std::string> lines = printed_journal(run);
  // Stops here on a wrong count, because the loop below would pass without checking anything if
  // the journal were empty.
  ASSERT_EQ(lines.size(), 41u);
  // Every line is one whole event line: no torn or interleaved text.
  for (const std::string& l : lines) {
    // Cuts off the address, "0x" and eight digits, so the rest begins at the tab. A shorter line
    // becomes empty and counts as unknown; without the size test, substr would throw on a line of
    // fewer than 10 characters.
    std::string rest = l.size() > 10 ? l.substr(10) : "";
    // Lengths and class names vary, so those two kinds are matched by their beginning only. The
    // others must match to the last character, which exposes text from another thread stuck to the
    // end.
    bool known = rest.rfind("\tALLOC\tlength=", 0) == 0 || rest == "\tDEALLOC" ||
                 rest.rfind("\tSimObject::onAdd\t.?AV", 0) == 0 ||
                 rest == "\tSimObject::registerObject\tresult=1\tseen=1" || rest == "\tSimObject::onRemove";
    EXPECT_TRUE(known) << l;
  }
}

TEST(Events, CommandsThroughTheConsole) {
  HostRun run = run_host(
      "objectJournal(\"TrUe\"); objectJournal(\"5abc\"); objectJournal(\"on\"); objectJournal(\"\");"
      "objectJournal(-1);"
      "$x = alloc(8); free($x); $y = alloc(8); free($y);"
      "echo(\"count=\", objectJournalGetLineCount());"
      "echo(\"limit=\", objectJournalGetLineLimit());"
      "objectJournalSetLineLimit(0); objectJournalSetLineLimit(\"abc\"); objectJournalSetLineLimit(2);"
      "echo(\"limit2=\", objectJournalGetLineLimit());"
      "echo(\"pop=\", objectJournalPopLines(2)); objectJournalPopLines(0);"
      "echo(\"clear=\", objectJournalClear());"
      "echo(\"clear2=\", objectJournalClear());"
      "echo(\"printed=\", objectJournalPrintJournal());"
      "echo(\"drops=\", objectJournalGetDropCount()); objectJournalGetDropCount(1);");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> messages;
  for (const std::string& l : run.lines)
    if (l.rfind("Zelvin is", 0) == 0 || l.rfind("objectJournal", 0) == 0) messages.push_back(l);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Zelvin is enabled.", "Zelvin is already enabled.", "Zelvin is disabled.",
                          "Zelvin is already disabled.", "Zelvin is enabled.",
                          "objectJournalSetLineLimit() - can't have limit less than 1",
                          "objectJournalSetLineLimit() - can't have limit less than 1",
                          "objectJournalPopLines() - can't remove less than one line",
                          "objectJournalGetDropCount: wrong number of arguments. Usage: objectJournalGetDropCount ()"}));
  EXPECT_EQ(echoed(run, "count"), "4");
  EXPECT_EQ(echoed(run, "limit"), "12500");
  EXPECT_EQ(echoed(run, "limit2"), "2");
  EXPECT_EQ(echoed(run, "pop"), "2");   // of the 3 that the lowered limit left
  EXPECT_EQ(echoed(run, "clear"), "1");
  EXPECT_EQ(echoed(run, "clear2"), "0");
  EXPECT_EQ(echoed(run, "printed"), "0");
  EXPECT_EQ(echoed(run, "drops"), "0");
}

}  // namespace
