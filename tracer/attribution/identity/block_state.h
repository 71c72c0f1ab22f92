#pragma once
// What became of a tracked block, and the one rule that decides it from the block's events, in
// the order they came. The rule is written once, in rules/block_states.tsv, for the plug-in, the
// reader and the page; tests/fixtures/block_states.txt pins it for all three.
//
//   allocation          a fresh block: `block`. An address handed out again while still live
//                       (its release was not seen) forgets the old block entirely.
//   onAdd               `object`
//   registration true   `object`, and the object stands registered
//   registration false  `refused`, unless the object stands registered: then it stays `object`
//   onRemove            `removed`, and it no longer stands registered
//   release             the block is gone (it has no record)
#include <cstdint>

#include "rules/block_states.h"   // the states, events and rule, generated from rules/block_states.tsv

// A block's state and the one fact besides it that a later event needs. BlockLife{} is a fresh
// block.
struct BlockLife {
  BlockState state = BlockState::block;
  bool stands_registered = false;
};

constexpr BlockLife block_life_after(BlockLife life, BlockEvent event) {
  unsigned code = static_cast<unsigned>(life.state) | (life.stands_registered ? 4u : 0u);
  unsigned after = kBlockStateAfter[static_cast<unsigned>(event)][code];
  return BlockLife{static_cast<BlockState>(after & 3), (after & 4) != 0};
}

// "block", "object", "removed", "refused".
constexpr const char* state_name(BlockState state) { return kBlockStateNames[static_cast<unsigned>(state)]; }

// The state's place in the order reports put groups of equal size (removed first).
constexpr unsigned state_rank(BlockState state) { return kBlockStateRank[static_cast<unsigned>(state)]; }
