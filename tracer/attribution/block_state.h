#pragma once
// What became of a tracked block, and the one rule that decides it from the block's events, in
// the order they came. The reader (tools/) follows the same rule; tests/fixtures/block_states.txt
// pins it for both.
//
//   allocation          a fresh block: `block`. An address handed out again while still live
//                       (its release was not seen) forgets the old block entirely.
//   onAdd               `object`
//   registration true   `object`, and the object stands registered
//   registration false  `refused`, unless the object stands registered: then it stays `object`
//   onRemove            `removed`, and it no longer stands registered
//   release             the block is gone (it has no record)
#include <cstdint>

// The order is the report's tie-break between rows of equal size: keep it.
enum class BlockState : std::uint8_t { removed, refused, object, block };

enum class BlockEvent : std::uint8_t { added, registered, register_failed, removed };

// A block's state and the one fact besides it that a later event needs. BlockLife{} is a fresh
// block.
struct BlockLife {
  BlockState state = BlockState::block;
  bool stands_registered = false;
};

constexpr BlockLife block_life_after(BlockLife life, BlockEvent event) {
  switch (event) {
    case BlockEvent::added: return BlockLife{BlockState::object, life.stands_registered};
    case BlockEvent::registered: return BlockLife{BlockState::object, true};
    case BlockEvent::register_failed:
      return life.stands_registered ? life : BlockLife{BlockState::refused, false};
    case BlockEvent::removed: return BlockLife{BlockState::removed, false};
  }
  return life;
}

// "removed", "refused", "object", "block".
const char* state_name(BlockState state);
