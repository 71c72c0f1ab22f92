// Leak answers from the real plug-in in the host: the registry's report, its mark and count, and
// the saved registry and journal files.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/integration/host_run.h"
#include "tests/support/scratch_files.h"

namespace {

// Blocks of known sizes from four host call sites: alloc's (A), allocElsewhere's (B), the one in
// the engine that creates objects (C), and the one in registration that makes each registered
// object's field dictionary (D). S2 leaves the simulation without being deleted; the refused
// object keeps its block.
const char kLeaks[] =
    "$a1 = alloc(100); alloc(100); alloc(100);"
    "allocElsewhere(50); allocElsewhere(50);"
    "new ScriptObject(S1); new ScriptObject(S2); new SimSet(T1);"
    "removeObject(S2);"
    "newKeepRefused(RefusedObject);";

struct Row {
  std::string count, bytes, state, cls, site;
  bool operator<(const Row& o) const {
    return std::tie(count, bytes, state, cls, site) < std::tie(o.count, o.bytes, o.state, o.cls, o.site);
  }
  bool operator==(const Row& o) const { return !(*this < o) && !(o < *this); }
};

// The rows of the `which`-th report the run printed (0: the first), up to and with its total
// line (returned as a row with state "total").
std::vector<Row> report_rows(const HostRun& run, int which = 0) {
  static const std::regex row(R"(^ *(\d+) +(\d+)  (\S+) +(\S+) +(\S+)$)");
  static const std::regex total(R"(^ *(\d+) +(\d+)  total$)");
  std::vector<Row> rows;
  std::size_t i = 0;
  for (int seen = -1; i < run.lines.size(); ++i)
    if (run.lines[i].rfind("Zelvin registry report, generation ", 0) == 0 && ++seen == which) break;
  for (i += 2; i < run.lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(run.lines[i], m, total)) {
      rows.push_back({m[1], m[2], "total", "", ""});
      break;
    }
    if (!std::regex_match(run.lines[i], m, row)) break;
    rows.push_back({m[1], m[2], m[3], m[4], m[5]});
  }
  return rows;
}

// Checks `rows` against `expected`, whose sites are labels: the first time a label appears it
// binds the row's site, which must read zelvin_host.exe+0x...; labels stand for distinct sites.
std::string match_rows(const std::vector<Row>& rows, const std::vector<Row>& expected,
                       std::map<std::string, std::string>& sites) {
  static const std::regex host_site(R"(zelvin_host\.exe\+0x[0-9a-f]+)");
  std::ostringstream why;
  if (rows.size() != expected.size()) {
    why << "expected " << expected.size() << " rows, got " << rows.size() << ":";
    for (const Row& r : rows) why << "\n  " << r.count << " " << r.bytes << " " << r.state << " " << r.cls << " " << r.site;
    return why.str();
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row want = expected[i];
    if (!want.site.empty()) {
      auto it = sites.find(want.site);
      if (it == sites.end()) {
        if (!std::regex_match(rows[i].site, host_site)) return "row " + std::to_string(i) + ": site " + rows[i].site;
        for (auto& kv : sites)
          if (kv.second == rows[i].site) return "sites " + kv.first + " and " + want.site + " are the same";
        it = sites.emplace(want.site, rows[i].site).first;
      }
      want.site = it->second;
    }
    if (!(rows[i] == want))
      return "row " + std::to_string(i) + ": " + rows[i].count + " " + rows[i].bytes + " " + rows[i].state + " " +
             rows[i].cls + " " + rows[i].site;
  }
  return "";
}

const std::vector<Row> kLeakRows = {
    {"3", "300", "block", "-", "A"},
    {"2", "100", "block", "-", "B"},
    {"1", "80", "object", "SimSet", "C"},
    {"1", "72", "removed", "ScriptObject", "C"},
    {"1", "72", "object", "ScriptObject", "C"},
    {"2", "64", "block", "-", "D"},
    {"1", "64", "refused", "-", "C"},
    {"11", "752", "total", "", ""},
};

TEST(Leaks, ReportGroupsBySiteClassAndStateAndAMarkHidesWhatCameBefore) {
  HostRun run = run_host(std::string(kLeaks) +
                         "echo(\"count=\", objectRegistryCount());"
                         "echo(\"covered=\", objectRegistryReport(20));"
                         "echo(\"mark=\", objectRegistryMark());"
                         "allocElsewhere(40); new ScriptObject(S3); free($a1);"
                         "echo(\"covered2=\", objectRegistryReport(20));"
                         "echo(\"count2=\", objectRegistryCount());"
                         "echo(\"covered3=\", objectRegistryReport(1));");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "count"), "11");
  EXPECT_EQ(echoed(run, "covered"), "11");
  EXPECT_EQ(echoed(run, "mark"), "1");
  std::map<std::string, std::string> sites;
  EXPECT_EQ(match_rows(report_rows(run, 0), kLeakRows, sites), "");
  // After the mark only the new blocks show; the freed one from before is gone from the count.
  EXPECT_EQ(match_rows(report_rows(run, 1),
                       {{"1", "72", "object", "ScriptObject", "C"},
                        {"1", "40", "block", "-", "B"},
                        {"1", "32", "block", "-", "D"},
                        {"3", "144", "total", "", ""}},
                       sites),
            "");
  EXPECT_EQ(echoed(run, "covered2"), "3");
  EXPECT_EQ(echoed(run, "count2"), "13");
  EXPECT_EQ(match_rows(report_rows(run, 2), {{"1", "72", "object", "ScriptObject", "C"}, {"3", "144", "total", "", ""}},
                       sites),
            "");
  EXPECT_EQ(echoed(run, "covered3"), "3");
  EXPECT_EQ(run.out, kDetachLines);   // no debug or other lines on standard output
}

// ---- saved files

// A host class's decorated name as the report shows it: ".?AVSimSet@@" reads "SimSet".
std::string readable(const std::string& decorated) {
  static const std::regex simple(R"(\.\?AV(\w+)@@)");
  std::smatch m;
  return std::regex_match(decorated, m, simple) ? m[1].str() : decorated;
}

TEST(Leaks, SavedFilesAgreeWithPrintingAndTheReport) {
  ScratchDir scratch("zelvin_leaks");
  const std::string& dir = scratch.path();
  std::string registry = dir + "\\registry.tsv", journal = dir + "\\journal.txt";
  HostRun run = run_host("objectJournal(1);" + std::string(kLeaks) +
                         "objectJournal(0);"
                         "echo(\"rows=\", objectRegistrySave(" + script_text(registry) + "));"
                         "echo(\"lines=\", objectJournalSave(" + script_text(journal) + "));"
                         "echo(\"journal:\"); objectJournalPrintJournal(); echo(\"end\");"
                         "echo(\"covered=\", objectRegistryReport(100));"
                         "echo(\"a1=\", $a1); echo(\"s1=\", getId(S1));");
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The journal file: the session header, then exactly the printed lines, each after its time
  // and a tab, "\n" after each, no CR.
  std::vector<std::string> printed;
  bool in = false;
  for (const std::string& l : run.lines) {
    if (l == "end") break;
    if (in) printed.push_back(l);
    in = in || l == "journal:";
  }
  EXPECT_GT(printed.size(), 20u);
  EXPECT_EQ(echoed(run, "lines"), std::to_string(printed.size()));
  std::vector<std::string> saved = split(read_file(journal), '\n');
  ASSERT_EQ(saved.size(), printed.size() + 2);   // the header, the lines, "" after the last "\n"
  static const std::regex header(
      "#zelvin-(journal 2|registry 4)\tsession=[0-9a-f]{16}\tlimit=12500\tfirst=0\ttime=\\d+\\.\\d{3}\tmarks=");
  EXPECT_TRUE(std::regex_match(saved[0], header)) << saved[0];
  static const std::regex timed(R"((\d+\.\d{3})\t(.*))");
  for (std::size_t i = 0; i < printed.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(saved[i + 1], m, timed)) << saved[i + 1];
    EXPECT_EQ(m[2].str(), printed[i]);
  }
  EXPECT_EQ(saved.back(), "");

  // The registry file: the header, then one row per live block in ascending address order, which
  // regroup into the report's rows.
  std::vector<std::string> file_lines = split(read_file(registry), '\n');
  ASSERT_GE(file_lines.size(), 2u);
  EXPECT_EQ(file_lines.back(), "");   // the last row ends in its "\n"
  file_lines.pop_back();
  EXPECT_TRUE(std::regex_match(file_lines[0], header)) << file_lines[0];
  // The two files of one save come from one session.
  EXPECT_EQ(file_lines[0].substr(file_lines[0].find("\tsession="), 34), saved[0].substr(saved[0].find("\tsession="), 34));
  file_lines.erase(file_lines.begin());
  EXPECT_EQ(file_lines[0],
            "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\t"
            "state\ttime\tstack\tscript_name\tscript_class\treach\theld_by");
  EXPECT_EQ(echoed(run, "rows"), std::to_string(file_lines.size() - 1));
  static const std::regex shape(
      R"(0x[0-9a-f]{8}\t\d+\t(zelvin_host\.exe\+0x[0-9a-f]+)\t[^\t]*\t[01]\t[01]\t[01]\t[01]\t\d+\t0\t)"
      R"((object|removed|refused|block)\t\d+\.\d{3}\t\1\t[^\t]*\t[^\t]*\t-\t-)");
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<unsigned, unsigned>> groups;
  std::string previous;
  for (std::size_t i = 1; i < file_lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(file_lines[i], shape)) << file_lines[i];
    std::vector<std::string> f = split(file_lines[i], '\t');
    EXPECT_LT(previous, f[0]);   // fixed-width hex: text order is address order
    previous = f[0];
    auto& g = groups[{f[2], f[3].empty() ? "-" : readable(f[3]), f[10]}];
    ++g.first;
    g.second += std::stoul(f[1]);
    if (f[0] == echoed(run, "a1")) {
      EXPECT_EQ(f[1], "100");
    }
    if (f[3] == ".?AVScriptObject@@" && f[10] == "object") {
      EXPECT_EQ(f[8], echoed(run, "s1"));
    }
  }
  std::vector<Row> report = report_rows(run);
  ASSERT_FALSE(report.empty());
  report.pop_back();   // the total
  std::set<Row> from_file, from_report(report.begin(), report.end());
  for (auto& [key, g] : groups)
    from_file.insert({std::to_string(g.first), std::to_string(g.second), std::get<2>(key), std::get<1>(key), std::get<0>(key)});
  EXPECT_EQ(from_file, from_report);
  EXPECT_EQ(echoed(run, "covered"), echoed(run, "rows"));
}

TEST(Leaks, AFailedSaveLeavesTheEarlierFile) {
  ScratchDir scratch("zelvin_leaks");
  const std::string& dir = scratch.path();
  std::string kept = dir + "\\kept.tsv", missing = dir + "\\missing\\journal.txt";
  std::string too_long = dir + "\\" + std::string(300, 'L') + ".txt";
  std::ofstream(kept, std::ios::binary) << "earlier\n";
  SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_READONLY);
  HostRun run = run_host("alloc(8); objectJournal(1); alloc(8);"
                         "echo(\"rows=\", objectRegistrySave(" + script_text(kept) + "));"
                         "echo(\"lines=\", objectJournalSave(" + script_text(missing) + "));"
                         "echo(\"long=\", objectJournalSave(" + script_text(too_long) + "));"
                         "echo(\"empty=\", objectJournalSave(\"\"));");
  SetFileAttributesA(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(echoed(run, "rows"), "-1");
  EXPECT_EQ(echoed(run, "lines"), "-1");
  EXPECT_EQ(echoed(run, "long"), "-1");
  EXPECT_EQ(echoed(run, "empty"), "-1");
  std::vector<std::string> messages;
  for (const std::string& l : run.lines)
    if (l.rfind("object", 0) == 0) messages.push_back(l);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "objectRegistrySave() - can't save " + kept + ": Access denied. (error 5)",
                          "objectJournalSave() - can't save " + missing + ": Directory name invalid. (error 267)",
                          "objectJournalSave() - can't save " + too_long + ": File name is too long. (error 206)",
                          "objectJournalSave() - can't save to an empty path. Usage: objectJournalSave(string path)"}));
  EXPECT_EQ(read_file(kept), "earlier\n");
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + "\\*.tmp").c_str(), &data);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "left behind: " << data.cFileName;
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

}  // namespace
