// The answers in a modder's terms, from the real plug-in in the host: script objects grouped by
// their script identity, allocation stacks that tell two call paths to one site apart, labelled
// marks and reports since an earlier one, and saved files that carry their session.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/host_run.h"
#include "tests/support/scratch_files.h"

namespace {

// The lines of the `which`-th report printed, from its first line to its total line.
std::vector<std::string> report(const HostRun& run, int which = 0) {
  std::vector<std::string> lines;
  int seen = -1;
  for (const std::string& l : run.lines) {
    if (l.rfind("Zelvin registry report, ", 0) == 0) ++seen;
    if (seen != which) continue;
    lines.push_back(l);
    if (l.find("  total") != std::string::npos) break;
  }
  return lines;
}

// A registry file's rows (the header line and the column row left out), each split at its tabs.
std::vector<std::vector<std::string>> registry_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines = split(text, '\n');
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) rows.push_back(split(lines[i], '\t'));
  return rows;
}
enum Column { kAddress, kLength, kSite, kClass, kObjectId = 8, kState = 10, kTime, kStack, kScriptName, kScriptClass };

// A stack depth outside 1..32 is set to the nearest end by the next allocation, with one console
// line, and reads back as set; a value that is no number the host stores as 0. A depth in range
// is kept without a word.
TEST(Attribution, StackDepthOutsideItsRangeIsSetToItsEnd) {
  struct Case {
    const char* given;
    const char* stored;   // as the host stores it (atoi)
    const char* reads;
  };
  const Case cases[] = {{"0", "0", "1"},   {"-5", "-5", "1"},  {"33", "33", "32"},
                        {"99", "99", "32"}, {"\"deep\"", "0", "1"}, {"8", nullptr, "8"}};
  std::string script;
  for (const Case& c : cases)
    script += std::string("$Zelvin_stack_depth = ") + c.given +
              "; allocDeep(16); allocDeep(16); echo(\"depth=\", $Zelvin_stack_depth); objectRegistryCount();";
  HostRun run = run_host(script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> seen;
  for (const std::string& l : run.lines)
    if (l.rfind("$Zelvin_stack_depth", 0) == 0 || l.rfind("depth=", 0) == 0) seen.push_back(l);
  std::vector<std::string> expected;
  // The allocations set the variable; the next command of the plug-in's says so (an allocation
  // never prints: it may run anywhere in the host).
  for (const Case& c : cases) {
    expected.push_back(std::string("depth=") + c.reads);
    if (c.stored)
      expected.push_back(std::string("$Zelvin_stack_depth = ") + c.stored + " is outside 1..32: set to " + c.reads);
  }
  EXPECT_EQ(seen, expected) << run.err;
}

TEST(Attribution, ScriptObjectsGroupedByTheirScriptIdentity) {
  ScratchDir scratch("zelvin_identity");
  std::string registry = scratch.file("registry.tsv");
  HostRun run = run_host(
      "new ScriptObject(Ship) { class = Starship; superClass = Vessel; };"
      "new ScriptObject(Boat) { class = Starship; };"
      "new ScriptObject() { class = Starship; }; new ScriptObject() { class = Starship; };"
      "removeObject(Boat);"
      "echo(\"covered=\", objectRegistryReport(20, 0, script));"
      "echo(\"rows=\", objectRegistrySave(" + script_text(registry) + "));"
      "echo(\"ship=\", getId(Ship));");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines = report(run);
  ASSERT_GE(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[1], "   count        bytes  state    class                          script class         script name");
  std::set<std::string> rows(lines.begin() + 2, lines.end() - 1);
  for (const char* expected : {
           "       2          144  object   ScriptObject                   Starship             -",
           "       1           72  removed  ScriptObject                   Starship             Boat",
           "       1           72  object   ScriptObject                   Starship             Ship"})
    EXPECT_EQ(rows.count(expected), 1u) << expected << "\n" << run.err;

  // The file keeps the same identity beside the object's id; plain blocks leave it empty.
  int objects = 0;
  for (const auto& f : registry_rows(read_file(registry))) {
    ASSERT_EQ(f.size(), 17u);
    if (f[kClass].empty()) {
      EXPECT_EQ(f[kScriptName] + f[kScriptClass], "");
      continue;
    }
    ++objects;
    EXPECT_EQ(f[kScriptClass], "Starship");
    if (f[kScriptName] == "Ship") EXPECT_EQ(f[kObjectId], echoed(run, "ship"));
    EXPECT_TRUE(f[kScriptName] == "Ship" || f[kScriptName] == "Boat" || f[kScriptName] == "") << f[kScriptName];
  }
  EXPECT_EQ(objects, 4);
}

// allocDeep and allocDeepElsewhere reach operator new from one call in Block_allocate along two
// paths that part at the third frame: at depth 1 (the default) one site, one group; at depth 3
// two stacks of three frames, each beginning at that site.
TEST(Attribution, TwoCallPathsToOneSiteAreTwoStacks) {
  ScratchDir scratch("zelvin_stacks");
  std::string registry = scratch.file("registry.tsv");
  HostRun run = run_host(
      "objectRegistryMark(); allocDeep(24); allocDeepElsewhere(24);"
      "objectRegistryReport(10, \"\", stack);"
      "$Zelvin_stack_depth = 3; objectRegistryMark();"
      "allocDeep(40); allocDeep(40); allocDeepElsewhere(40);"
      "objectRegistryReport(10, \"\", stack); objectRegistryReport(10);"
      "objectRegistrySave(" + script_text(registry) + ");");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  static const std::regex row(R"( +(\d+) +(\d+)  block    - +(.*))");
  auto stacks = [&](int which) {
    std::map<std::string, std::string> found;   // stack -> count
    std::vector<std::string> lines = report(run, which);
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
      std::smatch m;
      if (std::regex_match(lines[i], m, row)) found[m[3]] = m[1];
    }
    return found;
  };
  auto shallow = stacks(0);
  ASSERT_EQ(shallow.size(), 1u) << run.err;
  EXPECT_EQ(shallow.begin()->second, "2");
  EXPECT_EQ(split(shallow.begin()->first, ' ').size(), 1u);

  auto deep = stacks(1);
  ASSERT_EQ(deep.size(), 2u) << run.err;
  std::set<std::string> counts, sites;
  for (const auto& [stack, count] : deep) {
    std::vector<std::string> frames = split(stack, ' ');
    ASSERT_EQ(frames.size(), 3u) << stack;
    counts.insert(count);
    sites.insert(frames[0]);
    EXPECT_EQ(frames[0], shallow.begin()->first);
  }
  EXPECT_EQ(counts, (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(sites.size(), 1u);
  // By site the two paths stay one row.
  std::vector<std::string> by_site = report(run, 2);
  ASSERT_EQ(by_site.size(), 4u) << run.err;
  EXPECT_NE(by_site[2].find("       3          120  block    -"), std::string::npos) << by_site[2];

  // The file's stack column: the site first, three frames at depth 3, the site alone before.
  std::map<std::string, int> file_stacks;
  for (const auto& f : registry_rows(read_file(registry))) {
    std::vector<std::string> frames = split(f[kStack], ' ');
    EXPECT_EQ(frames[0], f[kSite]);
    if (f[kLength] == "40") {
      EXPECT_EQ(frames.size(), 3u) << f[kStack];
      ++file_stacks[f[kStack]];
    }
    if (f[kLength] == "24") EXPECT_EQ(frames.size(), 1u) << f[kStack];
  }
  EXPECT_EQ(file_stacks.size(), 2u);
}

// Labelled marks: their numbers, a report since the earlier one covering both generations, and
// the marks with their labels, sequences and times in both saved files' headers, one session.
TEST(Attribution, LabelledMarksReportsSinceAMarkAndSessionHeaders) {
  ScratchDir scratch("zelvin_marks");
  std::string registry = scratch.file("registry.tsv"), journal = scratch.file("journal.txt");
  std::string empty = scratch.file("empty.txt");
  HostRun run = run_host(
      "objectJournal(1); alloc(10);"
      "echo(\"m1=\", objectRegistryMark(\"warm up\")); alloc(100); alloc(100);"
      "echo(\"m2=\", objectRegistryMark(\"level, 2=%\")); alloc(30);"
      "objectRegistryReport(10); objectRegistryReport(10, 1);"
      "echo(\"bad=\", objectRegistryReport(10, 3)); echo(\"bad=\", objectRegistryReport(10, 1, heap));"
      "echo(\"rows=\", objectRegistrySave(" + script_text(registry) + "));"
      "echo(\"lines=\", objectJournalSave(" + script_text(journal) + "));"
      "objectJournalClear(); objectJournal(0);"
      "echo(\"none=\", objectJournalSave(" + script_text(empty) + "));");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "m1"), "1");
  EXPECT_EQ(echoed(run, "m2"), "2");
  std::vector<std::string> latest = report(run, 0), since = report(run, 1);
  ASSERT_FALSE(latest.empty());
  ASSERT_FALSE(since.empty());
  EXPECT_EQ(latest[0], "Zelvin registry report, generation 2: 1 of 1 rows, largest total first");
  EXPECT_EQ(latest.back(), "       1           30  total");
  EXPECT_EQ(since[0],
            "Zelvin registry report, generations 1 to 2 (since mark 1 \"warm up\"): 1 of 1 rows, largest total first");
  EXPECT_EQ(since.back(), "       3          230  total");
  // A mark not made yet, and a grouping there is none of, are refused with a line each.
  std::vector<std::string> refusals;
  for (const std::string& l : run.lines)
    if (l.rfind("objectRegistryReport() - ", 0) == 0 || l.rfind("bad=", 0) == 0) refusals.push_back(l);
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "objectRegistryReport() - there is no mark 3 (the latest is 2)", "bad=0",
                          "objectRegistryReport() - can't group by \"heap\": by site, stack or script", "bad=0"}));

  // Both headers: one session, the marks in order with their labels percent-encoded; the first
  // mark came after two journal lines (tracing on, then one allocation), the second after three.
  std::string jtext = read_file(journal), rtext = read_file(registry), etext = read_file(empty);
  static const std::regex header(
      R"(#zelvin-(journal 2|registry 4)\tsession=([0-9a-f]{16})\tlimit=12500\tfirst=0\ttime=\d+\.\d{3}\t)"
      R"(marks=1:1:(\d+\.\d{3}):warm%20up,2:3:(\d+\.\d{3}):level%2C%202%3D%25)");
  std::smatch j, r;
  std::string jhead = split(jtext, '\n')[0], rhead = split(rtext, '\n')[0];
  ASSERT_TRUE(std::regex_match(jhead, j, header)) << jhead;
  ASSERT_TRUE(std::regex_match(rhead, r, header)) << rhead;
  EXPECT_EQ(j[1].str(), "journal 2");
  EXPECT_EQ(r[1].str(), "registry 4");
  EXPECT_EQ(j[2].str(), r[2].str());
  EXPECT_LE(std::stod(j[3]), std::stod(j[4]));
  EXPECT_EQ(echoed(run, "lines"), "4");
  EXPECT_EQ(split(jtext, '\n').size(), 6u);   // the header, four lines, "" after the last
  // An empty journal is its header alone, of the same session.
  EXPECT_EQ(echoed(run, "none"), "0");
  std::vector<std::string> elines = split(etext, '\n');
  ASSERT_EQ(elines.size(), 2u) << etext;
  EXPECT_NE(elines[0].find("\tsession=" + j[2].str() + "\t"), std::string::npos) << elines[0];
  EXPECT_NE(elines[0].find("\tfirst=4\t"), std::string::npos) << elines[0];
  // The registry rows know their generation and allocation time.
  for (const auto& f : registry_rows(rtext)) {
    EXPECT_TRUE(std::regex_match(f[kTime], std::regex(R"(\d+\.\d{3})"))) << f[kTime];
    EXPECT_EQ(f[kState], "block");
  }
}

}  // namespace
