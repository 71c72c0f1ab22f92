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

// A load refused at any stage can be tried again and is refused again for the same reason, with
// the same message: hooks made by the first try (whose module stays pinned) do not hide it.
TEST(Attach, SecondLoadAfterARefusedOneReportsTheSameCause) {
  struct Case { const char* option; const char* name; std::string message; };
  const Case cases[] = {
      {"--break", "tsf_BlCon__evaluate", "VIDizor | Cannot find function tsf_BlCon__evaluate!"},
      {"--break", "op__new", "VIDizor | Cannot find function op__new!"},
      {"--break", "SimObject__onRemove", "VIDizor | Cannot find function SimObject__onRemove!"},
      {"--decoy", "SimObject__registerObject",
       "VIDizor | Failed to create hook for SimObject__registerObject: MH_ERROR_NOT_EXECUTABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.name);
    HostRun run = run_host("echo(\"again=\", loadPlugin(\"" + plugin_path() + "\"));"
                           "$b = alloc(16); free($b); objectJournal(1);",
                           {c.option, c.name});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string refused = "Plugin failed to load: " + plugin_path();
    EXPECT_EQ(run.lines, (std::vector<std::string>{c.message, refused, c.message, refused, "again=0",
                                                   "Unknown command: objectJournal"}));
  }
}

// FreeLibrary (the host's unloadPlugin) does not unload Zelvin: the module is pinned, so its hooks
// and commands keep working and tracing goes on; its detach lines come once, at process exit.
TEST(Attach, UnloadPluginLeavesZelvinLoadedAndTracing) {
  std::string script = "echo(\"u=\", unloadPlugin(\"" + plugin_path() + "\"));" +
                       "objectJournal(1); objectJournalSetLineLimit(5);" + kAfterFailedLoad +
                       "$c = alloc(8); free($c);"
                       "echo(\"count=\", objectJournalGetLineCount());";
  HostRun run = run_host(script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "u"), "1");
  EXPECT_EQ(echoed(run, "left"), "0");
  EXPECT_EQ(echoed(run, "count"), "2");   // the block's two lines, after the script cleared the journal
  EXPECT_EQ(run.lines.back(), "count=2");
  const std::string detach = "Zelvin: deinit'd\n";
  EXPECT_EQ(run.out.find(detach), run.out.size() - detach.size()) << run.out;
  EXPECT_NE(run.out.find("Alloc: "), std::string::npos);
}

}  // namespace
