// The block state rule against the shared fixture, the same cases the reader checks: every
// event of a case applied in order, each address's final state compared.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tracer/attribution/block_state.h"

namespace {

struct Case {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<Case> fixture_cases() {
  std::ifstream in(source_path("tests/fixtures/block_states.txt"), std::ios::binary);
  std::vector<Case> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# case: ", 0) == 0) cases.push_back(Case{line.substr(8), {}});
    else if (!line.empty() && line[0] != '#' && !cases.empty()) cases.back().lines.push_back(line);
  }
  return cases;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  return out;
}

std::string state_text(const std::optional<BlockLife>& life) {
  return life ? state_name(life->state) : "gone";
}

TEST(BlockState, SharedFixture) {
  auto cases = fixture_cases();
  ASSERT_GE(cases.size(), 10u) << "tests/fixtures/block_states.txt not read";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::optional<BlockLife>> blocks;   // nullopt: no block there
    int expectations = 0;
    for (const std::string& line : c.lines) {
      auto f = fields(line);
      ASSERT_GE(f.size(), 2u) << line;
      if (f[0] == "expect") {
        ASSERT_EQ(f.size(), 3u) << line;
        EXPECT_EQ(state_text(blocks[f[1]]), f[2]) << f[1];
        ++expectations;
        continue;
      }
      std::optional<BlockLife>& block = blocks[f[0]];
      const std::string& what = f[1];
      if (what == "ALLOC") block = BlockLife{};
      else if (what == "DEALLOC") block.reset();
      else if (!block) continue;   // an event on an address with no block changes nothing
      else if (what == "SimObject::onAdd") *block = block_life_after(*block, BlockEvent::added);
      else if (what == "SimObject::onRemove") *block = block_life_after(*block, BlockEvent::removed);
      else if (what == "SimObject::registerObject") {
        ASSERT_GE(f.size(), 3u) << line;
        bool ok = f[2] == "result=1";
        ASSERT_TRUE(ok || f[2] == "result=0") << line;
        *block = block_life_after(*block, ok ? BlockEvent::registered : BlockEvent::register_failed);
      } else {
        ADD_FAILURE() << "not a journal line: " << line;
      }
    }
    EXPECT_GT(expectations, 0);
  }
}

}  // namespace
