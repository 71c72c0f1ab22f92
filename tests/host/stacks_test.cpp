// Stacks taken in the host at its operator new, by a frame-pointer walk from a detour (the stack
// probe), named by the linker map the host's build writes: the walk passes through every host
// frame, the allocating built-ins reach one allocation site along distinct paths, and objects are
// allocated behind the engine's object entries.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host/host_run.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace {

// The map's global symbols in .text, by offset from the image base.
struct LinkerMap {
  bool read = false;
  std::map<unsigned, std::string> text;

  // The symbol at or below the offset; "?" below the first.
  std::string name(unsigned offset) const {
    auto it = text.upper_bound(offset);
    return it == text.begin() ? "?" : std::prev(it)->second;
  }
  bool has(const std::string& symbol) const {
    for (const auto& s : text)
      if (s.second == symbol) return true;
    return false;
  }
};

LinkerMap read_map(const std::string& path) {
  LinkerMap m;
  std::ifstream in(path);
  if (!in) return m;
  m.read = true;
  const std::regex imageBase("^\\s+0x([0-9a-f]+)\\s+__image_base__ = ");
  const std::regex section("^(\\.\\S+)\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)");
  const std::regex symbol("^\\s+0x([0-9a-f]+)\\s{2,}([^ =][^=]*)$");
  unsigned base = 0, textStart = 0, textEnd = 0;
  std::vector<std::pair<unsigned, std::string>> symbols;
  std::string line;
  std::smatch g;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_search(line, g, imageBase)) {
      base = std::stoul(g[1], nullptr, 16);
    } else if (std::regex_search(line, g, section)) {
      if (g[1] == ".text") {
        textStart = std::stoul(g[2], nullptr, 16);
        textEnd = textStart + std::stoul(g[3], nullptr, 16);
      }
    } else if (std::regex_match(line, g, symbol)) {
      symbols.emplace_back(std::stoul(g[1], nullptr, 16), g[2]);
    }
  }
  for (const auto& s : symbols)
    if (s.first >= textStart && s.first < textEnd) m.text[s.first - base] = s.second;
  return m;
}

struct Walk {
  std::vector<unsigned> offsets;   // innermost first; ~0u for a frame outside the image
  std::vector<std::string> names;
};

struct ProbeRun {
  HostRun process;
  LinkerMap map;
  std::map<std::string, std::vector<Walk>> stacks;   // by case
  bool done = false;

  const std::vector<Walk>& of(const std::string& name) const {
    static const std::vector<Walk> none;
    auto it = stacks.find(name);
    return it == stacks.end() ? none : it->second;
  }
};

ProbeRun run_stack_probe() {
  ProbeRun r;
  r.map = read_map(bin_path("zelvin_host.map"));
  r.process = run_host_args({"--plugin", bin_path("../tests/host_stack_probe.dll")});
  for (const std::string& line : text_lines(r.process.out)) {
    std::istringstream in(line);
    std::string tag, name, frame;
    in >> tag;
    if (tag == "DONE") r.done = true;
    if (tag != "STACK") continue;
    in >> name;
    Walk w;
    while (in >> frame) {
      bool outside = frame == "-" || frame == "probe";
      w.offsets.push_back(outside ? ~0u : std::stoul(frame, nullptr, 16));
      w.names.push_back(outside ? frame : r.map.name(w.offsets.back()));
    }
    r.stacks[name].push_back(w);
  }
  return r;
}

std::string shown(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : " < ") + n;
  return s;
}

bool has_at(const Walk& w, size_t at, const std::vector<std::string>& frames) {
  return w.names.size() >= at + frames.size() && std::equal(frames.begin(), frames.end(), w.names.begin() + at);
}

class HostStacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ProbeRun(run_stack_probe()); }
  static void TearDownTestSuite() { delete run_; }
  static const ProbeRun& run() { return *run_; }
  static ProbeRun* run_;
};
ProbeRun* HostStacks::run_ = nullptr;

TEST_F(HostStacks, TheMapNamesTheEngineAndItsBuiltIns) {
  ASSERT_TRUE(run().map.read) << "no linker map beside the host";
  for (const char* name : {"entry_op__new", "entry_SimObject__registerObject", "entry_Con__evaluate", "cmd_alloc",
                           "cmd_allocElsewhere", "cmd_allocDeep", "cmd_allocDeepElsewhere", "cmd_allocShallow",
                           "Block_reserve", "Block_allocate", "create_object", "ConsoleObject_create", "script_eval",
                           "script_run", "con_call"})
    EXPECT_TRUE(run().map.has(name)) << name;
}

// Each case's allocations and the frames that at least one of its stacks holds from the innermost
// on: everything from the allocating function down to the probe's own call into an engine entry
// ("probe"), the entries that build a frame behind their opening bytes included.
TEST_F(HostStacks, EveryHostFrameIsOnTheWalk) {
  ASSERT_TRUE(run().done) << run().process.out << run().process.err;
  const std::vector<std::string> console = {"con_call", "script_eval", "script_run", "Con_evaluate",
                                            "entry_Con__evaluate", "probe"};
  auto path = [&console](std::vector<std::string> inner) {
    inner.insert(inner.end(), console.begin(), console.end());
    return inner;
  };
  const struct {
    const char* name;
    size_t at;   // frames before these: the probe's own
    std::vector<std::string> frames;
  } cases[] = {
      {"deep", 0, path({"Block_allocate", "Block_reserve", "cmd_allocDeep"})},
      {"deepElsewhere", 0, path({"Block_allocate", "Block_reserve", "cmd_allocDeepElsewhere"})},
      {"shallow", 0, path({"Block_allocate", "cmd_allocShallow"})},
      // The object's block, its field dictionary (inside registration), its one data field.
      {"object", 0, {"ConsoleObject_create", "create_object", "script_eval", "script_run", "Con_evaluate"}},
      {"object", 0, {"SimObject_registerObject", "entry_SimObject__registerObject", "create_object", "script_eval"}},
      {"object", 0, {"SimObject_setDataField", "entry_SimObject__setDataField", "create_object", "script_eval"}},
      {"executef", 0, {"Block_allocate", "Block_reserve", "cmd_allocDeep", "con_call", "Con_executef",
                       "entry_Con__executef", "probe"}},
      // The probe's method allocates itself: its own frame comes first.
      {"method", 1, {"con_call", "call_method", "Con_executefSimObj", "entry_Con__executefSimObj", "probe"}},
  };
  for (const auto& c : cases) {
    std::string seen;
    bool found = false;
    for (const Walk& w : run().of(c.name)) {
      found = found || has_at(w, c.at, c.frames);
      seen += "\n  " + shown(w.names);
    }
    EXPECT_TRUE(found) << c.name << ": no stack holds " << shown(c.frames) << " from frame " << c.at
                       << "; stacks:" << seen;
  }
}

// One allocation site (the call in Block_allocate), three return-address chains: allocShallow
// parts from the others at the second frame, allocDeepElsewhere from allocDeep at the third.
TEST_F(HostStacks, DistinctPathsToOneSiteGiveDistinctChains) {
  ASSERT_TRUE(run().done) << run().process.out << run().process.err;
  for (const char* name : {"deep", "deepElsewhere", "shallow"}) ASSERT_EQ(run().of(name).size(), 1u) << name;
  const Walk& deep = run().of("deep")[0];
  const Walk& elsewhere = run().of("deepElsewhere")[0];
  const Walk& shallow = run().of("shallow")[0];
  ASSERT_GE(deep.offsets.size(), 3u);
  ASSERT_GE(elsewhere.offsets.size(), 3u);
  ASSERT_GE(shallow.offsets.size(), 2u);
  EXPECT_EQ(deep.offsets[0], elsewhere.offsets[0]);
  EXPECT_EQ(deep.offsets[0], shallow.offsets[0]);
  EXPECT_EQ(deep.offsets[1], elsewhere.offsets[1]);
  EXPECT_NE(deep.offsets[1], shallow.offsets[1]);
  EXPECT_NE(deep.offsets[2], elsewhere.offsets[2]);
}

}  // namespace
