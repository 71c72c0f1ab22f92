// Attach and detach of the real plug-in inside the stand-in host.
#include <gtest/gtest.h>

#include <regex>

#include "tests/integration/host_run.h"

namespace {

const char* const kCommands[] = {"objectJournal", "objectJournalGetLineCount", "objectJournalGetLineLimit",
                                 "objectJournalSetLineLimit", "objectJournalPopLines", "objectJournalClear",
                                 "objectJournalPrintJournal", "objectJournalGetDropCount"};

TEST(Attach, TwoStartupLinesThenDetachLinesOnce) {
  HostRun run = run_host("echo(\"done\");");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  EXPECT_TRUE(std::regex_match(run.lines[0], std::regex("    object_journal pointer: 0x[0-9a-f]{8}"))) << run.lines[0];
  EXPECT_EQ(run.lines[1], "Zelvin (v1.0.0-release): init'd");
  EXPECT_EQ(run.lines[2], "done");
  EXPECT_EQ(run.out, kDetachLines);
}

TEST(Attach, DetachWithTracingOnPrintsOneLine) {
  HostRun run = run_host("objectJournal(1);");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.lines.back(), "Zelvin is enabled.");
  EXPECT_EQ(run.out, "Zelvin: deinit'd\n");
}

// After a refused load the host keeps working: its engine entries no longer lead into the
// plug-in, the bound variables stay writable, and none of the commands exists.
const char* const kAfterFailedLoad =
    "$Zelvin_debug_memory = 1; $Zelvin_debug_objects = 1;"
    "$a = alloc(40); free($a);"
    "new ScriptObject(After1); new SimGroup(After2); delete(After1); delete(After2);"
    "echo(\"left=\", stressThreads(4, 300));"
    "objectJournal(1); objectJournalGetLineCount(); objectJournalGetLineLimit(); objectJournalSetLineLimit(5);"
    "objectJournalPopLines(1); objectJournalClear(); objectJournalPrintJournal(); objectJournalGetDropCount();"
    "echo(\"alive\");";

TEST(Attach, EachHookFailureRefusesTheLoad) {
  struct Row { const char* name; };
  const Row rows[] = {{"op__new"}, {"op__delete"}, {"SimObject__onAdd"}, {"SimObject__registerObject"},
                      {"SimObject__onRemove"}};
  for (const Row& row : rows) {
    for (bool decoy : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (decoy ? " decoy" : " break"));
      HostRun run = run_host(kAfterFailedLoad, {decoy ? "--decoy" : "--break", row.name});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      std::vector<std::string> expected = {
          decoy ? std::string("VIDizor | Failed to create hook for ") + row.name + ": MH_ERROR_NOT_EXECUTABLE"
                : std::string("VIDizor | Cannot find function ") + row.name + "!",
          "Plugin failed to load: " + plugin_path(),
          "left=0"};
      for (const char* c : kCommands) expected.push_back(std::string("Unknown command: ") + c);
      expected.push_back("alive");
      EXPECT_EQ(run.lines, expected);
      // Debug switches are on, yet nothing is printed: no detour runs any more.
      EXPECT_EQ(run.out, kDetachLines);
    }
  }
}

TEST(Attach, UnloadedPluginIsNeverReached) {
  std::string script = "echo(\"u=\", unloadPlugin(\"" + plugin_path() + "\"));" +
                       "objectJournal(1); objectJournalSetLineLimit(5);" + kAfterFailedLoad +
                       "echo(\"count=\", objectJournalGetLineCount());";
  HostRun run = run_host(script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "u"), "1");
  EXPECT_EQ(echoed(run, "left"), "0");
  EXPECT_EQ(echoed(run, "count"), "0");   // cleared by the script
  EXPECT_EQ(run.lines.back(), "count=0");
  // The module stays mapped (pinned), so its hooks and commands keep working; its detach
  // comes once, at process exit.
  const std::string detach = "Zelvin: deinit'd\n";
  EXPECT_EQ(run.out.find(detach), run.out.size() - detach.size()) << run.out;
  EXPECT_NE(run.out.find("Alloc: "), std::string::npos);
}

}  // namespace
