// The block state rule against the shared fixture, the same cases the reader checks: every
// event of a case applied in order, each address's final state compared. (The detours apply the
// same cases through the registry in tests/tracer/registry_record_test.cpp.)
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/block_state_fixture.h"
#include "tracer/attribution/identity/block_state.h"

namespace {

TEST(BlockState, SharedFixture) {
  auto cases = block_state_cases();
  ASSERT_GE(cases.size(), 10u) << "tests/fixtures/block_states.txt not read";
  for (const BlockStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.expected.empty());
    std::map<std::string, std::optional<BlockLife>> blocks;   // nullopt: no block there
    for (const auto& f : c.events) {
      ASSERT_GE(f.size(), 2u);
      std::optional<BlockLife>& block = blocks[f[0]];
      const std::string& what = f[1];
      if (what == "ALLOC") block = BlockLife{};
      else if (what == "DEALLOC") block.reset();
      else if (!block) continue;   // an event on an address with no block changes nothing
      else if (what == "SimObject::onAdd") *block = block_life_after(*block, BlockEvent::added);
      else if (what == "SimObject::onRemove") *block = block_life_after(*block, BlockEvent::removed);
      else if (what == "SimObject::registerObject") {
        ASSERT_GE(f.size(), 3u);
        bool ok = f[2] == "result=1";
        ASSERT_TRUE(ok || f[2] == "result=0") << f[2];
        *block = block_life_after(*block, ok ? BlockEvent::registered : BlockEvent::register_failed);
      } else {
        ADD_FAILURE() << "not a journal line: " << what;
      }
    }
    for (const auto& [address, state] : c.expected) {
      const std::optional<BlockLife>& block = blocks[address];
      EXPECT_EQ(block ? state_name(block->state) : "gone", state) << address;
    }
  }
}

}  // namespace
