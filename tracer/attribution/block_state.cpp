/*
 * Gives each block state its fixed word; a value outside the enum reads "block" too.
 */
#include "tracer/attribution/block_state.h"

const char* state_name(BlockState state) {
  switch (state) {
    case BlockState::removed: return "removed";
    case BlockState::refused: return "refused";
    case BlockState::object: return "object";
    case BlockState::block: break;
  }
  return "block";
}
