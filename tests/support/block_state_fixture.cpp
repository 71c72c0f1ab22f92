/*
 * Reads the block state fixture into cases, each case line opening a new one that the lines after
 * it fill; an unreadable file gives an empty list.
 */
#include "tests/support/block_state_fixture.h"

#include <fstream>
#include <sstream>

#include "tests/support/paths.h"

std::vector<BlockStateCase> block_state_cases() {
  std::ifstream in(source_path("tests/fixtures/block_states.txt"), std::ios::binary);
  std::vector<BlockStateCase> cases;
  for (std::string line; std::getline(in, line);) {
    // Tested before the general '#' skip, which would swallow it; the prefix is 8 characters long.
    if (line.rfind("# case: ", 0) == 0) {
      cases.push_back(BlockStateCase{line.substr(8), {}, {}});
      continue;
    }
    if (line.empty() || line[0] == '#' || cases.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
    if (fields.size() == 3 && fields[0] == "expect") cases.back().expected.emplace_back(fields[1], fields[2]);
    else cases.back().events.push_back(fields);
  }
  return cases;
}
