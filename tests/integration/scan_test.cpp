// The reachability scan in the host: every planted case in its state, read back from the saved
// registry's reach and held_by columns, the held-by chain of a held block, and a scan while threads
// allocate.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/integration/host_run.h"
#include "tests/support/scratch_files.h"

namespace {

struct SavedRow {
  unsigned length = 0;
  std::string reach, held_by;
};

// address -> row of a saved registry (its columns found by name in the column row).
std::map<std::string, SavedRow> saved_rows(const std::string& text) {
  std::map<std::string, SavedRow> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);   // the session header
  std::getline(in, line);
  std::vector<std::string> names = split(line, '\t');
  auto column = [&](const char* name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return names.size();
  };
  std::size_t length = column("length"), reach = column("reach"), held_by = column("held_by");
  while (std::getline(in, line)) {
    std::vector<std::string> f = split(line, '\t');
    if (f.size() != names.size()) continue;
    rows[f[0]] = SavedRow{static_cast<unsigned>(std::stoul(f[length])), f[reach], f[held_by]};
  }
  return rows;
}

// Each case plants one block (its address echoed under the key), then one scan judges them all.
struct Planted {
  const char* key;
  const char* plant;     // a script expression that gives the block's address
  const char* reach;     // what the scan must find
};

const Planted kPlanted[] = {
    {"lost", "allocLost(100)", "lost"},
    {"held", "allocHeld(60)", "held"},
    {"dropped_head", "allocChain(3, 16, 0)", "lost"},
    {"kept_head", "allocChain(3, 24, 1)", "held"},
    {"interior", "allocInterior(40)", "held (interior)"},
    {"in_malloc", "allocInMalloc(44)", "held"},
    {"on_thread", "allocOnThread(52)", "held"},
    {"registered", "addressOf(new ScriptObject(Kept))", "held"},
    {"removed", "removeObject(new ScriptObject(Gone))", "lost"},
};

}  // namespace

TEST(Scan, EveryPlantedCaseInItsStateAndTheChainsHeldBy) {
  ScratchDir dir("scan");
  std::string file = dir.file("scan.registry");
  std::string script = "objectJournal(true);";
  for (const Planted& p : kPlanted) script += std::string("$") + p.key + " = " + p.plant + ";";
  for (const Planted& p : kPlanted) script += std::string("echo(\"") + p.key + "=\", $" + p.key + ");";
  script +=
      "wipeStack();"
      "echo(\"scan=\", objectRegistryScan(0));"
      "echo(\"rows=\", objectRegistrySave(" + script_text(file) + "));"
      "$tail = chainLink($kept_head, 24, 2); echo(\"kept_tail=\", $tail);"
      "echo(\"dropped_mid=\", chainLink($dropped_head, 16, 1));"
      "echo(\"dropped_tail=\", chainLink($dropped_head, 16, 2));"
      "echo(\"kept_mid=\", chainLink($kept_head, 24, 1));"
      "echo(\"links=\", objectRegistryHeldBy($tail));"
      "echo(\"held_links=\", objectRegistryHeldBy($held));"
      "stopThreads();";
  HostRun run = run_host(script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, SavedRow> rows = saved_rows(read_file(file));
  ASSERT_FALSE(rows.empty()) << run.err;

  for (const Planted& p : kPlanted) {
    std::string address = echoed(run, p.key);
    ASSERT_TRUE(rows.count(address)) << p.key << " " << address << "\n" << run.err;
    EXPECT_EQ(rows[address].reach, p.reach) << p.key << " held by " << rows[address].held_by << "\n" << run.err;
  }
  // A dropped chain: its head lost, the rest held by lost, each by the block before it (through
  // its last word).
  const std::string head = echoed(run, "dropped_head"), mid = echoed(run, "dropped_mid"),
                    tail = echoed(run, "dropped_tail");
  EXPECT_EQ(rows[mid].reach, "lost, held by lost");
  EXPECT_EQ(rows[tail].reach, "lost, held by lost");
  EXPECT_EQ(rows[mid].held_by, head + "+12");
  EXPECT_EQ(rows[tail].held_by, mid + "+12");
  EXPECT_EQ(rows[head].held_by, "-");
  // A kept chain: held all along, out to the global that keeps its head.
  EXPECT_EQ(rows[echoed(run, "kept_tail")].reach, "held");
  EXPECT_EQ(rows[echoed(run, "kept_tail")].held_by, echoed(run, "kept_mid") + "+20");
  EXPECT_EQ(rows[echoed(run, "kept_head")].held_by.rfind("root:zelvin_host.exe .bss+0x", 0), 0u)
      << rows[echoed(run, "kept_head")].held_by;
  EXPECT_EQ(rows[echoed(run, "on_thread")].held_by.rfind("root:stack of thread ", 0), 0u)
      << rows[echoed(run, "on_thread")].held_by;
  // Lost: the lone block, the dropped head and the removed object; held by lost: the chain's two.
  EXPECT_EQ(echoed(run, "scan"), "5");

  // The chain printed from its root: the global, then the head, the middle block and the tail.
  EXPECT_EQ(echoed(run, "links"), "3");
  EXPECT_EQ(echoed(run, "held_links"), "1");
  std::string printed;
  for (const std::string& line : run.lines) printed += line + "\n";
  std::regex chain("Zelvin held-by chain of " + echoed(run, "kept_tail") +
                   ", from its root \\(3 links\\):\n"
                   "  root zelvin_host\\.exe \\.bss\\+0x[0-9a-f]+\n"
                   "  -> " + echoed(run, "kept_head") + " block of 24 bytes from zelvin_host\\.exe\\+0x[0-9a-f]+ \\(through the word at 0x[0-9a-f]{8}\\)\n"
                   "  -> " + echoed(run, "kept_mid") + " block of 24 bytes from zelvin_host\\.exe\\+0x[0-9a-f]+ \\(through the word at \\+20 of " + echoed(run, "kept_head") + "\\)\n"
                   "  -> " + echoed(run, "kept_tail") + " block of 24 bytes from zelvin_host\\.exe\\+0x[0-9a-f]+ \\(through the word at \\+20 of " + echoed(run, "kept_mid") + "\\)\n");
  EXPECT_TRUE(std::regex_search(printed, chain)) << printed;
}

TEST(Scan, WhileEightThreadsAllocateCompletesAndTheirNewBlocksAreUnscanned) {
  ScratchDir dir("scan_threads");
  std::string file = dir.file("threads.registry");
  HostRun run = run_host(
      "objectJournal(true);"
      "echo(\"started=\", churnThreads(8));"
      "echo(\"scan=\", objectRegistryScan(0));"
      "churnWait(100);"
      "echo(\"rows=\", objectRegistrySave(" + script_text(file) + "));"
      "stopThreads();");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "started"), "8");
  // Nothing is planted lost: a thread's blocks live on its stack, or in its registers.
  EXPECT_EQ(echoed(run, "scan"), "0") << run.err;
  bool paused_them = false;
  static const std::regex pause_line(R"(^Zelvin scan: the game was paused [0-9.]+ ms \((\d+) threads;)");
  for (const std::string& line : run.lines) {
    std::smatch m;
    if (std::regex_search(line, m, pause_line)) paused_them = std::stoul(m[1]) >= 9;   // the eight and the main one
  }
  EXPECT_TRUE(paused_them) << run.err;
  std::map<std::string, SavedRow> rows = saved_rows(read_file(file));
  std::size_t unscanned = 0, lost = 0;
  for (const auto& [address, row] : rows) {
    unscanned += row.reach == "-";
    lost += row.reach.rfind("lost", 0) == 0;
  }
  // The threads went on allocating after the scan (100 pairs at least, so one thread's 8 kept
  // blocks at least): those blocks are unscanned.
  EXPECT_GT(unscanned, 0u);
  EXPECT_EQ(lost, 0u);
}

// A million blocks held from one large block of the C runtime's heap, which the system places
// wherever it likes, next to the plug-in's heap among others: none is lost. (The plug-in's heap
// walk once took the address just past one of its regions, where this block lay, for its own.)
TEST(Scan, AMillionBlocksHeldFromOneLargeMallocBlockAreAllHeld) {
  HostRun run = run_host("echo(\"made=\", allocMany(1000000, 100)); echo(\"lost=\", objectRegistryScan(0));",
                         {"--heap", "lean"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "made"), "1000000");
  EXPECT_EQ(echoed(run, "lost"), "0") << run.err;
}
