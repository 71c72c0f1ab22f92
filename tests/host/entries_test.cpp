// The host's signature-bearing entries, seen from a DLL loaded into it (the probe): every pattern's
// lowest match is its entry, the entries keep their call forms, --break removes a pattern while the
// host keeps working, and --decoy puts a read-only copy below the entry.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/support/host/host_run.h"
#include "tests/support/paths.h"
#include "tests/support/host/plugin_signatures.h"
#include "tests/support/process.h"

namespace {

// The entries by the plug-in's names for them (which --break takes), and the five it hooks.
std::vector<const char*> names_of_rows(int from) {
  std::vector<const char*> names;
  for (int i = from; i < kPluginSignatureCount; ++i) names.push_back(kPluginSignatures[i].name);
  return names;
}
const std::vector<const char*> kNames = names_of_rows(0);
// The hooked entries are the tail of the same table, so every name here is in kNames too.
const std::vector<const char*> kHooked = names_of_rows(kFirstHookRow);

struct Scan {
  unsigned count = 0, lowest = 0, intended = 0, protect = 0;
};

// What one host run with the probe left behind: the raw process result, and the probe's lines
// sorted by their first word. PASS and FAIL lines are kept whole, so tests match on their text.
struct ProbeRun {
  HostRun process;
  std::map<std::string, Scan> scans;
  std::vector<std::string> passes, failures;
  // Stays false when the probe stopped early, in which case the other lists may be incomplete.
  bool done = false;
};

// A script that touches every part of the engine, so a broken entry that stopped working shows.
const char* const kWorkout =
    "echo(\"start\");"
    "$v = 3; echo($v);"
    "new ScriptObject(w); setDataField(w, size, \"\", big); echo(getDataField(w, size, \"\"));"
    "echo(getVariable(\"$v\"), eval(\"$z = 9;\"));"
    "w.delete(); echo(addressOf(w));"
    "echo(allocLastError(8));";
// The 39 is two results echoed together: 3 read back through getVariable and 9 from eval. 23130 is
// 0x5A5A, the last error left by operator new.
const char* const kWorkoutOutput = "start\n3\nbig\n39\n0x00000000\n23130\n";

// Starts the host with the options under test, then the probe, then the workout. The probe runs
// while it is being loaded, so its checks are over before the workout's first line.
ProbeRun run_probe(const std::vector<std::string>& options) {
  std::vector<std::string> args = options;
  args.push_back("--plugin");
  args.push_back(bin_path("../tests/host_probe.dll"));   // the host's own probe (tests/host/probe)
  args.push_back("-e");
  args.push_back(kWorkout);
  ProbeRun r;
  r.process = run_host_args(args);
  for (const std::string& line : text_lines(r.process.out)) {
    if (line.rfind("SCAN ", 0) == 0) {
      char name[80];
      Scan s;
      // %79s leaves room for the terminating null in name[80]. A line counts only if all five
      // fields are read; %x also takes the 0x prefix the probe prints.
      if (sscanf(line.c_str(), "SCAN %79s count=%u lowest=%x intended=%x protect=%x", name, &s.count, &s.lowest,
                 &s.intended, &s.protect) == 5)
        r.scans[name] = s;
    } else if (line.rfind("PASS ", 0) == 0) {
      r.passes.push_back(line);
    } else if (line.rfind("FAIL ", 0) == 0) {
      r.failures.push_back(line);
    } else if (line == "DONE") {
      r.done = true;
    }
  }
  return r;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// Shares one run without --break or --decoy between the tests of this suite: it is made before the
// first test, read by each and freed after the last.
class HostEntries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plain_ = new ProbeRun(run_probe({})); }
  static void TearDownTestSuite() { delete plain_; }
  static ProbeRun* plain_;
};
ProbeRun* HostEntries::plain_ = nullptr;

TEST_F(HostEntries, EveryPatternOccursOnceAtItsEntry) {
  ASSERT_TRUE(plain_->done) << plain_->process.out << plain_->process.err;
  for (const char* name : kNames) {
    ASSERT_TRUE(plain_->scans.count(name)) << name;
    const Scan& s = plain_->scans.at(name);
    EXPECT_EQ(s.count, 1u) << name;
    EXPECT_EQ(s.lowest, s.intended) << name;
  }
}

TEST_F(HostEntries, EntriesKeepTheirCallFormsAndRecords) {
  ASSERT_TRUE(plain_->done) << plain_->process.out << plain_->process.err;
  EXPECT_TRUE(plain_->failures.empty()) << joined(plain_->failures);
  // Every entry was called at least once and checked.
  for (const char* name : kNames) {
    bool seen = false;
    // The colon ends the name: without it a line for tsf_BlCon__executefSimObj would also count
    // for tsf_BlCon__executef.
    for (const std::string& p : plain_->passes) seen = seen || p.rfind(std::string("PASS ") + name + ":", 0) == 0;
    EXPECT_TRUE(seen) << name;
  }
  EXPECT_NE(plain_->process.err.find("probe print 42|ok\n"), std::string::npos) << plain_->process.err;
}

TEST_F(HostEntries, WorkoutRunsAfterTheProbe) {
  const std::string& err = plain_->process.err;
  EXPECT_NE(err.find(kWorkoutOutput), std::string::npos) << err;
  EXPECT_EQ(plain_->process.exit_code, 0);
}

TEST(HostBreak, EachBreakRemovesOnlyItsPatternAndTheHostKeepsWorking) {
  for (const char* broken : kNames) {
    ProbeRun r = run_probe({"--break", broken});
    ASSERT_TRUE(r.done) << broken << "\n" << r.process.out << r.process.err;
    // The probe reaches entries through the host's table, not through the patterns, so its calls
    // must still pass with the pattern gone.
    EXPECT_TRUE(r.failures.empty()) << broken << "\n" << joined(r.failures);
    for (const char* name : kNames) {
      const Scan& s = r.scans[name];
      if (std::string(name) == broken) {
        EXPECT_EQ(s.count, 0u) << broken;
      } else {
        EXPECT_EQ(s.count, 1u) << broken << " broke " << name;
        EXPECT_EQ(s.lowest, s.intended) << broken << " moved " << name;
      }
    }
    EXPECT_NE(r.process.err.find(kWorkoutOutput), std::string::npos) << broken << "\n" << r.process.err;
  }
}

TEST(HostBreak, SeveralBreaksAtOnce) {
  // --break may be repeated and the names add up; op__delete below shows that a neighbour keeps
  // its pattern.
  ProbeRun r = run_probe({"--break", "op__new", "--break", "tsh_BlPrintf", "--break", "tsf_gIdDictionary"});
  ASSERT_TRUE(r.done) << r.process.out << r.process.err;
  EXPECT_EQ(r.scans["op__new"].count, 0u);
  EXPECT_EQ(r.scans["tsh_BlPrintf"].count, 0u);
  EXPECT_EQ(r.scans["tsf_gIdDictionary"].count, 0u);
  EXPECT_EQ(r.scans["op__delete"].count, 1u);
  EXPECT_NE(r.process.err.find(kWorkoutOutput), std::string::npos) << r.process.err;
}

TEST(HostDecoy, DecoyIsTheLowestMatchAndReadOnly) {
  for (const char* name : kHooked) {
    ProbeRun r = run_probe({"--decoy", name});
    ASSERT_TRUE(r.done) << name << "\n" << r.process.out << r.process.err;
    const Scan& s = r.scans[name];
    EXPECT_EQ(s.count, 2u) << name;
    EXPECT_LT(s.lowest, s.intended) << name;
    // The protection printed is that of the lowest match, so here it describes the decoy and not
    // the entry.
    EXPECT_EQ(s.protect, 0x02u) << name << ": PAGE_READONLY";
    EXPECT_TRUE(r.failures.empty()) << name << "\n" << joined(r.failures);
    // The decoy is for one name only: for the other hooked entries the lowest match must still be
    // the entry itself.
    for (const char* other : kHooked) {
      if (std::string(other) == name) continue;
      EXPECT_EQ(r.scans[other].lowest, r.scans[other].intended) << name;
    }
  }
}

TEST(HostOptions, UnknownBreakOrDecoyNameIsAnError) {
  // tsh_BlPrintf is a valid name for --break but not for --decoy, so the two options check against
  // different lists.
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--break", "tsf_Nothing"}, "Unknown signature name: tsf_Nothing\n"},
      {{"--decoy", "tsh_BlPrintf"}, "Unknown decoy name: tsh_BlPrintf\n"},
      {{"--break"}, "Missing value for --break\n"},
  };
  for (const auto& c : cases) {
    HostRun r = run_host_args(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
