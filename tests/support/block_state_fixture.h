#pragma once
// The cases of tests/fixtures/block_states.txt: each a name, its events (version-1 journal lines
// split at their tabs) and the state expected at each address.
#include <string>
#include <utility>
#include <vector>

struct BlockStateCase {
  std::string name;
  std::vector<std::vector<std::string>> events;                  // the journal lines' fields
  std::vector<std::pair<std::string, std::string>> expected;     // address, state
};

std::vector<BlockStateCase> block_state_cases();
